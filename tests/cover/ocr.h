// Reading a rendered page back as text with an OCR engine (tesseract,
// installed by scripts/setup), and the ink of a page.
#pragma once

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>

namespace qv::test {

inline QString TesseractPath() { return QStandardPaths::findExecutable(QStringLiteral("tesseract")); }

// The page's text as tesseract reads it, blanks and line ends folded into
// single blanks; empty when the engine is missing or fails.  `workDir`
// receives the page as a PNG file named `name`.
inline QString OcrText(const QImage& page, const QString& workDir, const QString& name = QStringLiteral("page.png")) {
  const QString tesseract = TesseractPath();
  const QString png = QDir(workDir).filePath(name);
  if (tesseract.isEmpty() || !page.save(png)) return {};
  QProcess ocr;
  // Page segmentation mode 4: a single column of text of variable sizes.
  ocr.start(tesseract, {png, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("4")});
  if (!ocr.waitForFinished(120000)) return {};
  return QString::fromUtf8(ocr.readAllStandardOutput()).simplified();
}

// The smallest rectangle holding every dark pixel (null when there is none).
inline QRect InkBox(const QImage& page) {
  const QImage g = page.convertToFormat(QImage::Format_Grayscale8);
  QRect box;
  for (int y = 0; y < g.height(); ++y) {
    const uchar* row = g.constScanLine(y);
    for (int x = 0; x < g.width(); ++x)
      if (row[x] < 128) box = box.united(QRect(x, y, 1, 1));
  }
  return box;
}

}  // namespace qv::test
