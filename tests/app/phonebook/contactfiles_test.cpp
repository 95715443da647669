// The vCard and CSV readers and the CSV writer, as tables of files and the
// entries a user expects from them.
#include <gtest/gtest.h>

#include <ostream>

#include "app/phonebook/contactfiles.h"

namespace qv {
void PrintTo(const TContact& c, std::ostream* os) { *os << '{' << c.name.toStdString() << " | " << c.number.toStdString() << '}'; }
}  // namespace qv

namespace {

using qv::TContact;

struct Case {
  const char* what;
  QByteArray file;
  std::vector<TContact> expected;
  int withoutNumber = 0;
  bool error = false;
};

void Check(const Case& c, const qv::TContactRead& read) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(!read.error.isEmpty(), c.error) << read.error.toStdString();
  EXPECT_EQ(read.contacts, c.expected);
  EXPECT_EQ(read.withoutNumber, c.withoutNumber);
}

TEST(PhoneBookVCard, FormsOfNamesAndNumbers) {
  const std::vector<Case> cases = {
      {"fax number chosen over the first number, TYPE list in lower case",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Acme\r\nTEL;TYPE=WORK,VOICE:+1 555 0100\r\nTEL;TYPE=work,fax:+1 555 0199\r\n"
       "END:VCARD\r\n",
       {{"Acme", "+1 555 0199"}}},
      {"repeated TYPE parameters and a grouped property",
       "BEGIN:VCARD\nVERSION:3.0\nFN:Beta\nTEL;type=HOME:111\nitem1.TEL;type=WORK;type=FAX:222\nEND:VCARD\n",
       {{"Beta", "222"}}},
      {"vCard 2.1 bare FAX parameter, name from N",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;John;;Dr.;\r\nTEL;WORK;VOICE:555-0123\r\nTEL;FAX:555-0124\r\nEND:VCARD\r\n",
       {{"Dr. John Smith", "555-0124"}}},
      {"vCard 4.0 tel: URI with a quoted TYPE list",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Gamma\r\nTEL;VALUE=uri;TYPE=\"fax,work\":tel:+46-8-555-0150\r\nEND:VCARD\r\n",
       {{"Gamma", "+46-8-555-0150"}}},
      {"no fax number: the first number",
       "BEGIN:VCARD\nFN:Delta\nTEL;TYPE=CELL:0170 1\nTEL;TYPE=HOME:0170 2\nEND:VCARD\n", {{"Delta", "0170 1"}}},
      {"folded lines", "BEGIN:VCARD\r\nFN:Epsilon Lo\r\n ng Name\r\nTEL:12\r\n\t34\r\nEND:VCARD\r\n",
       {{"Epsilon Long Name", "1234"}}},
      {"quoted-printable UTF-8 with a soft line break",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=\r\n=C3=BCller\r\n"
       "TEL;FAX:089 1\r\nEND:VCARD\r\n",
       {{"J\u00fcrgen M\u00fcller", "089 1"}}},
      {"ISO-8859-1 charset", "BEGIN:VCARD\nFN;CHARSET=ISO-8859-1:Andr\xe9\nTEL:1\nEND:VCARD\n", {{"Andr\u00e9", "1"}}},
      {"undeclared Windows-1252 bytes", "BEGIN:VCARD\nFN:Fran\xe7ois \x80\nTEL:1\nEND:VCARD\n",
       {{"Fran\u00e7ois \u20ac", "1"}}},
      {"escapes in FN, ORG when there is no name",
       "BEGIN:VCARD\nFN:Say \\\"Hi\\\"\\, Ltd\\; Co\nTEL:1\nEND:VCARD\nBEGIN:VCARD\nORG:Org Only;Sales\nTEL:2\nEND:VCARD\n",
       {{"Say \"Hi\", Ltd; Co", "1"}, {"Org Only", "2"}}},
      {"no number at all: left out and counted",
       "BEGIN:VCARD\nFN:Email Only\nEMAIL:a@b.example\nEND:VCARD\nBEGIN:VCARD\nFN:Eta\nTEL:9\nEND:VCARD\n",
       {{"Eta", "9"}}, 1},
      {"a nested card adds nothing; a last card without END still counts",
       "BEGIN:VCARD\nFN:Theta\nAGENT:\nBEGIN:VCARD\nFN:Agent\nTEL;FAX:000\nEND:VCARD\nTEL:5\nEND:VCARD\n"
       "BEGIN:VCARD\nFN:Iota\nTEL:6\n",
       {{"Theta", "5"}, {"Iota", "6"}}},
      {"a number without a name is kept", "BEGIN:VCARD\nTEL;TYPE=FAX:77\nEND:VCARD\n", {{"", "77"}}},
      {"lines without a colon and base64 photos are passed over",
       "BEGIN:VCARD\nnonsense\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\nFN:Kappa\nTEL:8\nEND:VCARD\n", {{"Kappa", "8"}}},
      {"not a vCard", "Name,Fax\nAnn,1\n", {}, 0, true},
  };
  for (const Case& c : cases) Check(c, qv::ReadVCards(c.file));
}

TEST(PhoneBookCsv, RowsAndHeaders) {
  const std::vector<Case> cases = {
      {"no header", "Ann,555 1\nBob,555 2\n", {{"Ann", "555 1"}, {"Bob", "555 2"}}},
      {"header, CRLF, byte order mark and empty lines", "\xEF\xBB\xBFName,Fax\r\n\r\nAnn,1\r\n,\r\n\r\n", {{"Ann", "1"}}},
      {"quotes, commas and doubled quotes in cells",
       "\"Smith, John\",\"+1 (555) 0100\"\n\"Say \"\"Hi\"\" Ltd\",123\n",
       {{"Smith, John", "+1 (555) 0100"}, {"Say \"Hi\" Ltd", "123"}}},
      {"a line break inside quotes becomes a blank", "\"Line\nTwo\",5\n", {{"Line Two", "5"}}},
      {"semicolons, as spreadsheets in many countries write", "Name;Fax\nM\xc3\xbcller;0049 89 1\n",
       {{"M\u00fcller", "0049 89 1"}}},
      {"header names the columns", "Company,Fax Number,Name,Phone\nAcme,222,Ann,111\n", {{"Ann", "222"}}},
      {"phone column when there is no fax column", "Name,Phone,E-mail\nAnn,111,a@b.example\n", {{"Ann", "111"}}},
      {"our own export", "Name,Fax Number\r\n\"a,b\",1\r\n", {{"a,b", "1"}}},
      {"an entry without a number is kept", "Ann,\nBob,2\n", {{"Ann", ""}, {"Bob", "2"}}},
      {"one column is no phone book", "Ann\nBob\n", {}, 0, true},
      {"stray quote inside a cell", "5\" Floppy Ltd,9\n", {{"5\" Floppy Ltd", "9"}}},
      {"Windows-1252 file", "Fran\xe7ois,1\n", {{"Fran\u00e7ois", "1"}}},
      {"a quote never closed", "Ann,1\n\"Bob,2\nCarl,3\n", {}, 0, true},
      {"nothing but separators and blanks", ",,\n , \n", {}, 0, true},
      {"empty file", "", {}, 0, true},
  };
  for (const Case& c : cases) Check(c, qv::ReadCsvContacts(c.file));
}

TEST(PhoneBookCsv, WriterQuotesWhatNeedsIt) {
  const std::vector<TContact> entries = {
      {"Plain", "1"}, {"Smith, John", "2"}, {"Say \"Hi\"", "3"}, {" padded", "4"}, {"M\u00fcller", "5"}, {"", ""}};
  const QByteArray csv = qv::WriteCsvContacts(entries);
  EXPECT_EQ(csv, QByteArray("Name,Fax Number\r\nPlain,1\r\n\"Smith, John\",2\r\n\"Say \"\"Hi\"\"\",3\r\n\" padded\",4\r\n"
                            "M\xc3\xbcller,5\r\n,\r\n"));
  // Read back, the entries come out as they went in (the empty one apart).
  std::vector<TContact> back = qv::ReadCsvContacts(csv).contacts;
  std::vector<TContact> expected(entries.begin(), entries.end() - 1);
  expected[3].name = "padded";  // names are trimmed on import
  EXPECT_EQ(back, expected);
}

}  // namespace
