// Fax page images as QImages.
#include "faxdoc/qt/faxbitmap.h"

#include <QCoreApplication>
#include <cstring>

namespace qv {

QImage FaxPageToQImage(const TFaxPageImage& page) {
  if (page.Width() == 0 || page.Height() == 0) return QImage();
  QImage image(int(page.Width()), int(page.Height()), QImage::Format_Mono);
  if (image.isNull()) return image;
  // Bit 1 is ink, as in the page, so the rows copy unchanged.
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (uint32_t y = 0; y < page.Height(); ++y) {
    uchar* dst = image.scanLine(int(y));
    std::memset(dst, 0, size_t(image.bytesPerLine()));
    std::memcpy(dst, page.Row(y), page.Stride());
  }
  return image;
}

void InstallQtYield(TQvCustomFaxUnpacker& unpacker) {
  unpacker.OnYield = [] {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
  };
}

QImage UnpackPageToQImage(TQvCustomFaxUnpacker& unpacker, uint32_t page) {
  const TFaxPageImage bits = unpacker.UnpackPageToBitmap(page);
  QImage image = FaxPageToQImage(bits);
  if (image.isNull() && bits.Height() > 0) RaiseFaxDocError(-ecCreateBitmap);
  return image;
}

}  // namespace qv
