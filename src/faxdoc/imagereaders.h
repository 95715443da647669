// Image input for the converter: TIFF (uncompressed or PackBits, first
// image), PCX, DCX (multi-page PCX), BMP files, bitmaps held in memory, and
// raster lines supplied by the caller.  Every reader takes its scaling
// decisions (doubling, halving, centring) when it opens an image and places
// each row CenterOffset bytes into the raster line.
//
// Bad files give -ecUnsupportedGraphics (8002) or -ecDeviceRead (161, data
// that ends early); sizes are checked against the file before anything is
// allocated.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faxdoc/faxconvert.h"

namespace qv {

// Longest image the readers take, in rows (a fax page is about 2300 rows at
// fine resolution); more pixels than kMaxBitmapPixels is -ecOutOfMemory.
constexpr uint32_t kMaxImageRows = 65535;
constexpr uint64_t kMaxBitmapPixels = uint64_t(1) << 25;

// A bitmap to convert: monochrome rows of (Width + 7) / 8 bytes with
// 1 = black, or colour rows of Width * 3 bytes (R, G, B).
struct TFaxBitmap {
  uint32_t Width = 0;
  uint32_t Height = 0;
  bool Monochrome = false;
  std::vector<uint8_t> Bits;

  size_t Stride() const { return Monochrome ? (size_t(Width) + 7) / 8 : size_t(Width) * 3; }
  bool Valid() const { return Width > 0 && Height > 0 && Bits.size() >= Stride() * Height; }
};

// Threshold of the ordered dither for colour pixels: pixel (x, y) is black
// when R + G + B < 10 * DitherThreshold(x % 32, y % 32); values 0 to 31.
uint8_t DitherThreshold(uint32_t a, uint32_t b);

// Loads a BMP file (1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed,
// with bit fields, or run-length coded with 4 or 8 bits per pixel).  A 1-bit file gives a monochrome bitmap (a pixel is
// black when its palette colour is dark), any other a colour bitmap.
int ReadBmpFile(const std::string& name, TFaxBitmap& bitmap);

class TFaxTiffReader : public TFaxInputReader {
 public:
  ~TFaxTiffReader() override;
  std::string DefaultExtension() const override { return "TIF"; }
  int OpenInput(TFaxConverterState& state, const std::string& name) override;
  int ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& endOfPage,
                     bool& morePages) override;
  void CloseInput(TFaxConverterState& state) override;

 private:
  int ReadByte(uint8_t& b);
  int ReadRow(TFaxConverterState& state, TRasterLine& line, size_t& length);

  int fd_ = -1;
  uint64_t fileSize_ = 0;
  bool bigEndian_ = false;
  uint32_t width_ = 0;
  uint32_t rows_ = 0;
  uint32_t rowsPerStrip_ = 0;
  bool packBits_ = false;
  bool invert_ = false;
  std::vector<uint32_t> stripOffsets_;
  size_t strip_ = 0;
  uint32_t rowsLeftInStrip_ = 0;
  uint32_t rowsDone_ = 0;
  // Block buffer over the current strip.
  std::vector<uint8_t> block_;
  size_t blockPos_ = 0;
  uint64_t filePos_ = 0;
};

// Decodes one PCX image from a stretch of a file (shared by PCX and DCX).
class TPcxImage {
 public:
  // Reads and checks the 128-byte header at `start`; the image data is the
  // rest of the `size` bytes.
  int Open(int fd, uint64_t start, uint64_t size, TFaxConverterState& state);
  // Next row into the raster line; `done` when the data is exhausted.
  int ReadRow(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& done);

 private:
  int NextByte(uint8_t& b, bool& end);

  int fd_ = -1;
  uint64_t pos_ = 0;   // next file offset to read
  uint64_t left_ = 0;  // data bytes not yet read from the file
  std::vector<uint8_t> block_;
  size_t blockPos_ = 0;
  uint32_t width_ = 0;
  uint32_t bytesPerLine_ = 0;
  uint32_t rowsDone_ = 0;
  uint8_t runByte_ = 0;
  uint32_t runLeft_ = 0;
  std::vector<uint8_t> row_;
};

class TFaxPcxReader : public TFaxInputReader {
 public:
  ~TFaxPcxReader() override;
  std::string DefaultExtension() const override { return "PCX"; }
  int OpenInput(TFaxConverterState& state, const std::string& name) override;
  int ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& endOfPage,
                     bool& morePages) override;
  void CloseInput(TFaxConverterState& state) override;

 private:
  int fd_ = -1;
  TPcxImage image_;
};

class TFaxDcxReader : public TFaxInputReader {
 public:
  ~TFaxDcxReader() override;
  std::string DefaultExtension() const override { return "DCX"; }
  int OpenInput(TFaxConverterState& state, const std::string& name) override;
  int ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& endOfPage,
                     bool& morePages) override;
  void CloseInput(TFaxConverterState& state) override;

  static constexpr uint32_t kSignature = 987654321;
  static constexpr size_t kMaxPages = 1024;

 private:
  int OpenPage(TFaxConverterState& state);

  int fd_ = -1;
  uint64_t fileSize_ = 0;
  std::vector<uint32_t> offsets_;
  std::vector<uint64_t> sizes_;
  size_t page_ = 0;
  bool pageOpen_ = false;
  TPcxImage image_;
};

// idBitmap (a bitmap given by the caller, converted from a copy) and idBmp
// (a BMP file loaded first): the rows from the top are the raster lines.
class TFaxBitmapReader : public TFaxInputReader {
 public:
  TFaxBitmapReader() = default;
  explicit TFaxBitmapReader(TFaxBitmap bitmap) : bitmap_(std::move(bitmap)), given_(true) {}
  std::string DefaultExtension() const override { return "BMP"; }
  bool ReadsInputFile() const override { return !given_; }
  int OpenInput(TFaxConverterState& state, const std::string& name) override;
  int ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& endOfPage,
                     bool& morePages) override;
  void CloseInput(TFaxConverterState& state) override;

 private:
  TFaxBitmap bitmap_;
  bool given_ = false;
  uint32_t row_ = 0;
};

// idUser: the caller supplies the raster lines.
struct TFaxUserInput {
  std::function<void(const std::string& name)> Open;
  // Fills up to kRasterLineSize bytes and sets the length and flags.
  std::function<void(uint8_t* data, int& length, bool& endOfPage, bool& morePages)> ReadLine;
  std::function<void()> Close;
};

class TFaxUserReader : public TFaxInputReader {
 public:
  TFaxUserReader(TFaxUserInput input, std::string defaultExtension)
      : input_(std::move(input)), extension_(std::move(defaultExtension)) {}
  std::string DefaultExtension() const override { return extension_; }
  bool ReadsInputFile() const override { return false; }
  int OpenInput(TFaxConverterState& state, const std::string& name) override;
  int ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& endOfPage,
                     bool& morePages) override;
  void CloseInput(TFaxConverterState& state) override;

 private:
  TFaxUserInput input_;
  std::string extension_;
};

}  // namespace qv
