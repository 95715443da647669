// Image readers of the converter: TIFF, PCX, DCX and BMP files, bitmaps and
// caller-supplied lines.
#include "faxdoc/imagereaders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "faxdoc/faxerrors.h"

namespace qv {
namespace {

constexpr size_t kImageBlock = 8192;

int OpenRegular(const std::string& name, int& fd, uint64_t& size) {
  fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    ::close(fd);
    fd = -1;
    return -err;
  }
  size = uint64_t(st.st_size);
  return 0;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads up to n bytes at offset; the count read or a negative errno.
ssize_t ReadAt(int fd, uint64_t offset, void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, static_cast<uint8_t*>(buf) + done, n - done, off_t(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return ssize_t(done);
}

// Exactly n bytes at offset, else -ecDeviceRead.
int ReadExactAt(int fd, uint64_t offset, void* buf, size_t n) {
  const ssize_t r = ReadAt(fd, offset, buf, n);
  if (r < 0) return int(r);
  return size_t(r) == n ? 0 : -ecDeviceRead;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Puts `count` bytes of an image row into the raster line at the state's
// centring offset (what does not fit is dropped).
size_t PlaceRow(const TFaxConverterState& state, const uint8_t* row, size_t count, TRasterLine& line) {
  const size_t at = std::min<size_t>(state.CenterOffset, line.size());
  const size_t n = std::min(count, line.size() - at);
  std::copy(row, row + n, line.begin() + at);
  return at + n;
}

// Clears the bits past `width` pixels in a row of (width + 7) / 8 bytes.
void ClearTail(uint8_t* row, size_t bytes, uint32_t width) {
  const size_t used = (size_t(width) + 7) / 8;
  if (used == 0 || used > bytes) return;
  if (width % 8) row[used - 1] &= uint8_t(0xFF00 >> (width % 8));
  std::fill(row + used, row + bytes, 0);
}

}  // namespace

// ---- TIFF ----

TFaxTiffReader::~TFaxTiffReader() { CloseFd(fd_); }

int TFaxTiffReader::OpenInput(TFaxConverterState& state, const std::string& name) {
  CloseFd(fd_);
  if (int rc = OpenRegular(name, fd_, fileSize_); rc < 0) return rc;
  uint8_t head[8];
  const ssize_t got = ReadAt(fd_, 0, head, sizeof head);
  if (got < 0) return int(got);
  if (got < 2 || !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
    return -ecUnsupportedGraphics;
  if (got < 8) return -ecDeviceRead;
  bigEndian_ = head[0] == 'M';
  auto u16 = [this](const uint8_t* p) { return bigEndian_ ? Be16(p) : Le16(p); };
  auto u32 = [this](const uint8_t* p) { return bigEndian_ ? Be32(p) : Le32(p); };

  const uint32_t ifd = u32(head + 4);
  uint8_t countBytes[2];
  if (int rc = ReadExactAt(fd_, ifd, countBytes, 2); rc < 0) return rc;
  const uint16_t entries = u16(countBytes);
  std::vector<uint8_t> dir(size_t(entries) * 12);
  if (int rc = ReadExactAt(fd_, uint64_t(ifd) + 2, dir.data(), dir.size()); rc < 0) return rc;

  bool haveWidth = false, haveLength = false, haveOffsets = false;
  uint32_t width = 0, length = 0, rowsPerStrip = 0, photometric = 0;
  uint32_t offsetsValue = 0, offsetsCount = 0;
  uint16_t offsetsType = 4;
  bool packBits = false;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = dir.data() + i * 12;
    const uint16_t tag = u16(e);
    const uint16_t type = u16(e + 2);
    const uint32_t count = u32(e + 4);
    // A SHORT value sits in the first two bytes of the value field.
    const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    switch (tag) {
      case 256: width = value; haveWidth = true; break;
      case 257: length = value; haveLength = true; break;
      case 258:
        if (value != 1) return -ecUnsupportedGraphics;
        break;
      case 259:
        if (value != 1 && value != 32773) return -ecUnsupportedGraphics;
        packBits = value == 32773;
        break;
      case 262: photometric = value; break;
      case 273:
        offsetsValue = value;
        offsetsCount = count;
        offsetsType = type;
        haveOffsets = true;
        break;
      case 278: rowsPerStrip = value; break;
      default: break;
    }
  }
  if (!haveWidth || !haveLength || !haveOffsets || width == 0 || offsetsCount == 0)
    return -ecUnsupportedGraphics;
  if (length > kMaxImageRows) return -ecUnsupportedGraphics;

  // Strip offsets: one in the entry itself, more in a table (held in the
  // value field when it fits in four bytes).
  stripOffsets_.clear();
  if (offsetsCount == 1) {
    stripOffsets_.push_back(offsetsValue);
  } else {
    const size_t size = offsetsType == 3 ? 2 : 4;
    if (uint64_t(offsetsCount) * size > fileSize_) return -ecDeviceRead;
    std::vector<uint8_t> table(size_t(offsetsCount) * size);
    const uint8_t* entry = nullptr;
    for (size_t i = 0; i < entries; ++i)
      if (u16(dir.data() + i * 12) == 273) entry = dir.data() + i * 12;
    if (table.size() <= 4) {
      std::copy(entry + 8, entry + 8 + table.size(), table.begin());
    } else if (int rc = ReadExactAt(fd_, u32(entry + 8), table.data(), table.size()); rc < 0) {
      return rc;
    }
    stripOffsets_.reserve(offsetsCount);
    for (size_t i = 0; i < offsetsCount; ++i)
      stripOffsets_.push_back(size == 2 ? u16(table.data() + 2 * i) : u32(table.data() + 4 * i));
  }

  width_ = width;
  rows_ = length;
  rowsPerStrip_ = rowsPerStrip == 0 ? length : rowsPerStrip;
  packBits_ = packBits;
  invert_ = photometric != 0;
  strip_ = 0;
  rowsDone_ = 0;
  rowsLeftInStrip_ = 0;
  block_.clear();
  blockPos_ = 0;
  state.SetImageScaling(width);
  state.BytesTotal = (uint64_t(width) + 7) / 8 * length;
  state.BytesRead = 0;
  return 0;
}

void TFaxTiffReader::CloseInput(TFaxConverterState&) { CloseFd(fd_); }

int TFaxTiffReader::ReadByte(uint8_t& b) {
  if (blockPos_ >= block_.size()) {
    block_.resize(kImageBlock);
    const ssize_t r = ReadAt(fd_, filePos_, block_.data(), kImageBlock);
    if (r < 0) return int(r);
    if (r == 0) return -ecDeviceRead;
    block_.resize(size_t(r));
    filePos_ += uint64_t(r);
    blockPos_ = 0;
  }
  b = block_[blockPos_++];
  return 0;
}

int TFaxTiffReader::ReadRow(TFaxConverterState& state, TRasterLine& line, size_t& length) {
  const uint64_t rowBytes = (uint64_t(width_) + 7) / 8;
  const size_t keep = size_t(std::min<uint64_t>(rowBytes, kRasterLineSize));
  std::array<uint8_t, kRasterLineSize> row{};
  uint64_t done = 0;
  if (!packBits_) {
    // Read the kept part through the buffer, skip the rest.
    for (; done < keep; ++done)
      if (int rc = ReadByte(row[done]); rc < 0) return rc;
    if (rowBytes > keep) {
      const uint64_t skip = rowBytes - keep;
      const uint64_t inBuffer = block_.size() - blockPos_;
      if (skip <= inBuffer) {
        blockPos_ += size_t(skip);
      } else {
        filePos_ += skip - inBuffer;
        block_.clear();
        blockPos_ = 0;
        if (filePos_ > fileSize_) return -ecDeviceRead;
      }
    }
  } else {
    // TIFF PackBits: n in 0..127 copies n + 1 bytes, -1..-127 repeats the
    // next byte 1 - n times, -128 is a no-op.  A run that goes past the
    // row's end is cut there.
    while (done < rowBytes) {
      uint8_t h;
      if (int rc = ReadByte(h); rc < 0) return rc;
      const int8_t n = int8_t(h);
      if (n >= 0) {
        for (int k = 0; k <= n; ++k) {
          uint8_t b;
          if (int rc = ReadByte(b); rc < 0) return rc;
          if (done < rowBytes) {
            if (done < keep) row[done] = b;
            ++done;
          }
        }
      } else if (n != -128) {
        uint8_t b;
        if (int rc = ReadByte(b); rc < 0) return rc;
        const uint64_t count = std::min<uint64_t>(uint64_t(1 - n), rowBytes - done);
        for (uint64_t k = 0; k < count; ++k, ++done)
          if (done < keep) row[done] = b;
      }
    }
  }
  if (invert_) {
    for (size_t i = 0; i < keep; ++i) row[i] = uint8_t(~row[i]);
    if (keep == rowBytes) ClearTail(row.data(), keep, width_);
  }
  state.BytesRead += rowBytes;
  length = PlaceRow(state, row.data(), keep, line);
  return 0;
}

int TFaxTiffReader::ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length,
                                   bool& endOfPage, bool& morePages) {
  length = 0;
  morePages = false;
  endOfPage = rowsDone_ >= rows_;
  if (endOfPage) return 0;
  if (rowsLeftInStrip_ == 0) {
    if (strip_ >= stripOffsets_.size()) return -ecDeviceRead;  // rows left but no strip holds them
    filePos_ = stripOffsets_[strip_];
    if (filePos_ >= fileSize_) return -ecDeviceRead;
    block_.clear();
    blockPos_ = 0;
    rowsLeftInStrip_ = std::min(rowsPerStrip_, rows_ - rowsDone_);
    ++strip_;
  }
  if (int rc = ReadRow(state, line, length); rc < 0) return rc;
  --rowsLeftInStrip_;
  ++rowsDone_;
  return 0;
}

// ---- PCX ----

int TPcxImage::Open(int fd, uint64_t start, uint64_t size, TFaxConverterState& state) {
  uint8_t h[128];
  if (size < sizeof h) return -ecUnsupportedGraphics;
  if (int rc = ReadExactAt(fd, start, h, sizeof h); rc < 0) return rc == -ecDeviceRead ? -ecUnsupportedGraphics : rc;
  const int xMin = Le16(h + 4);
  const int xMax = Le16(h + 8);
  const uint32_t bytesPerLine = Le16(h + 66);
  // One plane of one bit only: four planes of one bit are a colour image.
  const uint8_t planes = h[65];
  if (h[0] != 10 || h[2] != 1 || h[3] != 1 || xMax < xMin || uint32_t(xMax - xMin) > state.PageWidth ||
      planes > 1 || bytesPerLine == 0 || bytesPerLine > kRasterLineSize)
    return -ecUnsupportedGraphics;
  fd_ = fd;
  pos_ = start + sizeof h;
  left_ = size - sizeof h;
  block_.clear();
  blockPos_ = 0;
  width_ = uint32_t(xMax - xMin + 1);
  bytesPerLine_ = bytesPerLine;
  rowsDone_ = 0;
  runLeft_ = 0;
  row_.assign(bytesPerLine_, 0);
  state.SetImageScaling(width_);
  return 0;
}

int TPcxImage::NextByte(uint8_t& b, bool& end) {
  end = false;
  if (blockPos_ >= block_.size()) {
    if (left_ == 0) {
      end = true;
      return 0;
    }
    const size_t want = size_t(std::min<uint64_t>(left_, kImageBlock));
    block_.resize(want);
    const ssize_t r = ReadAt(fd_, pos_, block_.data(), want);
    if (r < 0) return int(r);
    if (r == 0) {
      left_ = 0;
      end = true;
      return 0;
    }
    block_.resize(size_t(r));
    pos_ += uint64_t(r);
    left_ -= uint64_t(r);
    blockPos_ = 0;
  }
  b = block_[blockPos_++];
  return 0;
}

int TPcxImage::ReadRow(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& done) {
  done = false;
  length = 0;
  if (rowsDone_ >= kMaxImageRows) {
    done = true;
    return 0;
  }
  // Run-length data: a byte of 0xC0 or more counts (low six bits) the byte
  // after it; a run may go on into the next row.
  for (uint32_t i = 0; i < bytesPerLine_;) {
    if (runLeft_ == 0) {
      uint8_t b;
      bool end;
      if (int rc = NextByte(b, end); rc < 0) return rc;
      if (end) {
        done = true;
        return 0;
      }
      if (b >= 0xC0) {
        runLeft_ = b & 0x3F;
        if (int rc = NextByte(runByte_, end); rc < 0) return rc;
        if (end) {
          done = true;
          return 0;
        }
        state.BytesRead += 1;
      } else {
        runByte_ = b;
        runLeft_ = 1;
      }
      state.BytesRead += 1;
      continue;
    }
    const uint32_t n = std::min(runLeft_, bytesPerLine_ - i);
    std::fill_n(row_.begin() + i, n, uint8_t(~runByte_));  // PCX stores white as 1
    runLeft_ -= n;
    i += n;
  }
  ClearTail(row_.data(), row_.size(), width_);
  ++rowsDone_;
  length = PlaceRow(state, row_.data(), row_.size(), line);
  return 0;
}

TFaxPcxReader::~TFaxPcxReader() { CloseFd(fd_); }

int TFaxPcxReader::OpenInput(TFaxConverterState& state, const std::string& name) {
  CloseFd(fd_);
  uint64_t size = 0;
  if (int rc = OpenRegular(name, fd_, size); rc < 0) return rc;
  state.BytesTotal = size;
  state.BytesRead = 0;
  return image_.Open(fd_, 0, size, state);
}

int TFaxPcxReader::ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& endOfPage,
                                  bool& morePages) {
  morePages = false;
  return image_.ReadRow(state, line, length, endOfPage);
}

void TFaxPcxReader::CloseInput(TFaxConverterState&) { CloseFd(fd_); }

// ---- DCX ----

TFaxDcxReader::~TFaxDcxReader() { CloseFd(fd_); }

int TFaxDcxReader::OpenInput(TFaxConverterState& state, const std::string& name) {
  CloseFd(fd_);
  if (int rc = OpenRegular(name, fd_, fileSize_); rc < 0) return rc;
  std::vector<uint8_t> head(4 + 4 * (kMaxPages + 1));
  const ssize_t got = ReadAt(fd_, 0, head.data(), head.size());
  if (got < 0) return int(got);
  if (got < 4 || Le32(head.data()) != kSignature) return -ecUnsupportedGraphics;
  offsets_.clear();
  for (size_t i = 0; i < kMaxPages && size_t(got) >= 8 + 4 * i; ++i) {
    const uint32_t off = Le32(head.data() + 4 + 4 * i);
    if (off == 0) break;
    if (off >= fileSize_) return -ecUnsupportedGraphics;
    offsets_.push_back(off);
  }
  if (offsets_.empty()) return -ecUnsupportedGraphics;
  // A page runs up to the next page's start (in file order) or the end.
  std::vector<uint32_t> sorted = offsets_;
  std::sort(sorted.begin(), sorted.end());
  sizes_.clear();
  for (const uint32_t off : offsets_) {
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), off);
    sizes_.push_back((next == sorted.end() ? fileSize_ : *next) - off);
  }
  state.BytesTotal = fileSize_;
  state.BytesRead = 0;
  page_ = 0;
  return OpenPage(state);
}

int TFaxDcxReader::OpenPage(TFaxConverterState& state) {
  pageOpen_ = true;
  return image_.Open(fd_, offsets_[page_], sizes_[page_], state);
}

int TFaxDcxReader::ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& endOfPage,
                                  bool& morePages) {
  morePages = false;
  if (!pageOpen_)
    if (int rc = OpenPage(state); rc < 0) return rc;
  if (int rc = image_.ReadRow(state, line, length, endOfPage); rc < 0) return rc;
  if (endOfPage) {
    ++page_;
    pageOpen_ = false;
    morePages = page_ < offsets_.size();
  }
  return 0;
}

void TFaxDcxReader::CloseInput(TFaxConverterState&) { CloseFd(fd_); }

// ---- bitmaps ----

uint8_t DitherThreshold(uint32_t a, uint32_t b) {
  uint32_t t = 0;
  for (int k = 0; k < 4; ++k) {
    const uint32_t ak = (a >> k) & 1;
    const uint32_t bk = (b >> k) & 1;
    t = ((ak ^ bk) << 1) | (t << 1) | bk;
  }
  return uint8_t(t);
}

namespace {

struct TDitherTable {
  uint16_t Limit[32][32];  // 10 * threshold, by y then x
  TDitherTable() {
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) Limit[y][x] = uint16_t(10 * DitherThreshold(x, y));
  }
};

const TDitherTable& Dither() {
  static const TDitherTable table;
  return table;
}

}  // namespace

int TFaxBitmapReader::OpenInput(TFaxConverterState& state, const std::string& name) {
  if (!given_) {
    if (int rc = ReadBmpFile(name, bitmap_); rc < 0) return rc;
  }
  if (!bitmap_.Valid()) return -ecBadArgument;
  row_ = 0;
  state.SetImageScaling(bitmap_.Width);
  state.BytesTotal = uint64_t(bitmap_.Stride()) * bitmap_.Height;
  state.BytesRead = 0;
  return 0;
}

int TFaxBitmapReader::ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length,
                                     bool& endOfPage, bool& morePages) {
  morePages = false;
  length = 0;
  endOfPage = row_ >= bitmap_.Height;
  if (endOfPage) return 0;
  const size_t stride = bitmap_.Stride();
  const uint8_t* src = bitmap_.Bits.data() + size_t(row_) * stride;
  if (bitmap_.Monochrome) {
    // Bits after the last pixel are white, whatever the bitmap holds there.
    const size_t end = PlaceRow(state, src, stride, line);
    const size_t at = std::min<size_t>(state.CenterOffset, line.size());
    ClearTail(line.data() + at, end - at, bitmap_.Width);
  } else {
    const uint16_t* limit = Dither().Limit[row_ % 32];
    const size_t at = std::min<size_t>(state.CenterOffset, line.size());
    const size_t pixels = std::min<size_t>(bitmap_.Width, (line.size() - at) * 8);
    uint8_t* dst = line.data() + at;
    for (size_t x = 0; x < pixels; ++x) {
      const uint32_t sum = uint32_t(src[3 * x]) + src[3 * x + 1] + src[3 * x + 2];
      if (sum < limit[x % 32]) dst[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    if ((state.Options & coYield) && state.Yield)
      if (int rc = state.Yield(); rc < 0) return rc;
  }
  state.BytesRead += stride;
  ++row_;
  length = state.PageWidth / 8;
  return 0;
}

void TFaxBitmapReader::CloseInput(TFaxConverterState&) {
  if (!given_) bitmap_ = TFaxBitmap();
}

// ---- BMP files ----

namespace {

// BMP compression values.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3;

// Expands BI_RLE8 (bpp 8) or BI_RLE4 (bpp 4) data into uncompressed rows of
// `stride` bytes in file order.  Runs and literal groups that reach past a
// row are cut at its end, moves past the image end the data; pixels the
// data never reaches keep index 0.  Data that stops without its
// end-of-bitmap mark gives what it has drawn.
void ExpandBmpRle(std::span<const uint8_t> data, uint32_t bpp, uint32_t width, uint32_t height, uint64_t stride,
                  std::vector<uint8_t>& pixels) {
  uint64_t x = 0, y = 0;
  auto put = [&](uint8_t index) {
    if (x < width && y < height) {
      uint8_t& b = pixels[size_t(y * stride + (bpp == 8 ? x : x / 2))];
      if (bpp == 8) b = index;
      else b = (x % 2) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
    }
    ++x;
  };
  size_t i = 0;
  while (i + 1 < data.size() && y < height) {
    const uint8_t count = data[i], value = data[i + 1];
    i += 2;
    if (count > 0) {
      // Encoded run; in RLE4 its two nibbles alternate.
      for (uint32_t k = 0; k < count && x < width; ++k)
        put(bpp == 8 ? value : ((k % 2) ? (value & 0x0F) : (value >> 4)));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // move right and up
      if (i + 1 >= data.size()) break;
      x += data[i];
      y += data[i + 1];
      i += 2;
    } else {  // `value` literal pixels, padded to a 16-bit boundary
      const size_t bytes = bpp == 8 ? value : (size_t(value) + 1) / 2;
      if (i + bytes > data.size()) break;
      for (uint32_t k = 0; k < value; ++k)
        put(bpp == 8 ? data[i + k] : ((k % 2) ? (data[i + k / 2] & 0x0F) : (data[i + k / 2] >> 4)));
      i += (bytes + 1) & ~size_t(1);
    }
  }
}

}  // namespace

int ReadBmpFile(const std::string& name, TFaxBitmap& bitmap) {
  int fd = -1;
  uint64_t fileSize = 0;
  if (int rc = OpenRegular(name, fd, fileSize); rc < 0) return rc;
  struct TCloser {
    int& fd;
    ~TCloser() { CloseFd(fd); }
  } closer{fd};

  uint8_t h[14 + 124] = {};
  const ssize_t got = ReadAt(fd, 0, h, sizeof h);
  if (got < 0) return int(got);
  if (got < 14 + 12 || h[0] != 'B' || h[1] != 'M') return -ecUnsupportedGraphics;
  const uint32_t dataOffset = Le32(h + 10);
  const uint32_t infoSize = Le32(h + 14);
  const uint8_t* info = h + 14;
  int64_t width, height;
  uint32_t bpp, compression = 0, colours = 0;
  size_t paletteEntry = 4;
  uint32_t masks[3] = {0, 0, 0};
  if (infoSize == 12) {
    width = Le16(info + 4);
    height = Le16(info + 6);
    bpp = Le16(info + 10);
    paletteEntry = 3;
  } else if (infoSize >= 40 && infoSize <= 124 && got >= int64_t(14 + infoSize)) {
    width = int32_t(Le32(info + 4));
    height = int32_t(Le32(info + 8));
    bpp = Le16(info + 14);
    compression = Le32(info + 16);
    colours = Le32(info + 32);
    if (compression == 3) {
      if (infoSize >= 52) {
        for (int i = 0; i < 3; ++i) masks[i] = Le32(info + 40 + 4 * i);
      } else {
        uint8_t m[12];
        if (int rc = ReadExactAt(fd, 14 + uint64_t(infoSize), m, sizeof m); rc < 0)
          return -ecUnsupportedGraphics;
        for (int i = 0; i < 3; ++i) masks[i] = Le32(m + 4 * i);
      }
    }
  } else {
    return -ecUnsupportedGraphics;
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  const bool paletted = bpp == 1 || bpp == 4 || bpp == 8;
  if (width <= 0 || height <= 0 || width > 65535 || height > kMaxImageRows) return -ecUnsupportedGraphics;
  if (!(paletted || bpp == 16 || bpp == 24 || bpp == 32)) return -ecUnsupportedGraphics;
  const bool rle = (compression == kBiRle8 && bpp == 8) || (compression == kBiRle4 && bpp == 4);
  if (!(compression == kBiRgb || rle || (compression == kBiBitFields && (bpp == 16 || bpp == 32))))
    return -ecUnsupportedGraphics;
  if (rle && topDown) return -ecUnsupportedGraphics;  // run-length images are stored bottom-up only
  if (compression == kBiRgb && bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (compression == kBiRgb && bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (uint64_t(width) * uint64_t(height) > kMaxBitmapPixels) return -ecOutOfMemory;

  const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
  if (dataOffset > fileSize || (!rle && stride * uint64_t(height) > fileSize - dataOffset))
    return -ecUnsupportedGraphics;

  // Palette: after the header (and the masks of a 40-byte header).
  std::vector<std::array<uint8_t, 3>> palette;
  if (paletted) {
    const uint32_t maxColours = 1u << bpp;
    const uint32_t n = (colours == 0 || colours > maxColours) ? maxColours : colours;
    const uint64_t at = 14 + uint64_t(infoSize);
    std::vector<uint8_t> raw(n * paletteEntry);
    const ssize_t r = ReadAt(fd, at, raw.data(), raw.size());
    if (r < 0) return int(r);
    palette.assign(maxColours, {0, 0, 0});
    for (size_t i = 0; i < n && (i + 1) * paletteEntry <= size_t(r); ++i)
      palette[i] = {raw[i * paletteEntry + 2], raw[i * paletteEntry + 1], raw[i * paletteEntry]};
  }

  TFaxBitmap out;
  out.Width = uint32_t(width);
  out.Height = uint32_t(height);
  out.Monochrome = bpp == 1;
  out.Bits.assign(out.Stride() * out.Height, 0);
  // The pixel data in one read (its size was checked against the file);
  // run-length data is expanded into the same uncompressed rows.
  std::vector<uint8_t> pixels(static_cast<size_t>(stride * uint64_t(height)));
  if (rle) {
    // Two bytes a pixel (runs of one) plus the line ends is the most any
    // coding of the image needs; a longer file holds nothing more to draw.
    const uint64_t most = 2 * uint64_t(width) * uint64_t(height) + 2 * uint64_t(height) + 2;
    std::vector<uint8_t> packed(static_cast<size_t>(std::min<uint64_t>(fileSize - dataOffset, most)));
    if (int rc = ReadExactAt(fd, dataOffset, packed.data(), packed.size()); rc < 0) return rc;
    ExpandBmpRle(packed, bpp, out.Width, out.Height, stride, pixels);
  } else if (int rc = ReadExactAt(fd, dataOffset, pixels.data(), pixels.size()); rc < 0) {
    return rc;
  }
  const bool dark0 = bpp == 1 && palette[0][0] + palette[0][1] + palette[0][2] < 384;
  const bool dark1 = bpp == 1 && palette[1][0] + palette[1][1] + palette[1][2] < 384;
  // Bit-field components scaled to 0..255.
  auto component = [](uint32_t pixel, uint32_t mask) -> uint8_t {
    if (mask == 0) return 0;
    const int shift = __builtin_ctz(mask);
    const uint32_t max = mask >> shift;
    return uint8_t(((pixel & mask) >> shift) * 255 / max);
  };
  for (uint32_t y = 0; y < out.Height; ++y) {
    const uint32_t fileRow = topDown ? y : out.Height - 1 - y;
    const uint8_t* src = pixels.data() + stride * fileRow;
    uint8_t* dst = out.Bits.data() + size_t(y) * out.Stride();
    if (out.Monochrome) {
      // Each bit picks palette entry 0 or 1: black where that entry is dark.
      for (size_t i = 0; i < out.Stride(); ++i)
        dst[i] = uint8_t((dark1 ? src[i] : 0) | (dark0 ? uint8_t(~src[i]) : 0));
      if (out.Width % 8) dst[out.Stride() - 1] &= uint8_t(0xFF00 >> (out.Width % 8));
      continue;
    }
    for (uint32_t x = 0; x < out.Width; ++x) {
      std::array<uint8_t, 3> rgb;
      if (paletted) {
        const uint32_t bit = x * bpp;
        const uint32_t index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        rgb = palette[index];
      } else if (bpp == 24) {
        rgb = {src[3 * x + 2], src[3 * x + 1], src[3 * x]};
      } else {
        const uint32_t pixel = bpp == 16 ? Le16(&src[2 * x]) : Le32(&src[4 * x]);
        rgb = {component(pixel, masks[0]), component(pixel, masks[1]), component(pixel, masks[2])};
      }
      std::copy(rgb.begin(), rgb.end(), dst + 3 * size_t(x));
    }
  }
  bitmap = std::move(out);
  return 0;
}

// ---- user input ----

int TFaxUserReader::OpenInput(TFaxConverterState& state, const std::string& name) {
  state.BytesTotal = 0;
  state.BytesRead = 0;
  state.Doubling = state.Halving = false;
  state.CenterOffset = 0;
  if (input_.Open) input_.Open(name);
  return 0;
}

int TFaxUserReader::ReadRasterLine(TFaxConverterState&, TRasterLine& line, size_t& length, bool& endOfPage,
                                   bool& morePages) {
  if (!input_.ReadLine) {
    length = 0;
    endOfPage = true;
    morePages = false;
    return 0;
  }
  int len = 0;
  endOfPage = false;
  morePages = false;
  input_.ReadLine(line.data(), len, endOfPage, morePages);
  length = size_t(std::clamp(len, 0, int(line.size())));
  return 0;
}

void TFaxUserReader::CloseInput(TFaxConverterState&) {
  if (input_.Close) input_.Close();
}

}  // namespace qv
