// Fax font loading, text rows and the text-cover reader.
#include "fax/engine/faxtext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "faxdoc/faxfont.h"

namespace qv {

namespace {
constexpr int kFontNotFound = 8052;  // "QVFAX.FNT not found, or resource bad"
constexpr int kTabStop = 8;
constexpr size_t kMaxTextLine = 255;
}  // namespace

int LoadFaxFont(bool small, bool fine, TFaxFontCells& font) {
  const size_t offset = small ? 0 : 4096;
  const int cellBytes = small ? 16 : 48;
  font.PixelWidth = small ? 12 : 20;
  font.BytesPerRow = small ? 2 : 3;
  const int rows = small ? 8 : 16;
  font.Rows = fine ? rows * 2 : rows;
  if (offset + 256u * size_t(cellBytes) > sizeof(kFaxFontResource)) return -kFontNotFound;
  font.Cells.assign(256u * size_t(font.Rows * font.BytesPerRow), 0);
  for (int c = 0; c < 256; ++c) {
    const uint8_t* cell = kFaxFontResource + offset + size_t(c * cellBytes);
    uint8_t* out = font.Cells.data() + size_t(c * font.Rows * font.BytesPerRow);
    for (int r = 0; r < font.Rows; ++r) {
      const int src = fine ? r / 2 : r;
      std::memcpy(out + r * font.BytesPerRow, cell + src * font.BytesPerRow, size_t(font.BytesPerRow));
    }
  }
  return 0;
}

std::vector<std::vector<uint8_t>> RenderTextRows(const TFaxFontCells& font, const std::string& text,
                                                 uint32_t pageWidth, uint32_t leftMargin) {
  std::vector<std::vector<uint8_t>> rows(size_t(font.Rows));
  if (font.PixelWidth <= 0) return rows;
  const size_t fits = pageWidth / uint32_t(font.PixelWidth) - leftMargin / uint32_t(font.PixelWidth);
  const size_t chars = std::min(text.size(), fits);
  const size_t bits = chars * size_t(font.PixelWidth);
  for (int r = 0; r < font.Rows; ++r) {
    std::vector<uint8_t>& row = rows[size_t(r)];
    row.assign((bits + 7) / 8, 0);
    for (size_t i = 0; i < chars; ++i) {
      const uint8_t code = static_cast<uint8_t>(text[i]);
      const uint8_t* cellRow =
          font.Cells.data() + size_t((code * font.Rows + r) * font.BytesPerRow);
      const size_t x0 = i * size_t(font.PixelWidth);
      for (int px = 0; px < font.PixelWidth; ++px) {
        if (cellRow[px / 8] & (0x80 >> (px % 8))) {
          const size_t x = x0 + size_t(px);
          row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        }
      }
    }
  }
  return rows;
}

int TTextCoverReader::Open(const std::string& fileName) {
  in_.close();
  in_.clear();
  in_.open(fileName, std::ios::binary);
  if (!in_.is_open()) return errno ? -errno : -2;
  return 0;
}

bool TTextCoverReader::NextLine(std::string& line) {
  std::string raw;
  if (!std::getline(in_, raw)) return false;
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  if (const size_t ff = raw.find('\f'); ff != std::string::npos) raw.resize(ff);
  line.clear();
  for (char c : raw) {
    if (line.size() >= kMaxTextLine) break;
    if (c == '\t') {
      do line.push_back(' ');
      while (line.size() % kTabStop != 0 && line.size() < kMaxTextLine);
    } else {
      line.push_back(c);
    }
  }
  return true;
}

}  // namespace qv
