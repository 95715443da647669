#include "app/send/faxjob.h"

#include <QDateTime>
#include <QLocale>
#include <exception>
#include <filesystem>
#include <vector>

#include "app/logs/faxfiles.h"
#include "faxdoc/apffile.h"
#include "faxdoc/faxconverter.h"
#include "faxdoc/unpacker.h"
#include "platform/paths.h"
#include "tables/xbtable.h"

namespace qv {

namespace fs = std::filesystem;

uint32_t NormalisedWidth(uint32_t width, uint32_t height) {
  if (height == 2296) return 1664;
  uint32_t minimum = 1664;
  if (height != 2160 && height >= 2157 && height <= 2291) minimum = 1600;
  return width < minimum ? minimum : width;
}

namespace {

// `page` on a white bitmap of the normalised size, with the two right-hand
// corner pixels black so that the converter keeps the whole page size.
TFaxBitmap WorkBitmap(const TFaxPageImage& page) {
  TFaxBitmap work;
  work.Monochrome = true;
  work.Height = page.Height();
  work.Width = NormalisedWidth(page.Width(), page.Height());
  const size_t stride = work.Stride();
  work.Bits.assign(stride * work.Height, 0);
  const uint32_t copyWidth = std::min(page.Width(), work.Width);
  for (uint32_t y = 0; y < work.Height; ++y) {
    uint8_t* row = work.Bits.data() + y * stride;
    const uint8_t* from = page.Row(y);
    std::copy(from, from + copyWidth / 8, row);
    for (uint32_t x = copyWidth / 8 * 8; x < copyWidth; ++x)
      if (page.Pixel(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  if (work.Height > 0) {
    const uint32_t x = work.Width - 1;
    work.Bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    work.Bits[(work.Height - 1) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return work;
}

}  // namespace

bool NormaliseFaxFile(const std::string& source, const std::string& target) {
  std::error_code ec;
  if (!fs::exists(source, ec)) return true;
  std::vector<std::string> pages;
  bool ok = true;
  try {
    TQvFaxUnpacker unpacker;
    unpacker.SetInFileName(source);
    const int count = unpacker.GetPageCount();
    if (count <= 0) return false;
    TQvFaxConverter converter;
    converter.SetOptions(coYield);
    converter.SetResolution(TFaxResolution::frHigh);
    converter.SetLeftMargin(0);
    converter.SetInputDocumentType(TFaxInputDocumentType::idBitmap);
    for (int n = 1; n <= count && ok; ++n) {
      const fs::path page = DataFile("TEMP" + std::to_string(n) + ".apf");
      try {
        const TFaxBitmap work = WorkBitmap(unpacker.UnpackPageToBitmap(static_cast<uint32_t>(n)));
        converter.SetOutFileName(page.string());
        converter.ConvertBitmap(&work);
        pages.push_back(page.string());
      } catch (const std::exception&) {
        ok = false;
      }
    }
  } catch (const std::exception&) {
    ok = false;
  }
  ok = ok && !pages.empty() && CopyFaxFile(pages.front(), target);
  for (size_t i = 1; ok && i < pages.size(); ++i) ok = AppendFaxFile(target, pages[i]) == 0;
  // The page files go whatever happened, so that none is left behind.
  for (const std::string& page : pages) fs::remove(page, ec);
  if (!ok) fs::remove(target, ec);
  return ok && fs::exists(target, ec);
}

TPreparedFax PrepareFaxFile(const TXbTable& row) {
  TPreparedFax result;
  std::error_code ec;
  std::string body, cover;
  const std::string doc = row.AsString("FAXDOC");
  if (!doc.empty() && fs::exists(SendFolder() / doc, ec)) {
    body = MakeUniqueTempFaxName("FAX").string();
    if (body.empty() || !NormaliseFaxFile((SendFolder() / doc).string(), body)) {
      result.error = "Error opening fax file";
      return result;
    }
  }
  const std::string coverName = row.AsString("FAXCOVER");
  if (!coverName.empty() && fs::exists(SendFolder() / coverName, ec)) {
    cover = MakeUniqueTempFaxName("FAX").string();
    if (cover.empty() || !CopyFaxFile(SendFolder() / coverName, cover)) cover.clear();
  }
  if (!body.empty() && !cover.empty()) {
    if (AppendFaxFile(cover, body) != 0) {
      fs::remove(cover, ec);
      fs::remove(body, ec);
      result.error = "Error opening fax file";
      return result;
    }
    fs::remove(body, ec);
    result.file = cover;
  } else if (!cover.empty()) {
    result.file = cover;
  } else if (!body.empty()) {
    result.file = body;
  } else {
    result.error = "Error - No fax file to send";
  }
  return result;
}

QString BuildHeader(const QString& name, const QString& stationID) {
  QString header = "Sent";
  if (!(name + stationID).trimmed().isEmpty()) header += " by";
  if (!name.isEmpty()) header += ": " + name + "    ";
  if (!stationID.isEmpty()) header += "         $I          ";
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale = QLocale::system();
  header += "           " + locale.toString(now.date(), QLocale::ShortFormat) + "    " +
            locale.toString(now.time(), QLocale::ShortFormat);
  header += "              Page $P of $N";
  return header;
}

int RateToIndex(int rate) {
  switch (rate) {
    case 2400: return 0;
    case 4800: return 1;
    case 7200: return 2;
    case 9600: return 3;
    case 12000: return 4;
    case 14400: return 5;
    default: return 3;
  }
}

int IndexToRate(int index) {
  static const int rates[] = {2400, 4800, 7200, 9600, 12000, 14400};
  return index >= 0 && index < 6 ? rates[index] : 9600;
}

}  // namespace qv
