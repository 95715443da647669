// Fax unpacker: APF page -> decoder and row stage (pagedecode.h) -> image
// store -> trimmed, scaled page image -> bitmap or BMP / PCX / DCX file.
#include "faxdoc/unpacker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "faxdoc/faxerrors.h"
#include "platform/outputfile.h"
#include "faxdoc/pagedecode.h"

namespace qv {

namespace {

// The decoded rows of one page, row length 216 or 256 bytes, grown 1024
// rows at a time, with the widest used length (last inked byte + 1).
class TImageStore {
 public:
  explicit TImageStore(size_t rowBytes) : rowBytes_(rowBytes) {}

  int Put(std::span<const uint8_t> line) {
    if (rows_ == capacity_) {
      if (capacity_ >= kMaxStoreRows) return -ecOutOfMemory;
      try {
        data_.resize((capacity_ + kStoreRowStep) * rowBytes_, 0);
      } catch (const std::bad_alloc&) {
        return -ecOutOfMemory;
      }
      capacity_ += kStoreRowStep;
    }
    uint8_t* row = data_.data() + rows_ * rowBytes_;
    const size_t n = std::min(line.size(), rowBytes_);
    std::memcpy(row, line.data(), n);
    for (size_t i = n; i > widest_; --i) {
      if (row[i - 1] != 0) {
        widest_ = i;
        break;
      }
    }
    ++rows_;
    return 0;
  }

  // The rows cut to the widest used length, rounded up to even bytes.
  TFaxPageImage Image(bool highRes) const {
    const size_t bytes = std::min(rowBytes_, (std::max<size_t>(widest_, 1) + 1) & ~size_t(1));
    TFaxPageImage image(uint32_t(bytes * 8), uint32_t(rows_));
    for (size_t y = 0; y < rows_; ++y) std::memcpy(image.Row(uint32_t(y)), data_.data() + y * rowBytes_, bytes);
    image.HighRes = highRes;
    return image;
  }

 private:
  size_t rowBytes_;
  size_t rows_ = 0;
  size_t capacity_ = 0;
  size_t widest_ = 0;
  std::vector<uint8_t> data_;
};

// Decodes page n of an open reader with the settings and hooks, handing
// every output row to `row` (which may fail with a negative code).
int DecodeRows(TApfReader& reader, uint32_t n, const TUnpackSettings& settings, const TUnpackHooks& hooks,
               const std::function<int(std::span<const uint8_t>)>& row, TPageDecodeResult& result) {
  TRowOptions rows = settings.Rows;
  rows.Invert = false;
  int rowError = 0;
  uint32_t rowsOut = 0, yieldedAt = 0;
  const int rc = DecodeApfPage(
      reader, n, rows,
      [&](std::span<const uint8_t> line) {
        if (rowError == 0) rowError = row(line);
        ++rowsOut;
      },
      &result,
      [&](uint64_t bytesRead, uint64_t dataLength) {
        if (rowError != 0) return false;
        if (hooks.Status) hooks.Status(bytesRead, dataLength);
        if (settings.Yield && hooks.Yield && rowsOut / 16 != yieldedAt / 16) {
          yieldedAt = rowsOut;
          hooks.Yield();
        }
        return !(hooks.Aborted && hooks.Aborted());
      });
  if (rowError != 0) return rowError;
  // The count words of line records are not handed on as data: report the
  // whole page as read once it has been.
  if (rc == 0 && hooks.Status && !(hooks.Aborted && hooks.Aborted()))
    hooks.Status(result.Page.DataLength, result.Page.DataLength);
  return rc;
}

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

}  // namespace

int UnpackPageImage(const std::string& fileName, uint32_t n, const TUnpackSettings& settings,
                    TFaxPageImage& image, const TUnpackHooks& hooks, TFaxPageHeader* pageHeader) {
  if (const int rc = CheckRowOptions(settings.Rows); rc != 0) return rc;
  TApfReader reader;
  if (const int rc = reader.Open(fileName); rc != 0) return rc;
  TFaxPageHeader page;
  if (const int rc = reader.FindPage(n, page); rc != 0) return rc;
  if (pageHeader) *pageHeader = page;
  TImageStore store(page.Width() / 8);
  TPageDecodeResult result;
  const int rc = DecodeRows(
      reader, n, settings, hooks, [&store](std::span<const uint8_t> line) { return store.Put(line); }, result);
  reader.Close();
  if (rc != 0) return rc;
  const TFaxPageImage trimmed = store.Image(page.HighRes());
  if (settings.HorizMult == settings.HorizDiv && settings.VertMult == settings.VertDiv) {
    image = trimmed;
    return 0;
  }
  return ScaleFaxImage(trimmed, settings.HorizMult, settings.HorizDiv, settings.VertMult, settings.VertDiv, image);
}

int ScaleFaxImage(const TFaxPageImage& in, uint32_t multH, uint32_t divH, uint32_t multV, uint32_t divV,
                  TFaxPageImage& out) {
  multH = std::max(multH, 1u);
  divH = std::max(divH, 1u);
  multV = std::max(multV, 1u);
  divV = std::max(divV, 1u);
  const uint64_t w = uint64_t(in.Width()) * multH / divH;
  const uint64_t h = uint64_t(in.Height()) * multV / divV;
  if ((w == 0 && in.Width() != 0) || (h == 0 && in.Height() != 0) || w > kMaxBitmapSide || h > kMaxBitmapSide ||
      (w + 7) / 8 * h > kMaxBitmapBytes)
    return -ecCreateBitmap;
  TFaxPageImage result{uint32_t(w), uint32_t(h)};
  result.HighRes = in.HighRes;
  if (w == 0 || h == 0) {
    out = std::move(result);
    return 0;
  }
  // Source columns [x0[x], x0[x + 1]) make destination column x (at least one).
  std::vector<uint32_t> x0(w + 1);
  for (uint64_t x = 0; x <= w; ++x) x0[x] = uint32_t(x * in.Width() / w);
  std::vector<uint8_t> acc(in.Stride());
  for (uint64_t y = 0; y < h; ++y) {
    const uint32_t sy0 = uint32_t(y * in.Height() / h);
    const uint32_t sy1 = std::max(sy0 + 1, uint32_t((y + 1) * in.Height() / h));
    std::copy_n(in.Row(sy0), in.Stride(), acc.begin());
    for (uint32_t sy = sy0 + 1; sy < sy1; ++sy) {
      const uint8_t* r = in.Row(sy);
      for (size_t i = 0; i < acc.size(); ++i) acc[i] |= r[i];
    }
    uint8_t* dst = result.Row(uint32_t(y));
    for (uint64_t x = 0; x < w; ++x) {
      const uint32_t s1 = std::max(x0[x] + 1, x0[x + 1]);
      bool black = false;
      for (uint32_t sx = x0[x]; sx < s1 && !black; ++sx) black = (acc[sx >> 3] >> (7 - (sx & 7))) & 1;
      if (black) dst[x >> 3] |= uint8_t(0x80u >> (x & 7));
    }
  }
  out = std::move(result);
  return 0;
}

std::vector<uint8_t> EncodePcx(const TFaxPageImage& image) {
  const size_t rowBytes = (std::max<size_t>(image.Stride(), 1) + 1) & ~size_t(1);
  const uint32_t rows = std::max(image.Height(), 1u);
  std::vector<uint8_t> out(128, 0);
  out[0] = 10;  // PCX
  out[1] = 2;   // version
  out[2] = 1;   // run-length coded
  out[3] = 1;   // bits per pixel
  Put16(out, 8, uint32_t(rowBytes * 8 - 1));
  Put16(out, 10, rows - 1);
  out[65] = 1;  // planes
  Put16(out, 66, uint32_t(rowBytes));
  std::vector<uint8_t> row(rowBytes);
  for (uint32_t y = 0; y < rows; ++y) {
    // PCX stores 1 for white.
    std::fill(row.begin(), row.end(), 0xFF);
    if (y < image.Height())
      for (size_t i = 0; i < image.Stride(); ++i) row[i] = uint8_t(~image.Row(y)[i]);
    for (size_t i = 0; i < rowBytes;) {
      size_t run = 1;
      while (i + run < rowBytes && run < 63 && row[i + run] == row[i]) ++run;
      if (run > 1 || row[i] >= 0xC0) out.push_back(uint8_t(0xC0 + run));
      out.push_back(row[i]);
      i += run;
    }
  }
  return out;
}

std::vector<uint8_t> EncodeDcx(const TFaxPageImage& image) {
  constexpr size_t kDcxHeader = 4100;
  std::vector<uint8_t> out(kDcxHeader, 0);
  Put32(out, 0, 987654321u);
  Put32(out, 4, uint32_t(kDcxHeader));
  const std::vector<uint8_t> pcx = EncodePcx(image);
  out.insert(out.end(), pcx.begin(), pcx.end());
  return out;
}

int EncodeBmp(const TFaxPageImage& image, std::vector<uint8_t>& out) {
  if (image.Height() > kMaxBmpRows) return -ecBmpTooTall;
  const size_t rowBytes = std::max<size_t>(image.Stride(), 1);
  const size_t padded = (rowBytes + 3) & ~size_t(3);
  const uint32_t rows = std::max(image.Height(), 1u);
  constexpr size_t kDataOffset = 62;
  out.assign(kDataOffset, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, uint32_t(padded * rows + kDataOffset));
  Put32(out, 10, uint32_t(kDataOffset));
  Put32(out, 14, 40);  // information header size
  Put32(out, 18, uint32_t(rowBytes * 8));
  Put32(out, 22, rows);
  Put16(out, 26, 1);  // planes
  Put16(out, 28, 1);  // bits per pixel
  // Palette: entry 0 black, entry 1 white (blue, green, red, reserved).
  Put32(out, 58, 0x00FFFFFF);
  out.reserve(kDataOffset + padded * rows);
  std::vector<uint8_t> row(padded);
  for (uint32_t i = 0; i < rows; ++i) {
    std::fill(row.begin(), row.end(), 0xFF);
    if (image.Height() > 0) {
      const uint8_t* src = image.Row(image.Height() - 1 - i);
      for (size_t k = 0; k < image.Stride(); ++k) row[k] = uint8_t(~src[k]);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return 0;
}

int WriteWholeFile(const std::string& fileName, std::span<const uint8_t> bytes) {
  // Written beside the target and renamed onto it when complete, so a
  // failed write keeps whatever file had the name before.
  TOutputFile file;
  if (const int rc = file.Create(fileName); rc != 0) return rc;
  const int fd = ::open(file.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return -errno;
  size_t done = 0;
  int rc = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      rc = errno == ENOSPC ? -ecDeviceWrite : -errno;
      break;
    }
    if (w == 0) {
      rc = -ecDeviceWrite;
      break;
    }
    done += size_t(w);
  }
  if (::close(fd) != 0 && rc == 0) rc = -errno;
  if (rc == 0) rc = file.Commit();
  return rc;
}

// ---- component ----

namespace {

void Raise(int rc) {
  if (rc < 0) RaiseFaxDocError(rc);
}

// Position of the extension's dot in the last path component, or npos.
size_t ExtensionDot(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  if (dot == (slash == std::string::npos ? 0 : slash + 1)) return std::string::npos;  // ".hidden"
  return dot;
}

}  // namespace

void TQvCustomFaxUnpacker::SetOptions(TUnpackerOptions options) {
  options_ = options;
  if (running_ && (options & uoAbort)) abortRun_ = true;
}

void TQvCustomFaxUnpacker::SetInFileName(const std::string& name) {
  // File names are compared as they are: on Linux "FAX.APF" and "fax.apf"
  // are two files.
  if (name == inFileName_) return;
  inFileName_ = name;
  const size_t dot = ExtensionDot(name);
  outFileName_ = dot == std::string::npos ? name : name.substr(0, dot);
}

std::string TQvCustomFaxUnpacker::OutputName(const std::string& extension) const {
  if (outFileName_.empty()) {
    const size_t dot = ExtensionDot(inFileName_);
    return (dot == std::string::npos ? inFileName_ : inFileName_.substr(0, dot)) + "." + extension;
  }
  if (ExtensionDot(outFileName_) == std::string::npos) return outFileName_ + "." + extension;
  return outFileName_;
}

int TQvCustomFaxUnpacker::GetPageCount() const {
  TFaxFileHeader header;
  if (ReadFaxHeader(inFileName_, header) != 0) return 0;
  return header.PageCount;
}

TFaxPageHeader TQvCustomFaxUnpacker::PageOneHeader() const {
  TApfReader reader;
  Raise(reader.Open(inFileName_));
  TFaxPageHeader page;
  Raise(reader.FindPage(1, page));
  return page;
}

bool TQvCustomFaxUnpacker::PageIsHighRes() const { return PageOneHeader().PageFlags & pfHighRes; }
bool TQvCustomFaxUnpacker::PageIsWide() const { return PageOneHeader().PageFlags & pfWide; }

TUnpackSettings TQvCustomFaxUnpacker::BuildSettings() const {
  TUnpackSettings s;
  s.Yield = options_ & uoYield;
  s.Rows.DoubleHeight = autoScaleMode_ == TAutoScaleMode::asDoubleHeight;
  s.Rows.HalfWidth = autoScaleMode_ == TAutoScaleMode::asHalfWidth;
  if (whitespaceCompression_) {
    s.Rows.WhitespaceFrom = whitespaceFrom_;
    s.Rows.WhitespaceTo = whitespaceTo_;
  }
  if (scaling_) {
    s.HorizMult = horizMult_;
    s.HorizDiv = horizDiv_;
    s.VertMult = vertMult_;
    s.VertDiv = vertDiv_;
  }
  return s;
}

TUnpackHooks TQvCustomFaxUnpacker::BuildHooks(uint32_t page) {
  TUnpackHooks hooks;
  if (OnStatus)
    hooks.Status = [this, page](uint64_t done, uint64_t total) {
      OnStatus(*this, inFileName_, int(page), int64_t(done), int64_t(total));
    };
  if (OnYield) hooks.Yield = OnYield;
  hooks.Aborted = [this] { return abortRun_; };
  return hooks;
}

namespace {

// Marks the component busy for one operation; the abort request of the run
// starts from the Options property.
class TRunScope {
 public:
  TRunScope(bool& running, bool& abortRun, bool abortOption) : running_(running), abortRun_(abortRun) {
    running_ = true;
    abortRun_ = abortOption;
  }
  ~TRunScope() {
    running_ = false;
    abortRun_ = false;
  }

 private:
  bool& running_;
  bool& abortRun_;
};

}  // namespace

void TQvCustomFaxUnpacker::UnpackPage(uint32_t page) {
  const TUnpackSettings settings = BuildSettings();
  Raise(CheckRowOptions(settings.Rows));
  TRunScope scope(running_, abortRun_, options_ & uoAbort);
  TApfReader reader;
  Raise(reader.Open(inFileName_));
  Raise(reader.FindPage(page, lastPage_));
  if (OnOutputLine) OnOutputLine(*this, true, false, nullptr, 0, int(page));
  TPageDecodeResult result;
  Raise(DecodeRows(
      reader, page, settings, BuildHooks(page),
      [&](std::span<const uint8_t> line) {
        if (OnOutputLine) OnOutputLine(*this, false, false, line.data(), int(line.size()), int(page));
        return 0;
      },
      result));
  reader.Close();
  if (OnOutputLine) OnOutputLine(*this, false, true, nullptr, 0, int(page));
}

TFaxPageImage TQvCustomFaxUnpacker::UnpackPageToBitmap(uint32_t page) {
  const TUnpackSettings settings = BuildSettings();
  TRunScope scope(running_, abortRun_, options_ & uoAbort);
  TFaxPageImage image;
  Raise(UnpackPageImage(inFileName_, page, settings, image, BuildHooks(page), &lastPage_));
  return image;
}

void TQvCustomFaxUnpacker::UnpackToFile(
    uint32_t page, const std::string& extension,
    const std::function<int(const TFaxPageImage&, std::vector<uint8_t>&)>& encode) {
  const TFaxPageImage image = UnpackPageToBitmap(page);
  std::vector<uint8_t> bytes;
  Raise(encode(image, bytes));
  Raise(WriteWholeFile(OutputName(extension), bytes));
}

void TQvCustomFaxUnpacker::UnpackPageToPcx(uint32_t page) {
  UnpackToFile(page, "PCX", [](const TFaxPageImage& image, std::vector<uint8_t>& out) {
    out = EncodePcx(image);
    return 0;
  });
}

void TQvCustomFaxUnpacker::UnpackPageToDcx(uint32_t page) {
  UnpackToFile(page, "DCX", [](const TFaxPageImage& image, std::vector<uint8_t>& out) {
    out = EncodeDcx(image);
    return 0;
  });
}

void TQvCustomFaxUnpacker::UnpackPageToBmp(uint32_t page) {
  UnpackToFile(page, "BMP", [](const TFaxPageImage& image, std::vector<uint8_t>& out) {
    return EncodeBmp(image, out);
  });
}

}  // namespace qv
