// 1-bit page raster: row storage and small pixel operations.
#include "faxdoc/pageimage.h"

#include <algorithm>
#include <cstring>

namespace qv {

TFaxPageImage::TFaxPageImage(uint32_t width, uint32_t height)
    : width_(width), height_(height), stride_((size_t(width) + 7) / 8),
      data_(stride_ * height, 0) {}

void TFaxPageImage::SetPixel(uint32_t x, uint32_t y, bool black) {
  uint8_t& b = Row(y)[x >> 3];
  const uint8_t mask = uint8_t(0x80u >> (x & 7));
  b = black ? uint8_t(b | mask) : uint8_t(b & ~mask);
}

void TFaxPageImage::ClearTail(uint8_t* row) const {
  if (width_ % 8 != 0 && stride_ > 0) row[stride_ - 1] &= uint8_t(0xFF00u >> (width_ % 8));
}

void TFaxPageImage::AppendRow(std::span<const uint8_t> row) {
  data_.resize(data_.size() + stride_, 0);
  uint8_t* dst = data_.data() + size_t(height_) * stride_;
  const size_t n = std::min(row.size(), stride_);
  if (n > 0) std::memcpy(dst, row.data(), n);
  ClearTail(dst);
  ++height_;
}

void TFaxPageImage::SetHeight(uint32_t height) {
  data_.resize(stride_ * height, 0);
  height_ = height;
}

void TFaxPageImage::Clear() { std::fill(data_.begin(), data_.end(), 0); }

void TFaxPageImage::Invert() {
  for (uint8_t& b : data_) b = uint8_t(~b);
  for (uint32_t y = 0; y < height_; ++y) ClearTail(Row(y));
}

bool TFaxPageImage::RowIsWhite(uint32_t y) const {
  const uint8_t* r = Row(y);
  return std::all_of(r, r + stride_, [](uint8_t b) { return b == 0; });
}

}  // namespace qv
