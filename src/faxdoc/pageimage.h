// TFaxPageImage: a 1-bit page raster shared by the codec, the converter, the
// unpacker, the viewer and the cover renderer.
//
// Rows are packed 8 pixels to a byte, the leftmost pixel in the most
// significant bit of the first byte, 1 = black (the fax polarity; platform
// monochrome bitmaps use the opposite one and invert where they meet this
// type).  Rows are Stride() = (Width() + 7) / 8 bytes with no padding between
// them, and the unused bits at the end of each row are kept 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

class TFaxPageImage {
 public:
  TFaxPageImage() = default;
  // An all-white image of the given size.
  TFaxPageImage(uint32_t width, uint32_t height);

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  size_t Stride() const { return stride_; }
  bool Empty() const { return height_ == 0; }

  // Fine vertical resolution (about 196 lines per inch instead of 98).
  bool HighRes = false;

  uint8_t* Row(uint32_t y) { return data_.data() + size_t(y) * stride_; }
  const uint8_t* Row(uint32_t y) const { return data_.data() + size_t(y) * stride_; }
  std::span<const uint8_t> RowSpan(uint32_t y) const { return {Row(y), stride_}; }
  std::span<uint8_t> RowSpan(uint32_t y) { return {Row(y), stride_}; }

  // Whole image, rows top to bottom.
  std::span<const uint8_t> Bits() const { return data_; }

  bool Pixel(uint32_t x, uint32_t y) const {
    return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1;
  }
  void SetPixel(uint32_t x, uint32_t y, bool black);

  // Adds a row at the bottom: the bytes are cut or padded with white to
  // Stride() and the bits past Width() are cleared.
  void AppendRow(std::span<const uint8_t> row);
  // Changes the number of rows; new rows are white.
  void SetHeight(uint32_t height);
  // Makes every pixel white.
  void Clear();
  // Swaps black and white (keeps the bits past Width() at 0).
  void Invert();
  // True when no pixel of row y is black.
  bool RowIsWhite(uint32_t y) const;

  bool operator==(const TFaxPageImage& other) const {
    return width_ == other.width_ && height_ == other.height_ && data_ == other.data_;
  }

 private:
  void ClearTail(uint8_t* row) const;

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  size_t stride_ = 0;
  std::vector<uint8_t> data_;
};

}  // namespace qv
