// Cover template files and cover data files: names, folders, the render
// description's records and the small text files.
#include "cover/templatefiles.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

#include "cover/basepanel.h"
#include "cover/coverobjects.h"
#include "cover/objectfiler.h"
#include "platform/paths.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

QString FileText(const fs::path& p) { return QString::fromStdString(p.string()); }

bool SaveBytes(const fs::path& file, const QByteArray& bytes, QString* error) {
  QSaveFile f(FileText(file));
  if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit()) return true;
  if (error) *error = QStringLiteral("Cannot write %1: %2").arg(FileText(file), f.errorString());
  return false;
}

// A whole small file; false with a message when it cannot be read.
bool LoadBytes(const fs::path& file, QByteArray* bytes, QString* error, qint64 limit = 16 << 20) {
  QFile f(FileText(file));
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Cannot open %1: %2").arg(FileText(file), f.errorString());
    return false;
  }
  if (f.size() > limit) {
    if (error) *error = QStringLiteral("%1 is too large to be a cover file").arg(FileText(file));
    return false;
  }
  *bytes = f.readAll();
  return true;
}

// An existing file of that name in any case, else the path as given.
fs::path Existing(const fs::path& p) { return ResolveFile(p.parent_path(), p.filename().string()); }

qint64 ScaledPixels(int v, float scale) {
  return scale == 1.0f ? v : static_cast<qint64>(std::lround(v / scale));
}

}  // namespace

// ---- folders and names ----

QString DecodeCoverText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString s = utf8(bytes);
  if (utf8.hasError()) return QString::fromLatin1(bytes);
  return s;
}

QStringList SplitCoverLines(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines = t.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

fs::path CoverTemplateFolder() { return CoversFolder(); }
fs::path CoverSheetFolder() { return SendFolder(); }

QString NewCoverTemplateName(const fs::path& folder) {
  // The folder is read once and names compared in upper case.
  QSet<QString> taken;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec))
    taken.insert(QString::fromStdString(it->path().filename().string()).toUpper());
  if (ec) return {};
  // The last four digits of 10001 … 99999: QV0001 … QV9999, then QV0000.
  for (int n = 10001; n <= 99999; ++n) {
    const QString name = QStringLiteral("QV%1.FCS").arg(QString::number(n).mid(1));
    if (!taken.contains(name)) return name;
  }
  return {};
}

QStringList CoverTemplateFiles(const fs::path& folder, const std::string& ext) {
  const QString wanted = QString::fromStdString(ext);
  QStringList names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const QString name = QString::fromStdString(it->path().filename().string());
    if (name.size() > wanted.size() && name.endsWith(wanted, Qt::CaseInsensitive)) names << name;
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

fs::path CoverTemplateCompanion(const fs::path& templateFile, const std::string& ext) {
  const std::string name = templateFile.stem().string() + ext;
  return ResolveFile(templateFile.parent_path(), name);
}

bool DeleteCoverTemplate(const fs::path& templateFile) {
  bool ok = true;
  for (const char* ext : {".FCS", ".FCT", ".DES", ".BMP"}) {
    const fs::path p = CoverTemplateCompanion(templateFile, ext);
    std::error_code ec;
    fs::remove(p, ec);
    if (ec) ok = false;
  }
  return ok;
}

fs::path CoverDataFileOf(const fs::path& coverSheet) {
  return ResolveFile(coverSheet.parent_path(), coverSheet.stem().string() + ".FCD");
}

// ---- NAME.FCS ----

bool WriteCoverDesign(TGBasePanel* surface, const fs::path& fcs, QString* error) {
  return SaveBytes(fcs, TGLabelObjectFiler::StreamObjects(surface->Objects()), error);
}

bool ReadCoverDesign(TGBasePanel* surface, const fs::path& fcs, QString* error) {
  QByteArray bytes;
  if (!LoadBytes(Existing(fcs), &bytes, error)) return false;
  QString why;
  if (TGLabelObjectFiler::ReadStream(bytes, surface, {0, 0}, nullptr, &why)) return true;
  if (error) *error = QStringLiteral("Cover template %1 is damaged: %2").arg(FileText(fcs), why);
  return false;
}

// ---- NAME.FCT ----

qint64 PixelsToCoverUnits(qint64 pixels, int pixelsPerInch) {
  if (pixelsPerInch <= 0) pixelsPerInch = kCoverDesignDpi;
  return pixels * 196 / pixelsPerInch;  // truncates toward zero
}

bool CoverRecordOf(const TGGraphicControl* object, int pixelsPerInch, TCoverTemplateRecord* r) {
  *r = TCoverTemplateRecord{};
  const auto* label = qobject_cast<const TFaxCoverBaseLabel*>(object);
  if (qobject_cast<const TFaxCoverLabel*>(object)) r->Kind = ckText;
  else if (qobject_cast<const TFaxCoverSymbol*>(object)) r->Kind = ckSymbol;
  else if (qobject_cast<const TFaxCoverShapes*>(object)) r->Kind = ckShape;
  else if (qobject_cast<const TFaxCoverLine*>(object)) r->Kind = ckLine;
  else if (qobject_cast<const TFaxCoverImportance*>(object)) r->Kind = ckImportance;
  else if (qobject_cast<const TFaxCoverField*>(object)) r->Kind = ckField;
  else if (qobject_cast<const TFaxCoverMessage*>(object)) r->Kind = ckMessage;
  else return false;
  const float scale = object->Scale();
  r->Left = PixelsToCoverUnits(ScaledPixels(object->Left(), scale), pixelsPerInch);
  r->Top = PixelsToCoverUnits(ScaledPixels(object->Top(), scale), pixelsPerInch);
  r->Width = PixelsToCoverUnits(ScaledPixels(object->Width(), scale), pixelsPerInch);
  r->Height = PixelsToCoverUnits(ScaledPixels(object->Height(), scale), pixelsPerInch);
  if (label) {
    if (r->Kind == ckText || r->Kind == ckSymbol) r->Text = label->Caption();
    const TGFont& f = label->Font();
    r->FontName = f.Name;
    r->FontSize2 = qint64{f.Size} * 2;
    r->Bold = f.Bold;
    r->Italic = f.Italic;
    r->Underline = f.Underline;
  }
  if (const auto* shape = qobject_cast<const TFaxCoverShapes*>(object)) {
    r->P = {shape->Shape(), shape->ShapeFilltype(), qint64{shape->Pen.Width} * 2, -1, shape->RoundPerc(), -1};
  } else if (const auto* line = qobject_cast<const TFaxCoverLine*>(object)) {
    r->P = {-1, -1, qint64{line->Pen.Width} * 2, line->LineStyle(), -1, -1};
  } else if (const auto* field = qobject_cast<const TFaxCoverField*>(object)) {
    r->P[5] = field->CoverFieldType();
  }
  return true;
}

QByteArray CoverTemplateBytes(const std::vector<TCoverTemplateRecord>& records) {
  QByteArray out;
  TObjectWriter w(out);
  for (const TCoverTemplateRecord& r : records) {
    out.append('\x01');
    for (qint64 v : {r.Kind, r.Left, r.Top, r.Width, r.Height}) w.Value(TStreamValue::OfInt(v));
    w.Value(TStreamValue::OfString(r.Text));
    w.Value(TStreamValue::OfString(r.FontName));
    w.Value(TStreamValue::OfInt(r.FontSize2));
    for (bool b : {r.Bold, r.Italic, r.Underline}) w.Value(TStreamValue::OfBool(b));
    for (qint64 p : r.P) w.Value(TStreamValue::OfInt(p));
    out.append('\0');
  }
  return out;
}

std::vector<TCoverTemplateRecord> CoverTemplateRecords(const std::vector<TGGraphicControl*>& objects,
                                                       int pixelsPerInch) {
  std::vector<TCoverTemplateRecord> records;
  for (const TGGraphicControl* o : objects) {
    TCoverTemplateRecord r;
    if (CoverRecordOf(o, pixelsPerInch, &r)) records.push_back(r);
  }
  return records;
}

bool ParseCoverTemplate(const QByteArray& bytes, std::vector<TCoverTemplateRecord>* records, QString* error) {
  TStreamReader in(bytes);
  int number = 0;
  auto fail = [&](const QString& what) {
    if (error) *error = QStringLiteral("record %1: %2").arg(number).arg(what);
    return false;
  };
  while (!in.AtEnd()) {
    ++number;
    unsigned char b = 0;
    QString why;
    in.Byte(&b);
    if (b != 0x01) return fail(QStringLiteral("no record begins here"));
    TStreamValue v;
    auto value = [&](TStreamValue::Kind kind) {
      if (!in.Value(&v, &why)) return false;
      if (v.kind != kind) {
        why = QStringLiteral("a value of the wrong type");
        return false;
      }
      return true;
    };
    TCoverTemplateRecord r;
    for (qint64* i : {&r.Kind, &r.Left, &r.Top, &r.Width, &r.Height}) {
      if (!value(TStreamValue::Int)) return fail(why);
      *i = v.i;
    }
    for (QString* s : {&r.Text, &r.FontName}) {
      if (!value(TStreamValue::String)) return fail(why);
      *s = v.s;
    }
    if (!value(TStreamValue::Int)) return fail(why);
    r.FontSize2 = v.i;
    for (bool* f : {&r.Bold, &r.Italic, &r.Underline}) {
      if (!value(TStreamValue::Bool)) return fail(why);
      *f = v.i != 0;
    }
    for (qint64& p : r.P) {
      if (!value(TStreamValue::Int)) return fail(why);
      p = v.i;
    }
    if (!in.Byte(&b) || b != 0x00) return fail(QStringLiteral("the record does not end"));
    records->push_back(r);
  }
  return true;
}

bool WriteCoverTemplate(TGBasePanel* surface, const fs::path& fct, QString* error, int pixelsPerInch) {
  return SaveBytes(fct, CoverTemplateBytes(CoverTemplateRecords(surface->Objects(), pixelsPerInch)), error);
}

bool ReadCoverTemplate(const fs::path& fct, std::vector<TCoverTemplateRecord>* records, QString* error) {
  QByteArray bytes;
  if (!LoadBytes(Existing(fct), &bytes, error)) return false;
  QString why;
  if (ParseCoverTemplate(bytes, records, &why)) return true;
  if (error) *error = QStringLiteral("Cover template %1 is damaged: %2").arg(FileText(fct), why);
  return false;
}

// ---- NAME.DES ----

QString ReadCoverDescription(const fs::path& templateFile) {
  QByteArray bytes;
  if (!LoadBytes(CoverTemplateCompanion(templateFile, ".DES"), &bytes, nullptr, 1 << 20)) return {};
  const QStringList lines = SplitCoverLines(DecodeCoverText(bytes));
  return lines.isEmpty() ? QString() : lines.first();
}

bool WriteCoverDescription(const fs::path& templateFile, const QString& description, QString* error) {
  QString line = description;
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return SaveBytes(CoverTemplateCompanion(templateFile, ".DES"), line.toUtf8() + "\r\n", error);
}

// ---- COVnnnnn.FCD ----

QByteArray CoverDataBytes(const TCoverData& data) {
  QString text = data.TemplateName + QStringLiteral("\r\n");
  for (bool f : data.Flags) text += f ? QLatin1Char('X') : QLatin1Char(' ');
  text += QStringLiteral("\r\n");
  for (const QString& line : data.Message) text += line + QStringLiteral("\r\n");
  return text.toUtf8();
}

bool ParseCoverData(const QByteArray& bytes, TCoverData* data, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  *data = TCoverData{};
  if (bytes.isEmpty()) return fail(QStringLiteral("the cover data file is empty"));
  if (bytes.contains('\0')) return fail(QStringLiteral("the cover data file is not a text file"));
  const QStringList lines = SplitCoverLines(DecodeCoverText(bytes));
  const QString name = lines.value(0);
  if (name.trimmed().isEmpty()) return fail(QStringLiteral("the cover data file names no template"));
  for (QChar c : name)
    if (c.unicode() < 32 || c == QLatin1Char('/') || c == QLatin1Char('\\'))
      return fail(QStringLiteral("the cover data file's template name is not a file name"));
  if (name.size() > 255) return fail(QStringLiteral("the cover data file's template name is too long"));
  data->TemplateName = name;
  const QString flags = lines.value(1);
  if (flags.size() == 5)
    for (int i = 0; i < 5; ++i) data->Flags[i] = flags[i] == QLatin1Char('X') || flags[i] == QLatin1Char('x');
  if (lines.size() > 2) data->Message = lines.mid(2);
  return true;
}

bool WriteCoverData(const fs::path& fcd, const TCoverData& data, QString* error) {
  return SaveBytes(fcd, CoverDataBytes(data), error);
}

bool ReadCoverData(const fs::path& fcd, TCoverData* data, QString* error) {
  QByteArray bytes;
  if (!LoadBytes(Existing(fcd), &bytes, error, 4 << 20)) return false;
  QString why;
  if (ParseCoverData(bytes, data, &why)) return true;
  if (error) *error = QStringLiteral("Cannot use %1: %2").arg(FileText(fcd), why);
  return false;
}

}  // namespace qv
