// Text readers of the converter: line splitting, paging and drawing with
// the fax font or a line renderer.
#include "faxdoc/textreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "faxdoc/faxerrors.h"
#include "platform/asciicase.h"

namespace qv {

namespace {
constexpr size_t kTextBlock = 4096;
constexpr size_t kMaxTextLine = 255;
}  // namespace

// ---- TTextLineFile ----

TTextLineFile::~TTextLineFile() { Close(); }

int TTextLineFile::Open(const std::string& name, uint64_t& size) {
  Close();
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return -errno;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    Close();
    return -(err ? err : EINVAL);
  }
  size = uint64_t(st.st_size);
  block_.clear();
  pos_ = 0;
  eof_ = false;
  skipLF_ = false;
  bytesRead_ = 0;
  return 0;
}

void TTextLineFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int TTextLineFile::Fill() {
  block_.resize(kTextBlock);
  ssize_t n;
  do {
    n = ::read(fd_, block_.data(), kTextBlock);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -errno;
  block_.resize(size_t(n));
  pos_ = 0;
  bytesRead_ += uint64_t(n);
  if (n == 0) {
    eof_ = true;
  } else if (block_.back() == 0x1A) {
    block_.pop_back();  // end-of-text mark of old editors
  }
  return 0;
}

int TTextLineFile::ReadLine(std::string& line, bool& got) {
  line.clear();
  got = false;
  if (fd_ < 0) return 0;
  for (;;) {
    if (pos_ >= block_.size()) {
      if (eof_) return 0;
      if (int rc = Fill(); rc < 0) return rc;
      if (eof_) return 0;
    }
    if (skipLF_) {
      skipLF_ = false;
      if (block_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    const uint8_t* begin = block_.data() + pos_;
    const uint8_t* end = block_.data() + block_.size();
    const uint8_t* p = begin;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    const size_t room = kMaxRawLine - line.size();
    line.append(reinterpret_cast<const char*>(begin), std::min<size_t>(size_t(p - begin), room));
    got = true;
    pos_ = size_t(p - block_.data());
    if (p < end) {
      skipLF_ = *p == '\r';
      ++pos_;
      return 0;
    }
  }
}

std::string ExpandTabs(const std::string& text, uint32_t tabStop) {
  std::string out;
  out.reserve(kMaxTextLine);
  for (const char c : text) {
    if (out.size() >= kMaxTextLine) break;
    if (c == '\t') {
      do {
        out += ' ';
      } while (tabStop > 1 && out.size() % tabStop != 0 && out.size() < kMaxTextLine);
    } else {
      out += c;
    }
  }
  return out;
}

// ---- TTextLineSource ----

int TTextLineSource::Open(const std::string& name, uint64_t& size) {
  peeked_.reset();
  kept_.reset();
  const int rc = file_.Open(name, size);
  open_ = rc == 0;
  return rc;
}

void TTextLineSource::Close() {
  file_.Close();
  open_ = false;
}

int TTextLineSource::Next(uint32_t tabStop, std::string& text, bool& formFeed, bool& got) {
  got = true;
  formFeed = false;
  std::string raw;
  if (kept_) {
    raw = std::move(*kept_);
    kept_.reset();
  } else if (peeked_) {
    raw = std::move(*peeked_);
    peeked_.reset();
  } else {
    if (int rc = file_.ReadLine(raw, got); rc < 0) return rc;
    if (!got) return 0;
  }
  const size_t ff = raw.find('\f');
  if (ff != std::string::npos) {
    formFeed = true;
    if (ff + 1 < raw.size()) kept_ = raw.substr(ff + 1, kMaxTextLine);
    raw.resize(ff);
  }
  text = ExpandTabs(raw, tabStop);
  return 0;
}

int TTextLineSource::More(bool& more) {
  more = true;
  if (kept_ || peeked_) return 0;
  std::string raw;
  bool got = false;
  if (int rc = file_.ReadLine(raw, got); rc < 0) return rc;
  if (got) peeked_ = std::move(raw);
  more = got;
  return 0;
}

// ---- the fax font ----

int LoadFaxFont(TFaxFont font, bool highRes, TFaxFontData& out) {
  const std::span<const uint8_t> res = FindResource("QVFAXFONT", "FAXFONT");
  if (res.size() != 16384) return -ecFontFileNotFound;
  const bool small = font == TFaxFont::ffSmall;
  const size_t offset = small ? 0 : 4096;
  const uint32_t cellBytes = small ? 16 : 48;
  TFaxFontData f;
  f.PixelWidth = small ? 12 : 20;
  f.BytesPerRow = small ? 2 : 3;
  const uint32_t rows = small ? 8 : 16;
  const uint32_t repeat = highRes ? 2 : 1;
  f.Rows = rows * repeat;
  f.Cells.reserve(size_t(256) * f.Rows * f.BytesPerRow);
  for (size_t c = 0; c < 256; ++c) {
    const uint8_t* cell = res.data() + offset + c * cellBytes;
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t k = 0; k < repeat; ++k)
        f.Cells.insert(f.Cells.end(), cell + r * f.BytesPerRow, cell + (r + 1) * f.BytesPerRow);
  }
  out = std::move(f);
  return 0;
}

size_t FaxFontLineChars(const TFaxFontData& font, uint32_t pageWidth, uint32_t leftMargin) {
  const uint32_t pw = font.PixelWidth;
  if (pw == 0 || pageWidth / pw < leftMargin / pw) return 0;
  return pageWidth / pw - leftMargin / pw;
}

void DrawFaxFontRow(const TFaxFontData& f, const std::string& text, uint32_t r, std::span<uint8_t> line) {
  const uint32_t pw = f.PixelWidth;  // at most 20, so a cell row and its bit offset fit in 32 bits
  if (!f.Loaded() || pw == 0 || r >= f.Rows) return;
  uint32_t x = 0;
  for (const char c : text) {
    const uint8_t* cell = f.Cell(uint8_t(c)) + size_t(r) * f.BytesPerRow;
    // The cell row's first PixelWidth bits, most significant first.
    uint32_t bits = 0;
    for (uint32_t k = 0; k < f.BytesPerRow; ++k) bits = (bits << 8) | cell[k];
    bits >>= f.BytesPerRow * 8 - pw;
    if (bits != 0) {
      // Place the bits at pixel x: a 32-bit window from byte x / 8.
      const uint32_t window = bits << (32 - pw - x % 8);
      const size_t at = x / 8;
      for (size_t k = 0; k < 4 && at + k < line.size(); ++k) line[at + k] |= uint8_t(window >> (24 - 8 * k));
    }
    x += pw;
  }
}

// ---- fonts drawn by a renderer ----

TFaxFontInfo ParseFaxFontInfo(const std::string& text) {
  TFaxFontInfo info;
  size_t at = 0;
  for (int field = 0; at <= text.size(); ++field) {
    const size_t comma = std::min(text.find(',', at), text.size());
    std::string part = text.substr(at, comma - at);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    const std::string lower = AsciiLower(part);
    if (field == 0 && !part.empty()) {
      info.Name = part;
    } else if (lower == "bold") {
      info.Bold = true;
    } else if (lower == "italic") {
      info.Italic = true;
    } else if (!part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const long size = part.size() <= 4 ? std::stol(part) : 0;
      if (size > 0 && size <= 1000) info.Size = int(size);
    }
    at = comma + 1;
  }
  return info;
}

namespace {

std::mutex& FactoryMutex() {
  static std::mutex m;
  return m;
}
TTextRendererFactory& Factory() {
  static TTextRendererFactory f;
  return f;
}

}  // namespace

void SetTextRendererFactory(TTextRendererFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  Factory() = std::move(factory);
}

std::unique_ptr<TTextLineRenderer> MakeTextRenderer(const TFaxFontInfo& font) {
  TTextRendererFactory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    factory = Factory();
  }
  return factory ? factory(font) : nullptr;
}

void EnhancedTextRow(const uint8_t* row, size_t rowBytes, bool highRes, std::span<uint8_t> line) {
  const size_t fit = std::min(rowBytes, line.size());
  if (highRes) {
    std::copy(row, row + fit, line.begin());
    return;
  }
  for (size_t i = 0; i < (fit + 1) / 2; ++i) {
    uint16_t wide = 0;
    for (int b = 7; b >= 0; --b) wide = uint16_t((wide << 2) | (((row[i] >> b) & 1) ? 3 : 0));
    line[2 * i] = uint8_t(wide >> 8);
    if (2 * i + 1 < line.size()) line[2 * i + 1] = uint8_t(wide);
  }
}

// ---- TTextPager ----

int TTextPager::OpenInput(TFaxConverterState& state, const std::string& name) {
  if (int rc = Prepare(state); rc < 0) return rc;
  uint64_t size = 0;
  if (int rc = source_.Open(name, size); rc < 0) return rc;
  state.BytesTotal = size;
  state.BytesRead = 0;
  state.Doubling = state.Halving = false;
  state.CenterOffset = 0;
  carried_.reset();
  NewPage();
  row_ = rows_ = 0;
  endPending_ = false;
  return 0;
}

void TTextPager::CloseInput(TFaxConverterState&) { source_.Close(); }

void TTextPager::NewPage() {
  linesOnPage_ = 0;
  rasterOnPage_ = 0;
}

int TTextPager::NextTextLine(TFaxConverterState& state, std::string& text, bool& formFeed, bool& got) {
  got = true;
  formFeed = false;
  if (carried_) {
    text = std::move(carried_->first);
    formFeed = carried_->second;
    carried_.reset();
    return 0;
  }
  const int rc = source_.Next(state.TabStop, text, formFeed, got);
  state.BytesRead = source_.BytesRead();
  return rc;
}

int TTextPager::MoreText(TFaxConverterState& state, bool& more) {
  more = true;
  if (carried_) return 0;
  const int rc = source_.More(more);
  state.BytesRead = source_.BytesRead();
  return rc;
}

int TTextPager::ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& endOfPage,
                               bool& morePages) {
  endOfPage = false;
  morePages = false;
  length = 0;
  if (endPending_) {
    endPending_ = false;
    endOfPage = true;
    morePages = endMore_;
    NewPage();
    return 0;
  }
  if (row_ >= rows_) {
    std::string text;
    bool formFeed = false;
    bool got = false;
    if (int rc = NextTextLine(state, text, formFeed, got); rc < 0) return rc;
    if (!got) {
      if (rasterOnPage_ == 0) {
        // An empty page still gets one (white) line.
        ++rasterOnPage_;
        endPending_ = true;
        endMore_ = false;
        return 0;
      }
      endOfPage = true;
      NewPage();
      return 0;
    }
    ++linesOnPage_;
    if (state.LinesPerPage != 0 && linesOnPage_ > state.LinesPerPage) {
      carried_.emplace(std::move(text), formFeed);
      endOfPage = true;
      morePages = true;
      NewPage();
      return 0;
    }
    length_ = Render(state, text);
    formFeed_ = formFeed;
    rows_ = RowCount();
    row_ = 0;
    if (rows_ == 0) return -ecBadArgument;
  }
  Row(state, row_, line);
  length = length_;
  ++row_;
  ++rasterOnPage_;
  if (row_ == rows_ && formFeed_) {
    bool more = false;
    if (int rc = MoreText(state, more); rc < 0) return rc;
    endPending_ = true;
    endMore_ = more;
  }
  return 0;
}

// ---- TFaxTextReader ----

int TFaxTextReader::Prepare(TFaxConverterState& state) {
  if (!state.Font.Loaded() || state.Font.PixelWidth == 0) return -ecFontFileNotFound;
  rowsPerLine_ = state.Font.Rows;
  return 0;
}

size_t TFaxTextReader::Render(const TFaxConverterState& state, const std::string& text) {
  text_ = text.substr(0, FaxFontLineChars(state.Font, state.PageWidth, state.LeftMargin));
  return (text_.size() * state.Font.PixelWidth + 7) / 8;
}

void TFaxTextReader::Row(const TFaxConverterState& state, uint32_t r, TRasterLine& line) {
  DrawFaxFontRow(state.Font, text_, r, line);
}

// ---- TFaxTextExReader ----

int TFaxTextExReader::Prepare(TFaxConverterState& state) {
  if (!renderer_) return -ecBadArgument;
  const uint32_t width = state.PageWidth > state.LeftMargin ? state.PageWidth - state.LeftMargin : 1;
  if (int rc = renderer_->Prepare(width, state.HighRes); rc < 0) return rc;
  if (renderer_->Rows() == 0) return -ecBadArgument;
  return 0;
}

size_t TFaxTextExReader::Render(const TFaxConverterState& state, const std::string& text) {
  renderer_->Render(text, bits_);
  bits_.resize(size_t(renderer_->Rows()) * renderer_->RowBytes());
  return state.PageWidth / 8;
}

void TFaxTextExReader::Row(const TFaxConverterState& state, uint32_t r, TRasterLine& line) {
  const size_t rowBytes = renderer_->RowBytes();
  EnhancedTextRow(bits_.data() + size_t(r) * rowBytes, rowBytes, state.HighRes, line);
}

}  // namespace qv
