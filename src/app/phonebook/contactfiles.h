// Contact files the phone book imports and exports: vCard (.vcf, versions
// 2.1, 3.0 and 4.0) and CSV with a name and a fax number per row.
//
// vCard: the name is FN (else the given and family names of N, else ORG);
// the number is the first TEL typed as a fax (TYPE=FAX in any case, also
// within a list such as TYPE=WORK,FAX, and the bare FAX parameter of 2.1),
// else the first TEL of any kind.  Folded lines, quoted-printable and base64
// values, CHARSET parameters and escaped commas and semicolons are
// understood.  A contact without any number is left out: a fax phone book
// has no use for it, and address books hold many such (e-mail only).
//
// CSV: comma-separated (a semicolon or tab when the first row holds no comma
// outside quotes), quotes as RFC 4180 has them.  A first row whose number
// cell has no digit is a header; it then names the columns (a column
// containing "fax" wins over "phone", "number" or "tel"; the name column is
// one containing "name").  Without a header the first two columns are the
// name and the number.  A file without a second column is refused.
//
// Text that is not valid UTF-8 is read as Windows-1252, which older Windows
// exports use.  Numbers are kept exactly as written.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace qv {

struct TContact {
  QString name;
  QString number;
  bool operator==(const TContact&) const = default;
};

struct TContactRead {
  std::vector<TContact> contacts;
  int withoutNumber = 0;  // contacts left out because they have no number
  QString error;          // non-empty: the file could not be read as this kind
};

// Larger files are refused: a phone book of that size is not a contact list.
inline constexpr qsizetype kMaxContactFileSize = 16 * 1024 * 1024;

// True when the bytes look like a vCard file (a BEGIN:VCARD line).
bool LooksLikeVCard(const QByteArray& data);
TContactRead ReadVCards(const QByteArray& data);
TContactRead ReadCsvContacts(const QByteArray& data);

// The rows and cells of CSV text (RFC 4180, plus bare LF line ends and
// stray quotes inside unquoted cells kept as written).  `unclosedLine` gets
// the line where a quoted cell starts that is never closed, else 0.
std::vector<QStringList> ParseCsv(const QString& text, QChar separator = u',', qsizetype* unclosedLine = nullptr);
// Text as UTF-8 (a leading byte order mark dropped), or as Windows-1252
// when it is not valid UTF-8.
QString DecodeText(const QByteArray& data);

// CSV of the entries with a header row "Name,Fax Number", CRLF line ends,
// UTF-8; a cell is quoted when it holds a comma, quote, line break or a
// leading or trailing blank.
QByteArray WriteCsvContacts(const std::vector<TContact>& contacts);

}  // namespace qv
