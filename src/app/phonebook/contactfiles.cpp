// Readers of vCard and CSV contact files and the CSV writer of the phone book.
#include "app/phonebook/contactfiles.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace qv {

namespace {

// When Qt has no windows-1252 converter, Latin-1 is used instead, which maps each byte to the code
// point of the same number.
QString Windows1252(const QByteArray& bytes) {
  QStringDecoder decoder("windows-1252");
  if (decoder.isValid()) return decoder.decode(bytes);
  return QString::fromLatin1(bytes);
}

// Gives nullopt as soon as the bytes hold any invalid UTF-8, so that DecodeText can fall back to
// Windows-1252.
std::optional<QString> StrictUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringConverter::Utf8);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// Control characters (line breaks inside a quoted cell or an escaped \n)
// become blanks: a phone book entry is one line.
QString Clean(QString text) {
  // For example, "Ann\r\nLee " becomes "Ann  Lee": each control character becomes one blank, and
  // only the ends are trimmed.
  for (QChar& c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u' ';
  }
  return text.trimmed();
}

// ---- vCard ----

struct Property {
  // A group prefix such as "item1.TEL" is reduced to "TEL" by ParseLine.
  QByteArray name;                                // upper case, group removed
  std::vector<std::pair<QByteArray, QByteArray>>  // (KEY upper case or empty for a bare value, value)
      params;
  QByteArray value;
};

// Splits at `sep` outside double quotes.
QList<QByteArray> SplitOutsideQuotes(const QByteArray& text, char sep) {
  // The quote characters stay in the parts. There is always one more part than there are
  // separators outside quotes, so an empty text gives one empty part.
  QList<QByteArray> parts;
  QByteArray part;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == sep && !quoted) {
      parts.append(part);
      part.clear();
    } else {
      part.append(c);
    }
  }
  parts.append(part);
  return parts;
}

QByteArray Unquote(QByteArray v) {
  v = v.trimmed();
  // Only a matching pair at both ends is removed; a lone quote at one end stays.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.mid(1, v.size() - 2);
  return v;
}

// The first colon outside quotes splits the head from the value. A line without one, such as a
// blank line, gives nullopt and is skipped. For example, `item1.TEL;TYPE=FAX:+1 555` gives the
// name TEL, the parameter (TYPE, FAX) and the value "+1 555", which is not trimmed here.
std::optional<Property> ParseLine(const QByteArray& line) {
  bool quoted = false;
  qsizetype colon = -1;
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon < 0) return std::nullopt;
  const QList<QByteArray> head = SplitOutsideQuotes(line.left(colon), ';');
  Property p;
  // head always has at least one part, so front() is valid even for a line that starts with the
  // colon.
  p.name = head.front().trimmed().toUpper();
  if (const qsizetype dot = p.name.lastIndexOf('.'); dot >= 0) p.name = p.name.mid(dot + 1);
  for (qsizetype i = 1; i < head.size(); ++i) {
    const QByteArray& param = head[i];
    const qsizetype eq = param.indexOf('=');
    if (eq < 0) {
      // A parameter without "=", such as a bare FAX or QUOTED-PRINTABLE, is stored with an empty
      // key.
      p.params.emplace_back(QByteArray(), Unquote(param));
    } else {
      p.params.emplace_back(param.left(eq).trimmed().toUpper(), Unquote(param.mid(eq + 1)));
    }
  }
  p.value = line.mid(colon + 1);
  return p;
}

// Matches the encoding name case-insensitively, whether it is given as a bare parameter or as the
// value of ENCODING.
bool HasBareOrEncoding(const Property& p, const char* encoding) {
  for (const auto& [key, value] : p.params) {
    if ((key.isEmpty() || key == "ENCODING") && value.compare(encoding, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool IsQuotedPrintable(const Property& p) { return HasBareOrEncoding(p, "QUOTED-PRINTABLE"); }
// Both spellings of base64 are accepted: "B" and "BASE64".
bool IsBase64(const Property& p) { return HasBareOrEncoding(p, "B") || HasBareOrEncoding(p, "BASE64"); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "=41" becomes the byte 0x41. A trailing "=4" keeps both characters, and "=4G" keeps "=" and goes
// on with "4G". A lone "=" as the last byte is dropped, because LogicalLines has already joined
// the soft break it marked.
QByteArray DecodeQuotedPrintable(const QByteArray& in) {
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c != '=') {
      out.append(c);
    } else if (i + 2 < in.size() && HexDigit(in[i + 1]) >= 0 && HexDigit(in[i + 2]) >= 0) {
      out.append(static_cast<char>(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2])));
      i += 2;
    } else if (i + 1 < in.size()) {
      out.append(c);  // an "=" that starts no code stays as written
    }  // a soft line break left at the very end goes
  }
  return out;
}

// The transfer encoding is undone first, then the bytes are decoded with the first CHARSET
// parameter. An unknown charset name, or bytes that fail in it, fall back to DecodeText (UTF-8,
// else Windows-1252).
QString DecodeValue(const Property& p) {
  QByteArray bytes = p.value;
  if (IsQuotedPrintable(p)) {
    bytes = DecodeQuotedPrintable(bytes);
  } else if (IsBase64(p)) {
    bytes = QByteArray::fromBase64(bytes.trimmed());
  }
  for (const auto& [key, value] : p.params) {
    if (key != "CHARSET") continue;
    QStringDecoder decoder(value.constData());
    if (decoder.isValid()) {
      QString text = decoder.decode(bytes);
      if (!decoder.hasError()) return text;
    }
    // Only the first CHARSET parameter is tried, whether or not it worked.
    break;
  }
  return DecodeText(bytes);
}

// The components of a structured value (N, ORG) with their escapes undone.
QStringList SplitEscaped(const QString& value, QChar sep) {
  // A backslash takes the next character literally, except that \n or \N becomes a blank. A
  // backslash as the last character stays as written. For example, "Lee\;Jr;Ann" split at ';'
  // gives "Lee;Jr" and "Ann".
  QStringList parts;
  QString part;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == u'\\' && i + 1 < value.size()) {
      const QChar n = value[++i];
      part.append(n == u'n' || n == u'N' ? QChar(u' ') : n);
    } else if (c == sep) {
      parts.append(part);
      part.clear();
    } else {
      part.append(c);
    }
  }
  parts.append(part);
  return parts;
}

// U+0000 as the separator and an empty join mean that, for ordinary text, only the escapes are
// undone.
QString Unescape(const QString& value) { return SplitEscaped(value, QChar(0)).join(QString()); }

// Checks both TYPE values and bare parameters. Each is split at commas and each part unquoted, so
// TYPE=work,fax and TYPE=work,"fax" both match.
bool IsFaxNumber(const Property& p) {
  for (const auto& [key, value] : p.params) {
    if (!key.isEmpty() && key != "TYPE") continue;
    for (const QByteArray& type : value.split(',')) {
      if (Unquote(type).compare("FAX", Qt::CaseInsensitive) == 0) return true;
    }
  }
  return false;
}

// Collects one card's properties: the first FN, N and ORG win, and every TEL is considered for the
// first number and for the first fax-typed number.
struct Card {
  QString fn, n, org, fax, firstTel;

  void Take(const Property& p) {
    if (p.name == "FN" && fn.isEmpty()) {
      fn = Clean(Unescape(DecodeValue(p)));
    } else if (p.name == "N" && n.isEmpty()) {
      const QStringList c = SplitEscaped(DecodeValue(p), u';');
      // family; given; additional; prefixes; suffixes
      QStringList shown;
      // N holds family;given;additional;prefix;suffix, and the name is shown as prefix, given,
      // additional, family, suffix. For example, "Lee;Ann;;Dr.;" gives "Dr. Ann Lee".
      for (int i : {3, 1, 2, 0, 4}) {
        if (i < c.size() && !Clean(c[i]).isEmpty()) shown.append(Clean(c[i]));
      }
      n = shown.join(u' ');
    } else if (p.name == "ORG" && org.isEmpty()) {
      // Only the first component of ORG is kept. SplitEscaped always returns at least one part, so
      // front() is valid.
      org = Clean(SplitEscaped(DecodeValue(p), u';').front());
    } else if (p.name == "TEL") {
      QString number = Clean(Unescape(DecodeValue(p)));
      // A value written as a tel: URI loses the scheme, so "tel:+1-555-0100" gives "+1-555-0100".
      if (number.startsWith(u"tel:", Qt::CaseInsensitive)) number = number.mid(4).trimmed();
      // A TEL that is empty after cleaning becomes neither the first number nor the fax number.
      if (number.isEmpty()) return;
      if (firstTel.isEmpty()) firstTel = number;
      if (fax.isEmpty() && IsFaxNumber(p)) fax = number;
    }
  }
  QString Name() const { return !fn.isEmpty() ? fn : !n.isEmpty() ? n : org; }
  QString Number() const { return !fax.isEmpty() ? fax : firstTel; }
};

// The logical lines of a vCard file: physical lines joined where a line
// starting with a blank or tab continues the one before (RFC 6350 folding),
// and where a quoted-printable value ends in "=" (a soft break, vCard 2.1).
QList<QByteArray> LogicalLines(const QByteArray& data) {
  QList<QByteArray> physical = data.split('\n');
  for (QByteArray& line : physical) {
    // The CR of a CRLF line end is removed first, so the folding test and the check for a trailing
    // "=" see the text itself.
    if (line.endsWith('\r')) line.chop(1);
  }
  QList<QByteArray> lines;
  bool softBreak = false;
  for (const QByteArray& line : physical) {
    if (!lines.isEmpty() && softBreak) {
      // After a soft break, the next physical line is joined whole, even when it starts with a
      // blank.
      lines.back().chop(1);  // the "=" of the soft break
      lines.back().append(line);
    } else if (!lines.isEmpty() && !line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
      // Exactly one leading blank or tab of a folded line is removed.
      lines.back().append(line.mid(1));
    } else {
      lines.append(line);
    }
    const QByteArray& last = lines.back();
    softBreak = false;
    if (last.endsWith('=')) {
      const qsizetype colon = last.indexOf(':');
      // A trailing "=" counts as a soft break only when the text before the first colon names
      // QUOTED-PRINTABLE. The "=" padding at the end of a base64 value therefore does not join
      // lines. A joined line is checked again, so a chain of soft breaks keeps joining.
      softBreak = colon > 0 && last.left(colon).toUpper().contains("QUOTED-PRINTABLE");
    }
  }
  return lines;
}

// Only the first line outside quotes is looked at; a line break inside a quoted cell does not end
// it. Any comma there wins at once. Otherwise semicolons win over tabs, and a line with none of
// them gives a comma. For example, "Name;Fax\tNo" gives ';'.
QChar GuessSeparator(const QString& text) {
  bool quoted = false;
  int semicolons = 0, tabs = 0;
  for (const QChar c : text) {
    if (c == u'"') quoted = !quoted;
    if (quoted) continue;
    if (c == u'\n') break;
    if (c == u',') return u',';
    if (c == u';') ++semicolons;
    if (c == u'\t') ++tabs;
  }
  return semicolons > 0 ? u';' : tabs > 0 ? u'\t' : u',';
}

bool HasDigit(const QString& text) {
  for (const QChar c : text) {
    if (c.isDigit()) return true;
  }
  return false;
}

// Each word is tried across all columns before the next word, so "fax" in any column beats "phone"
// in an earlier one. The match is a case-insensitive substring, and the column `skip` (the name
// column) is never chosen.
int FindColumn(const QStringList& header, std::initializer_list<const char*> words, int skip) {
  for (const char* word : words) {
    for (int i = 0; i < header.size(); ++i) {
      if (i != skip && header[i].contains(QLatin1String(word), Qt::CaseInsensitive)) return i;
    }
  }
  return -1;
}

}  // namespace

QString DecodeText(const QByteArray& data) {
  // Drops a UTF-8 byte order mark so that it does not become part of the first name or header
  // cell.
  const QByteArray bytes = data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data;
  if (std::optional<QString> text = StrictUtf8(bytes)) return *text;
  return Windows1252(bytes);
}

bool LooksLikeVCard(const QByteArray& data) {
  // Only the first 64 KiB are searched. Each line is trimmed, so a CR line end or leading blanks
  // do not matter.
  for (const QByteArray& line : data.left(64 * 1024).split('\n')) {
    if (line.trimmed().compare("BEGIN:VCARD", Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

TContactRead ReadVCards(const QByteArray& data) {
  TContactRead result;
  if (data.size() > kMaxContactFileSize) {
    result.error = "The file is too large for a contact file.";
    return result;
  }
  // depth counts BEGIN/END pairs, and only properties at depth 1 reach the current card.
  int depth = 0;
  bool seenCard = false;
  Card card;
  // Called once for each outer card. A card without a number is only counted, and the card is
  // reset for the next one.
  auto finish = [&] {
    const QString number = card.Number();
    if (number.isEmpty()) {
      ++result.withoutNumber;
    } else {
      result.contacts.push_back({card.Name(), number});
    }
    card = Card();
  };
  for (const QByteArray& line : LogicalLines(data)) {
    const std::optional<Property> p = ParseLine(line);
    if (!p) continue;
    // The value is trimmed and upper-cased only for the BEGIN/END comparisons; the card receives
    // the property as parsed.
    const QByteArray value = p->value.trimmed().toUpper();
    if (p->name == "BEGIN" && value == "VCARD") {
      // A card nested in another (an AGENT of vCard 2.1) adds nothing.
      if (++depth == 1) seenCard = true;
    } else if (p->name == "END" && value == "VCARD") {
      if (depth == 1) finish();
      // An END line outside any card is ignored instead of driving depth below zero.
      if (depth > 0) --depth;
    } else if (depth == 1) {
      card.Take(*p);
    }
  }
  if (depth > 0) finish();  // a last card without its END line
  // Cards that all lack numbers give no error: contacts is then empty and withoutNumber holds
  // their count.
  if (!seenCard) result.error = "The file holds no vCard contacts.";
  return result;
}

std::vector<QStringList> ParseCsv(const QString& text, QChar separator, qsizetype* unclosedLine) {
  std::vector<QStringList> rows;
  // line counts physical lines, including those inside quoted cells, so that openedAt can name the
  // line where an unclosed quote starts.
  qsizetype line = 1, openedAt = 0;
  QStringList row;
  QString cell;
  bool inQuotes = false;
  bool cellQuoted = false;
  auto endCell = [&] {
    row.append(cell);
    cell.clear();
    cellQuoted = false;
  };
  auto endRow = [&] {
    endCell();
    rows.push_back(row);
    row.clear();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\n') ++line;
    if (inQuotes) {
      if (c != u'"') {
        cell.append(c);
      } else if (i + 1 < text.size() && text[i + 1] == u'"') {
        cell.append(u'"');
        ++i;
      } else {
        inQuotes = false;
      }
    } else if (c == u'"' && cell.isEmpty() && !cellQuoted) {
      inQuotes = cellQuoted = true;
      openedAt = line;
    } else if (c == separator) {
      endCell();
    } else if (c == u'\r' || c == u'\n') {
      // CRLF ends one row, and line is advanced here for the LF that is skipped.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
        ++line;
      }
      // A blank line gives a row with one empty cell, which ReadCsvContacts removes.
      endRow();
    } else {
      cell.append(c);
    }
  }
  // A last row without a line end is still kept, while text that ends with a line break adds no
  // empty row.
  if (!cell.isEmpty() || cellQuoted || !row.isEmpty()) endRow();
  if (unclosedLine) *unclosedLine = inQuotes ? openedAt : 0;
  return rows;
}

TContactRead ReadCsvContacts(const QByteArray& data) {
  TContactRead result;
  if (data.size() > kMaxContactFileSize) {
    result.error = "The file is too large for a contact file.";
    return result;
  }
  const QString text = DecodeText(data);
  qsizetype unclosed = 0;
  std::vector<QStringList> rows = ParseCsv(text, GuessSeparator(text), &unclosed);
  // An opening quote that is never closed swallows every row after it.
  if (unclosed > 0) {
    result.error = QString("A quoted cell that starts on line %1 is never closed.").arg(unclosed);
    return result;
  }
  // Rows whose cells are all blank are removed before the shape of the file is judged.
  std::erase_if(rows, [](const QStringList& row) {
    for (const QString& cell : row) {
      if (!cell.trimmed().isEmpty()) return false;
    }
    return true;
  });
  // A list of names alone (or any text file) is no phone book.
  if (std::none_of(rows.begin(), rows.end(), [](const QStringList& row) { return row.size() > 1; })) {
    result.error = rows.empty() ? "The file holds no names or numbers." : "The file has no column of fax numbers.";
    return result;
  }
  int nameColumn = 0, numberColumn = 1;
  size_t first = 0;
  if (!rows.empty()) {
    const QStringList& head = rows.front();
    bool digits = false;
    for (const QString& cell : head) digits = digits || HasDigit(cell);
    // The first row is a header when none of its cells holds a digit and its second cell is not
    // blank. For example, "Name,Fax" is a header, while "Ann,555 0100" is data.
    if (!digits && head.size() >= 2 && !head[1].trimmed().isEmpty()) {
      first = 1;
      if (int n = FindColumn(head, {"name"}, -1); n >= 0) nameColumn = n;
      if (int f = FindColumn(head, {"fax", "phone", "number", "tel"}, nameColumn); f >= 0) {
        numberColumn = f;
      } else if (nameColumn == 1) {
        numberColumn = 0;
      }
    }
  }
  for (size_t r = first; r < rows.size(); ++r) {
    const QStringList& row = rows[r];
    TContact contact;
    // A row shorter than the chosen columns leaves that field empty, and a row with neither field
    // is skipped.
    if (nameColumn < row.size()) contact.name = Clean(row[nameColumn]);
    if (numberColumn < row.size()) contact.number = Clean(row[numberColumn]);
    if (contact.name.isEmpty() && contact.number.isEmpty()) continue;
    result.contacts.push_back(contact);
  }
  // For example, a file holding only a header row ends here.
  if (result.contacts.empty()) result.error = "The file holds no names or numbers.";
  return result;
}

QByteArray WriteCsvContacts(const std::vector<TContact>& contacts) {
  auto cell = [](const QString& text) {
    // Semicolons are quoted too, although the header's comma makes ReadCsvContacts choose commas
    // for this output. The header has no digit, so it is read back as a header with the name in
    // column 0 and the number in column 1.
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
                       text.contains(u'\r') || text.contains(u';') ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote) return text;
    QString quoted = text;
    // Quotes are doubled, so 5" disk is written as "5"" disk".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
  };
  QString out = "Name,Fax Number\r\n";
  for (const TContact& c : contacts) out += cell(c.name) + u',' + cell(c.number) + QStringLiteral("\r\n");
  return out.toUtf8();
}

}  // namespace qv
