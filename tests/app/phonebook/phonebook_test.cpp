// The phone book windows against a real QVPB.DBF in a fresh data home:
// first use, the order of names, pick mode, delete, edit under the filter,
// the editor's limits, Rebuild Indexes, and import and export of contact
// files.  The editor, the file dialog, the message boxes and the beep are
// answered by the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <fstream>

#include "app/mainscreen.h"
#include "app/phonebook/phonebook.h"
#include "app/phonebook/phonebookeditor.h"
#include "app/grid/tablemodel.h"
#include "../app_fixture.h"
#include "platform/qt/dialogs.h"
#include "tables/faxtables.h"

namespace fs = std::filesystem;
using qvtest::App;
using qvtest::FreshDataHome;
using qvtest::RunAndRead;
using qvtest::WaitFor;

namespace {

using Entry = std::pair<QString, QString>;
using Entries = std::vector<Entry>;

class PhoneBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    std::string error;
    home_ = FreshDataHome("qv_phonebook", &error);
    ASSERT_FALSE(home_.empty()) << error;
  }
  void TearDown() override {
    fs::remove_all(home_);
  }

  // A browser on the book, with the beep counted and the file dialog
  // answered by `file_`.
  std::unique_ptr<qv::TPhoneBook> Open(qv::TPhoneBook::Mode mode = qv::TPhoneBook::Mode::Browse) {
    auto b = std::make_unique<qv::TPhoneBook>(mode);
    b->Beep = [this] { ++beeps_; };
    b->ChooseFile = [this](bool) { return file_; };
    EXPECT_TRUE(b->OpenTable());
    b->show();
    return b;
  }

  // Adds entries through "New" and the editor, as a user does.
  static void AddThroughEditor(qv::TPhoneBook& b, const Entries& entries) {
    for (const auto& [name, number] : entries) {
      b.RunEditor = [&](qv::TPhoneBookEditor& e) {
        EXPECT_TRUE(e.Name->text().isEmpty() && e.Number->text().isEmpty()) << "New starts empty";
        e.Name->setText(name);
        e.Number->setText(number);
        return true;
      };
      QTest::mouseClick(b.NewButton, Qt::LeftButton);
    }
  }

  static void WriteBook(const Entries& entries) {
    qv::TXbTable table;
    qv::TXbCompanion link;
    ASSERT_TRUE(qv::OpenPhoneBook(table, link, false));
    for (const auto& [name, number] : entries) {
      table.Append();
      table.SetAsString("NAME", name.toStdString());
      table.SetAsString("PHONE", number.toStdString());
      ASSERT_EQ(table.Post(), 0);
    }
  }

  // The rows the list shows, top to bottom.
  static Entries Shown(qv::TPhoneBook& b) {
    Entries rows;
    int name = -1, phone = -1;
    for (int c = 0; c < b.Model->columnCount(); ++c) {
      if (b.Model->FieldAt(c) == "NAME") name = c;
      if (b.Model->FieldAt(c) == "PHONE") phone = c;
    }
    for (int r = 0; r < b.Filtered->rowCount(); ++r) {
      rows.emplace_back(b.Filtered->index(r, name).data().toString(), b.Filtered->index(r, phone).data().toString());
    }
    return rows;
  }

  static void SelectRow(qv::TPhoneBook& b, int row) {
    b.PhoneGrid->setCurrentIndex(b.Filtered->index(row, 0));
  }

  // What the table holds, in NAME order, read by a second instance.
  static Entries Stored() {
    qv::TXbTable table;
    qv::TXbCompanion link;
    EXPECT_TRUE(qv::OpenPhoneBook(table, link, false));
    Entries rows;
    for (table.First(); !table.Eof(); table.Next()) {
      rows.emplace_back(QString::fromStdString(table.AsString("NAME")), QString::fromStdString(table.AsString("PHONE")));
    }
    return rows;
  }

  fs::path WriteFile(const std::string& name, const std::string& bytes) {
    const fs::path path = home_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path home_;
  qvtest::MessageLog messages_;
  int beeps_ = 0;
  QString file_;
};

using PhoneBookBrowser = PhoneBookTest;
using PhoneBookImport = PhoneBookTest;
using PhoneBookExport = PhoneBookTest;

TEST_F(PhoneBookBrowser, FirstUseCreatesAnEmptyBookWithEditAndDeleteDisabled) {
  ASSERT_FALSE(fs::exists(home_ / "QVPB.DBF"));
  auto b = Open();
  EXPECT_TRUE(fs::exists(home_ / "QVPB.DBF"));
  EXPECT_TRUE(fs::exists(home_ / "QVPB.CDX"));
  EXPECT_EQ(b->windowTitle(), "Phone Book Browser");
  EXPECT_EQ(b->Filtered->rowCount(), 0);
  EXPECT_TRUE(b->NewButton->isEnabled());
  EXPECT_FALSE(b->EditButton->isEnabled());
  EXPECT_FALSE(b->DeleteButton->isEnabled());
  EXPECT_FALSE(b->ExportButton->isEnabled());
  // Browse mode: Close, no Accept or Cancel.
  EXPECT_TRUE(b->CloseButton->isVisible());
  EXPECT_FALSE(b->AcceptButton->isVisible());
  EXPECT_FALSE(b->CancelButton->isVisible());
  std::vector<std::string> captions;
  for (QPushButton* p : {b->NewButton, b->EditButton, b->DeleteButton, b->CloseButton, b->HelpButton}) {
    captions.push_back(p->text().toStdString());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"&New", "&Edit", "&Delete", "C&lose", "&Help"}));
  // Edit and Delete on an empty list only beep: no editor, no question.
  b->RunEditor = [](qv::TPhoneBookEditor&) -> bool { ADD_FAILURE() << "no editor on an empty list"; return false; };
  b->EditButtonClick();
  b->DeleteButtonClick();
  EXPECT_EQ(beeps_, 2);
  EXPECT_TRUE(messages_.empty());
  // The grid's titles.
  EXPECT_EQ(b->Filtered->headerData(0, Qt::Horizontal).toString(), "Name");
  EXPECT_EQ(b->Filtered->headerData(1, Qt::Horizontal).toString(), "Fax #");
  QTest::mouseClick(b->CloseButton, Qt::LeftButton);
  EXPECT_FALSE(b->isVisible());
}

TEST_F(PhoneBookBrowser, NamesSortInPlainCharacterOrder) {
  auto b = Open();
  AddThroughEditor(*b, {{"bob", "3"}, {"Zed", "2"}, {"\u00c9mile", "6"}, {"alice", "4"}, {"Adam", "1"}, {"", "0"}});
  // Every upper-case initial before every lower-case one; a letter outside
  // ASCII after both; an empty name first.
  EXPECT_EQ(Shown(*b), (Entries{{"", "0"}, {"Adam", "1"}, {"Zed", "2"}, {"alice", "4"}, {"bob", "3"}, {"\u00c9mile", "6"}}));
  EXPECT_EQ(Stored(), Shown(*b)) << "a second instance reads the same";
  EXPECT_TRUE(b->EditButton->isEnabled());
  EXPECT_TRUE(b->DeleteButton->isEnabled());
  // The entry just added is the current one.
  EXPECT_EQ(b->PhoneGrid->currentIndex().row(), 0);
}

TEST_F(PhoneBookBrowser, PickFillsBothFieldsCancelNeither) {
  WriteBook({{"Bravo", "222"}, {"Alpha", "111"}, {"Charlie", "333"}});
  {
    auto b = Open(qv::TPhoneBook::Mode::Pick);
    EXPECT_FALSE(b->CloseButton->isVisible());
    EXPECT_TRUE(b->AcceptButton->isVisible());
    EXPECT_TRUE(b->CancelButton->isVisible());
    EXPECT_EQ(b->AcceptButton->text(), "&Accept");
    EXPECT_EQ(b->AcceptButton->toolTip(), "Use this phone book entry");
    EXPECT_EQ(b->CancelButton->text(), "Cance&l");
    SelectRow(*b, 1);
    QTest::mouseClick(b->AcceptButton, Qt::LeftButton);
    EXPECT_EQ(b->result(), QDialog::Accepted);
    EXPECT_EQ(b->PickedName(), "Bravo");
    EXPECT_EQ(b->PickedPhone(), "222");
  }
  {
    auto b = Open(qv::TPhoneBook::Mode::Pick);
    SelectRow(*b, 2);
    QTest::mouseClick(b->CancelButton, Qt::LeftButton);
    EXPECT_EQ(b->result(), QDialog::Rejected);
    EXPECT_TRUE(b->PickedName().isEmpty());
    EXPECT_TRUE(b->PickedPhone().isEmpty());
  }
  {
    // With the filter narrowing the list to one entry, Enter takes it.
    auto b = Open(qv::TPhoneBook::Mode::Pick);
    QTest::keyClicks(b->FilterEdit, "char");
    QTest::keyClick(b->FilterEdit, Qt::Key_Return);
    EXPECT_EQ(b->result(), QDialog::Accepted);
    EXPECT_EQ(b->PickedName(), "Charlie");
    EXPECT_EQ(b->PickedPhone(), "333");
  }
  {
    // Nothing shown: nothing to accept.
    auto b = Open(qv::TPhoneBook::Mode::Pick);
    QTest::keyClicks(b->FilterEdit, "nobody");
    EXPECT_FALSE(b->AcceptButton->isEnabled());
  }
}

TEST_F(PhoneBookBrowser, DeleteAsksAndRemoves) {
  WriteBook({{"Alpha", "111"}, {"Bravo", "222"}});
  auto b = Open();
  SelectRow(*b, 1);
  messages_.answer = QMessageBox::No;
  QTest::mouseClick(b->DeleteButton, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Delete: Delete the current phone book entry?:\nBravo");
  EXPECT_EQ(Shown(*b).size(), 2u) << "No keeps the entry";

  messages_.answer = QMessageBox::Yes;
  QTest::mouseClick(b->DeleteButton, Qt::LeftButton);
  EXPECT_EQ(messages_.back(), "Delete: Delete the current phone book entry?:\nBravo");
  EXPECT_EQ(Shown(*b), (Entries{{"Alpha", "111"}}));
  EXPECT_EQ(Stored(), Shown(*b));
  QTest::mouseClick(b->DeleteButton, Qt::LeftButton);
  EXPECT_EQ(messages_.back(), "Delete: Delete the current phone book entry?:\nAlpha");
  EXPECT_TRUE(Shown(*b).empty());
  EXPECT_FALSE(b->EditButton->isEnabled());
  EXPECT_FALSE(b->DeleteButton->isEnabled());
}

TEST_F(PhoneBookBrowser, EditAndDeleteActOnTheRowTheFilterShows) {
  WriteBook({{"Alpha", "111"}, {"Bravo Ltd", "222"}, {"Charlie", "333 22"}, {"Delta", "444"}});
  auto b = Open();
  SelectRow(*b, 3);  // Delta, which the filter is about to hide
  // The filter matches names and numbers, in any case.
  QTest::keyClicks(b->FilterEdit, "22");
  EXPECT_EQ(Shown(*b), (Entries{{"Bravo Ltd", "222"}, {"Charlie", "333 22"}}));
  b->FilterEdit->setText("LTD");
  EXPECT_EQ(Shown(*b), (Entries{{"Bravo Ltd", "222"}}));
  // Edit opens the editor on the row shown, not on the hidden Delta.
  QString seen;
  b->RunEditor = [&](qv::TPhoneBookEditor& e) {
    EXPECT_EQ(e.windowTitle(), "Phone Book Editor");
    seen = e.Name->text() + "|" + e.Number->text();
    e.Name->setText("Bravo GmbH");
    e.Number->setText("+49 222");
    return true;
  };
  QTest::mouseClick(b->EditButton, Qt::LeftButton);
  EXPECT_EQ(seen, "Bravo Ltd|222");
  // A cancelled edit changes nothing.
  b->FilterEdit->clear();
  SelectRow(*b, 0);
  b->RunEditor = [](qv::TPhoneBookEditor& e) {
    e.Name->setText("changed");
    return false;
  };
  QTest::mouseClick(b->EditButton, Qt::LeftButton);
  EXPECT_EQ(Stored(), (Entries{{"Alpha", "111"}, {"Bravo GmbH", "+49 222"}, {"Charlie", "333 22"}, {"Delta", "444"}}));

  // A filter that matches nothing disables Edit and Delete; used anyway, they beep.
  b->FilterEdit->setText("zzz");
  EXPECT_TRUE(Shown(*b).empty());
  EXPECT_FALSE(b->EditButton->isEnabled());
  EXPECT_FALSE(b->DeleteButton->isEnabled());
  b->DeleteButtonClick();
  EXPECT_EQ(beeps_, 1);
  EXPECT_TRUE(messages_.empty());

  // A new entry the filter would hide is shown: the filter is cleared.
  AddThroughEditor(*b, {{"Echo", "555"}});
  EXPECT_TRUE(b->FilterEdit->text().isEmpty());
  EXPECT_EQ(Shown(*b).size(), 5u);
  EXPECT_EQ(b->PhoneGrid->currentIndex().row(), 4);
}

TEST_F(PhoneBookBrowser, EditorLimitsAreBytesOfTheStoredText) {
  qv::TPhoneBookEditor e;
  EXPECT_EQ(e.windowTitle(), "Phone Book Editor");
  EXPECT_EQ(e.AcceptButton->text(), "&Accept");
  EXPECT_EQ(e.CancelButton->text(), "Cance&l");
  EXPECT_EQ(e.HelpButton->text(), "&Help");
  QTest::keyClicks(e.Name, QString(40, u'x'));
  EXPECT_EQ(e.Name->text().size(), 35);
  QTest::keyClicks(e.Number, QString(30, u'9'));
  EXPECT_EQ(e.Number->text().size(), 25);
  // Two bytes each in UTF-8: 17 fit in the 35 bytes of NAME.
  e.Name->clear();
  QTest::keyClicks(e.Name, QString(20, u'\u00dc'));
  EXPECT_EQ(e.Name->text(), QString(17, u'\u00dc'));
  // A name longer than the field (from an older table or an import) is cut
  // at a whole character when it is loaded.
  e.SetValues(QString(30, u'\u00e9'), "1");
  EXPECT_EQ(e.Name->text(), QString(17, u'\u00e9'));
  EXPECT_EQ(qv::CutToUtf8Bytes(QString("ab") + QChar(0xD83D) + QChar(0xDE00), 5), "ab") << "no half emoji";
}

TEST_F(PhoneBookBrowser, RebuildIndexesRemovesDeletedEntries) {
  WriteBook({{"Alpha", "111"}, {"Bravo", "222"}, {"Charlie", "333"}});
  {
    auto b = Open();
    SelectRow(*b, 1);
    QTest::mouseClick(b->DeleteButton, Qt::LeftButton);
    EXPECT_EQ(Shown(*b), (Entries{{"Alpha", "111"}, {"Charlie", "333"}})) << "gone from the list at once";
  }
  const auto dbfSize = fs::file_size(home_ / "QVPB.DBF");
  auto w = std::make_unique<qv::TMainScreen>();
  w->show();
  ASSERT_TRUE(WaitFor([&] { return !w->IsFirstActivation; }));
  w->mnuRebuildIndexes->trigger();
  w.reset();
  EXPECT_LT(fs::file_size(home_ / "QVPB.DBF"), dbfSize) << "the deleted record is gone from the file";
  qv::TXbTable table;
  qv::TXbCompanion link;
  ASSERT_TRUE(qv::OpenPhoneBook(table, link, false));
  EXPECT_EQ(link.RecCount(), 2);
  EXPECT_EQ(Stored(), (Entries{{"Alpha", "111"}, {"Charlie", "333"}}));
}

// A vCard file of three contacts: one with two numbers (its fax number is
// taken), one with no fax number (its only number is taken), one with a
// name outside ASCII, folded and quoted-printable.
constexpr const char* kThreeContacts =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "N:Supplies;Acme;;;\r\n"
    "FN:Acme Supplies\\, Inc.\r\n"
    "TEL;TYPE=WORK,VOICE:+1 555 0100\r\n"
    "TEL;TYPE=WORK,FAX:+1 555 0199\r\n"
    "EMAIL:orders@acme.example\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N:Smith;John\r\n"
    "TEL;WORK;VOICE:(030) 555-0123\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Zo=C3=AB =C3=85ngstr=C3=B6m=\r\n"
    " & Co\r\n"
    "TEL;FAX:+46 8 555 0150\r\n"
    "END:VCARD\r\n";

TEST_F(PhoneBookImport, VCardAndCsvFilesBecomeTheRowsAUserExpects) {
  auto b = Open();
  file_ = QString::fromStdString(WriteFile("contacts.vcf", kThreeContacts).string());
  QTest::mouseClick(b->ImportButton, Qt::LeftButton);
  const Entries vcard = {{"Acme Supplies, Inc.", "+1 555 0199"},
                         {"John Smith", "(030) 555-0123"},
                         {"Zo\u00eb \u00c5ngstr\u00f6m & Co", "+46 8 555 0150"}};
  EXPECT_EQ(Shown(*b), vcard);
  EXPECT_EQ(Stored(), vcard) << "the name outside ASCII reads back whole";
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Import: 3 entries were imported from contacts.vcf.");
  // The table keeps the name as UTF-8, which Debian's dbfread reads as such.
  const std::string names = RunAndRead(
      "/usr/bin/python3 -c \"import dbfread,sys; "
      "[print(r['NAME']) for r in dbfread.DBF(sys.argv[1], encoding='utf-8')]\" " +
      (home_ / "QVPB.DBF").string());
  EXPECT_NE(names.find("Zo\u00eb \u00c5ngstr\u00f6m & Co"), std::string::npos) << names;

  // The same file again adds nothing.
  QTest::mouseClick(b->ImportButton, Qt::LeftButton);
  EXPECT_EQ(messages_.back(), "Import: 0 entries were imported from contacts.vcf.\n3 already in the phone book.");
  EXPECT_EQ(Shown(*b).size(), 3u);

  // A CSV file with a header, quotes and a comma inside quotes.
  file_ = QString::fromStdString(
      WriteFile("list.csv", "Name,Fax\r\n\"Doe, Jane\",555-1234\r\n\"The \"\"Best\"\" Shop\",+44 20 7946 0000\r\n")
          .string());
  QTest::mouseClick(b->ImportButton, Qt::LeftButton);
  EXPECT_EQ(messages_.back(), "Import: 2 entries were imported from list.csv.");
  EXPECT_EQ(Shown(*b), (Entries{{"Acme Supplies, Inc.", "+1 555 0199"},
                                {"Doe, Jane", "555-1234"},
                                {"John Smith", "(030) 555-0123"},
                                {"The \"Best\" Shop", "+44 20 7946 0000"},
                                {"Zo\u00eb \u00c5ngstr\u00f6m & Co", "+46 8 555 0150"}}));
  EXPECT_TRUE(b->EditButton->isEnabled());
}

TEST_F(PhoneBookImport, BadFilesAndOverlongEntriesAreReported) {
  WriteBook({{"Kept", "1"}});
  auto b = Open();
  struct Bad {
    const char* what;
    std::string file;  // empty: a file that does not exist
    const char* message;
  };
  const std::vector<Bad> cases = {
      {"missing file", "", "Import: Cannot read gone.vcf:\n"},
      {"no contacts", "just some text\nwithout numbers\n", "Import: Nothing was imported from bad.txt.\nThe file has no column of fax numbers."},
      {"quote never closed", "Ann,1\n\"Bob,2\n", "Import: Nothing was imported from bad.txt.\nA quoted cell that starts on line 2 is never closed."},
      {"vCard without numbers", "BEGIN:VCARD\nFN:Mail Only\nEND:VCARD\n",
       "Import: 0 entries were imported from bad.txt.\n1 contact has no phone number and was left out."},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    file_ = QString::fromStdString(c.file.empty() ? (home_ / "gone.vcf").string() : WriteFile("bad.txt", c.file).string());
    QTest::mouseClick(b->ImportButton, Qt::LeftButton);
    EXPECT_TRUE(messages_.back().startsWith(c.message)) << messages_.back().toStdString();
  }
  EXPECT_EQ(Stored(), (Entries{{"Kept", "1"}})) << "nothing added, nothing lost";

  // Names longer than the field are shortened and said so; a number too
  // long is never cut (it would dial someone else) and is left out.
  const std::string longName(40, 'N');
  file_ = QString::fromStdString(
      WriteFile("long.csv", longName + ",2\nShort,12345678901234567890123456\nFine,3\n").string());
  QTest::mouseClick(b->ImportButton, Qt::LeftButton);
  EXPECT_EQ(messages_.back(), QString("Import: 2 entries were imported from long.csv.\n"
                                      "Numbers longer than 25 characters were left out: Short.\n"
                                      "Names longer than 35 characters were shortened: %1.")
                                  .arg(QString(35, u'N')));
  EXPECT_EQ(Stored(), (Entries{{"Fine", "3"}, {"Kept", "1"}, {QString(35, u'N'), "2"}}));
}

TEST_F(PhoneBookExport, CsvReadsBackInPythonAndIntoTheBook) {
  const Entries entries = {{"Doe, Jane", "555-1234"},
                           {"Plain", "+1 (555) 0100"},
                           {"The \"Best\" Shop", "0"},
                           {"Zo\u00eb \u00c5ngstr\u00f6m", "+46 8 555 0150"},
                           {"semi;colon", ""}};
  WriteBook(entries);
  const fs::path csv = home_ / "out.csv";
  {
    auto b = Open();
    QTest::keyClicks(b->FilterEdit, "plain");  // the filter narrows the view, not the export
    ASSERT_TRUE(b->ExportButton->isEnabled());
    file_ = QString::fromStdString(csv.string());
    QTest::mouseClick(b->ExportButton, Qt::LeftButton);
    EXPECT_TRUE(messages_.empty());
  }
  // Python's csv module reads what spreadsheets read.
  const std::string rows = RunAndRead(
      "/usr/bin/python3 -c \"import csv,sys; "
      "[print('|'.join(r)) for r in csv.reader(open(sys.argv[1], newline='', encoding='utf-8'))]\" " +
      csv.string());
  EXPECT_EQ(rows,
            "Name|Fax Number\nDoe, Jane|555-1234\nPlain|+1 (555) 0100\nThe \"Best\" Shop|0\nZo\u00eb \u00c5ngstr\u00f6m|+46 8 555 0150\n"
            "semi;colon|\n");
  // And it imports into an empty book as the same entries.
  fs::remove(home_ / "QVPB.DBF");
  fs::remove(home_ / "QVPB.CDX");
  auto b = Open();
  QTest::mouseClick(b->ImportButton, Qt::LeftButton);
  EXPECT_EQ(Stored(), entries);

  // A file that cannot be written is reported and nothing else happens.
  file_ = QString::fromStdString((home_ / "no such folder" / "out.csv").string());
  QTest::mouseClick(b->ExportButton, Qt::LeftButton);
  EXPECT_TRUE(messages_.back().startsWith("Export: Cannot write out.csv:")) << messages_.back().toStdString();
}

}  // namespace
