// Drawing covers from render descriptions, their conversion into fax files
// and the preview pictures.  Pages are drawn at 96 logical dots per inch like
// the designer, so a text's point size means the same on both.
#include "cover/coverrender.h"

#include <QDate>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>
#include <QSet>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "cover/coverobjects.h"
#include "cover/graphiccontrol.h"
#include "faxdoc/faxconverter.h"
#include "faxdoc/qt/faxconvert_qt.h"
#include "platform/errorcodes.h"
#include "platform/paths.h"
#include "platform/qvexception.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

const QString kImportanceLine =
    QStringLiteral("[  ]Urgent     [  ]For Review     [  ]Please Comment     [  ]Please Reply     [  ]Please Recycle");

// Where each flag's box opens on the importance line.
const std::array<QString, 5> kImportancePrefixes = {
    QStringLiteral("["),
    QStringLiteral("[  ]Urgent     ["),
    QStringLiteral("[  ]Urgent     [  ]For Review     ["),
    QStringLiteral("[  ]Urgent     [  ]For Review     [  ]Please Comment     ["),
    QStringLiteral("[  ]Urgent     [  ]For Review     [  ]Please Comment     [  ]Please Reply     ["),
};

// Values from a file are kept to what a page can show, so that a damaged or
// hostile template cannot make the painter work on absurd geometry.
int Bounded(qint64 v, qint64 limit) { return static_cast<int>(std::clamp<qint64>(v, -limit, limit)); }
constexpr qint64 kMaxCoord = 100000;
constexpr qint64 kMaxPoints = 1000;
constexpr qint64 kMaxPen = 1000;

QFont RecordFont(const TCoverTemplateRecord& r, int divisor) {
  TGFont f;
  f.Name = r.FontName;
  f.Size = std::max(1, Bounded(r.FontSize2 / divisor, kMaxPoints));
  f.Bold = r.Bold;
  f.Italic = r.Italic;
  f.Underline = r.Underline;
  QFont q = f.ToQFont();
  // Fax pages are black and white: no grey edges to threshold away.
  q.setStyleStrategy(QFont::NoAntialias);
  return q;
}

// One line of text with its cell's top-left corner at (x, y), not clipped.
void TextOut(QPainter& p, int x, int y, const QString& text) {
  p.drawText(QPoint(x, y + p.fontMetrics().ascent()), text);
}

void SetBlackPen(QPainter& p, int width) { p.setPen(QPen(Qt::black, std::max(0, width), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin)); }

void DrawRecord(QPainter& p, const TCoverTemplateRecord& r, const TCoverValues& values, int divisor,
                const QStringList& messageText) {
  const int w = Bounded(r.Width / divisor, kMaxCoord), h = Bounded(r.Height / divisor, kMaxCoord);
  const int x0 = Bounded(r.Left / divisor, kMaxCoord) + kCoverMargin;
  const int y0 = Bounded(r.Top / divisor, kMaxCoord) + kCoverMargin;
  const int penWidth = Bounded(r.P[2] / divisor, kMaxPen);
  p.save();
  switch (r.Kind) {
    case ckText:
    case ckSymbol:
    case ckField:
      p.setFont(RecordFont(r, divisor));
      p.setPen(Qt::black);
      TextOut(p, x0, y0, r.Kind == ckField && r.P[5] >= 0 && r.P[5] <= 8 ? values.Field(r.P[5]) : r.Text);
      break;
    case ckShape: {
      SetBlackPen(p, penWidth);
      if (r.P[1] == sftFilledWhite) p.setBrush(Qt::white);
      else if (r.P[1] == sftFilledBlack) p.setBrush(Qt::black);
      else p.setBrush(Qt::NoBrush);
      // The corners of the rectangle given; the right and bottom edges are
      // the last pixels inside it.
      const QRect box(x0, y0, w, h);
      if (r.P[0] == stRectangle || r.P[0] == stSquare) {
        p.drawRect(box.adjusted(0, 0, -1, -1));
      } else if (r.P[0] == stRoundRect || r.P[0] == stRoundSquare) {
        const long double d = static_cast<long double>(std::max(w, h)) * (static_cast<long double>(r.P[4]) * 0.01L);
        const qreal radius = static_cast<qreal>(std::clamp<long double>(std::trunc(d), 0, kMaxCoord)) / 2;
        p.drawRoundedRect(box.adjusted(0, 0, -1, -1), radius, radius);
      } else if (r.P[0] == stEllipse || r.P[0] == stCircle) {
        p.drawEllipse(box.adjusted(0, 0, -1, -1));
      }
      break;
    }
    case ckLine:
      SetBlackPen(p, penWidth);
      if (r.P[3] == stHorizontal) p.drawLine(x0, y0, x0 + w, y0);
      else if (r.P[3] == stVertical) p.drawLine(x0, y0, x0, y0 + h);
      else if (r.P[3] == stAngleSlopingUp) p.drawLine(x0, y0 + h, x0 + w, y0);
      else if (r.P[3] == stAngleSlopingDown) p.drawLine(x0, y0, x0 + w, y0 + h);
      break;
    case ckImportance: {
      const std::array<bool, 5> flags = values.Flags();
      if (std::none_of(flags.begin(), flags.end(), [](bool f) { return f; })) break;
      p.setFont(RecordFont(r, divisor));
      p.setPen(Qt::black);
      TextOut(p, x0, y0, kImportanceLine);
      for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) TextOut(p, x0 + p.fontMetrics().horizontalAdvance(kImportancePrefixes[i]), y0, QStringLiteral("X"));
      break;
    }
    case ckMessage:
      p.setFont(RecordFont(r, divisor));
      p.setPen(Qt::black);
      p.drawText(QRect(x0, y0, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, messageText.join(QLatin1Char('\n')));
      break;
    default:
      break;
  }
  p.restore();
}

}  // namespace

QString TCoverValues::Field(qint64 index) const {
  const QString* fields[] = {&Date, &Time, &Regarding, &Recipient, &RecipientFax,
                             &Sender, &SenderCompany, &SenderFax, &SenderVoice};
  return index >= 0 && index < 9 ? *fields[index] : QString();
}

void TCoverValues::SetFlags(const std::array<bool, 5>& f) {
  Urgent = f[0];
  ForReview = f[1];
  PleaseComment = f[2];
  PleaseReply = f[3];
  PleaseRecycle = f[4];
}

QString CoverDateNow() { return QLocale().toString(QDate::currentDate(), QLocale::LongFormat); }
QString CoverTimeNow() { return QLocale().toString(QTime::currentTime(), QLocale::LongFormat); }

TCoverValues SampleCoverValues() {
  TCoverValues v;
  v.Date = CoverDateNow();
  v.Time = CoverTimeNow();
  v.Regarding = QStringLiteral("Regarding");
  v.Recipient = QStringLiteral("Recipient Name");
  v.RecipientFax = QStringLiteral("Recipient Fax #");
  v.Sender = QStringLiteral("Your Name");
  v.SenderCompany = QStringLiteral("Your Company");
  v.SenderFax = QStringLiteral("Your Fax #");
  v.SenderVoice = QStringLiteral("Your voice #");
  v.Urgent = true;
  return v;
}

QImage NewCoverPage(QSize size) {
  QImage page(size, QImage::Format_Grayscale8);
  page.fill(Qt::white);
  // Points are taken at 96 logical dots per inch, as on the design surface.
  page.setDotsPerMeterX(3780);
  page.setDotsPerMeterY(3780);
  return page;
}

void DrawCoverRecords(QPainter& p, const std::vector<TCoverTemplateRecord>& records, const TCoverValues& values,
                      int divisor, const QStringList& messageText) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  for (const TCoverTemplateRecord& r : records) DrawRecord(p, r, values, std::max(1, divisor), messageText);
}

void DrawCoverTemplate(QPainter& p, const fs::path& templateFct, const TCoverValues& values, int divisor,
                       const QStringList& messageText) {
  std::vector<TCoverTemplateRecord> records;
  ReadCoverTemplate(templateFct, &records, nullptr);  // a damaged file keeps the records before the fault
  DrawCoverRecords(p, records, values, divisor, messageText);
}

fs::path NewCoverFaxName() {
  const fs::path folder = CoverSheetFolder();
  QSet<QString> taken;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    taken.insert(QString::fromStdString(it->path().filename().string()).toUpper());
  constexpr int kLast = 99999;
  for (int n = 0; n < kLast; ++n) {
    const QString name = QStringLiteral("COV%1.APF").arg(n, 5, 10, QLatin1Char('0'));
    if (!taken.contains(name) && !fs::exists(folder / name.toStdString(), ec)) return folder / name.toStdString();
  }
  return ResolveFile(folder, "COV99999.APF");
}

fs::path ConvertPageToFax(const fs::path& outApf, QImage page) {
  TQvFaxConverter converter;
  converter.SetOptions(coYield);
  converter.SetResolution(TFaxResolution::frHigh);
  // The page is drawn full width with its own margins: the converter's
  // default 50-pixel left margin would push every pixel right and cut the
  // last 50 columns, the black corner pixel that keeps the length among them.
  converter.SetLeftMargin(0);
  converter.SetOutFileName((outApf.empty() ? NewCoverFaxName() : outApf).string());
  AttachQt(converter);
  // Through grey so that the corner is black whatever the page's format
  // (a palette page would take the value as an index).
  page = page.convertToFormat(QImage::Format_Grayscale8);
  if (!page.isNull()) page.setPixel(page.width() - 1, page.height() - 1, 0);
  ConvertBitmap(converter, page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly));
  // The file written: a name without an extension gets ".APF".
  return ConvertOutputName({}, converter.OutFileName());
}

fs::path CreateCoverFax(const fs::path& outApf, const fs::path& templateFct, const TCoverValues& values,
                        const QStringList& messageText) {
  QImage page = NewCoverPage(kCoverPageSize);
  {
    QPainter p(&page);
    DrawCoverTemplate(p, templateFct, values, 1, messageText);
  }
  return ConvertPageToFax(outApf, std::move(page));
}

fs::path CreateCoverSheet(const fs::path& outApf, const fs::path& templateFct, const TCoverValues& values,
                          const QStringList& messageText) {
  const fs::path result = CreateCoverFax(outApf, templateFct, values, messageText);
  TCoverData data;
  data.TemplateName = QString::fromStdString(templateFct.filename().string());
  data.Flags = values.Flags();
  data.Message = messageText;
  QString error;
  if (!WriteCoverData(CoverDataFileOf(result), data, &error)) throw EQvException(-ecDeviceWrite, error.toStdString());
  return result;
}

QImage CoverPreviewPage(const fs::path& templateFct) {
  QImage page = NewCoverPage(kCoverPreviewSize);
  {
    QPainter p(&page);
    DrawCoverTemplate(p, templateFct, SampleCoverValues(), 2, {});
  }
  return page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
}

bool CreateCoverPreview(const fs::path& templateFct, QString* error) {
  const fs::path bmp = CoverTemplateCompanion(templateFct, ".bmp");
  QSaveFile f(QString::fromStdString(bmp.string()));
  if (f.open(QIODevice::WriteOnly) && CoverPreviewPage(templateFct).save(&f, "BMP") && f.commit()) return true;
  if (error) *error = QStringLiteral("Cannot write %1: %2").arg(QString::fromStdString(bmp.string()), f.errorString());
  return false;
}

}  // namespace qv
