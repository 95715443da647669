// Fax unpacker: decodes APF pages back into 1-bit images, either as a page
// image (for display, printing and re-rendering) or as a BMP, PCX or
// one-page DCX file.
//
// Decoded rows go into an image store that is trimmed at the end to the
// page's rightmost ink (rounded up to an even number of bytes), so a page
// with ink only in its left half gives an image about half the page width.
// Options shape the rows on the way: standard-resolution pages can be made
// double height or half width, runs of blank lines can be shortened, and
// the finished image can be scaled by two fractions.
//
// TQvFaxUnpacker is the component: its operations rebuild the unpacker
// state from the properties and raise a negative error code through the
// installed raiser (faxraiser.h).  The free functions below return 0 or a negative
// code and are what the component is built from.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "faxdoc/apffile.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/faxraiser.h"
#include "faxdoc/mhdecode.h"
#include "faxdoc/pageimage.h"

namespace qv {

// Largest BMP height the unpacker writes (rows).
constexpr uint32_t kMaxBmpRows = 32767;
// Rows the image store grows by, and the most rows it holds: past that the
// page is refused with ecOutOfMemory rather than growing without bound on
// damaged or hostile data.
constexpr uint32_t kStoreRowStep = 1024;
constexpr uint32_t kMaxStoreRows = 65536;
// Largest scaled image (pixels per side, bytes in all): a larger one fails
// with ecCreateBitmap.
constexpr uint32_t kMaxBitmapSide = 65536;
constexpr size_t kMaxBitmapBytes = size_t(64) << 20;

// Option bits of the unpacker state.
enum TUnpackerOption : uint32_t {
  uoYield = 1,  // let pending window messages run while decoding
  uoAbort = 8,  // stop decoding at the next piece of data
};
using TUnpackerOptions = uint32_t;

enum class TAutoScaleMode { asNone, asDoubleHeight, asHalfWidth };

// Everything one decoding run needs; the component builds it from its
// properties before every operation.
struct TUnpackSettings {
  TRowOptions Rows;  // whitespace, double height, half width (Invert unused)
  uint32_t HorizMult = 1, HorizDiv = 1, VertMult = 1, VertDiv = 1;
  bool Yield = false;
};

// Progress and control of a decoding run.  Yield is called while decoding
// (when Settings.Yield is on) every 16 rows; Aborted is polled after every
// piece of page data and ends the page early, without an error.
struct TUnpackHooks {
  std::function<void(uint64_t bytesUnpacked, uint64_t bytesToUnpack)> Status;
  std::function<void()> Yield;
  std::function<bool()> Aborted;
};

// Decodes page n (1-based) of a file into the image store and returns the
// trimmed and scaled image (1 = black).  *pageHeader gets the page's header.
// Errors: ecNotAPFFile (signature, page number, data ending early),
// ecOutOfMemory (store), ecCreateBitmap (scaling), ecBadArgument
// (whitespace pair), file errors.
int UnpackPageImage(const std::string& fileName, uint32_t n, const TUnpackSettings& settings,
                    TFaxPageImage& image, const TUnpackHooks& hooks = {}, TFaxPageHeader* pageHeader = nullptr);

// Stretches an image to multH × width / divH by multV × height / divV
// pixels (factors of 0 read as 1).  Shrinking keeps a pixel black when any
// pixel it stands for is black, so thin strokes survive.
int ScaleFaxImage(const TFaxPageImage& in, uint32_t multH, uint32_t divH, uint32_t multV, uint32_t divV,
                  TFaxPageImage& out);

// File images of a page (1 = black in `image`).  The row length written is
// the image's row bytes, padded to an even count for PCX and DCX; an image
// without rows is written as one white row, so that the file stays readable.
std::vector<uint8_t> EncodePcx(const TFaxPageImage& image);
std::vector<uint8_t> EncodeDcx(const TFaxPageImage& image);
// -ecBmpTooTall for 32768 rows or more.
int EncodeBmp(const TFaxPageImage& image, std::vector<uint8_t>& out);
// Writes bytes to a new file: the file system's error, or -ecDeviceWrite.
int WriteWholeFile(const std::string& fileName, std::span<const uint8_t> bytes);

class TQvCustomFaxUnpacker;

// Starting: before the first row (no data); Ending: after the last.
using TUnpackOutputLineEvent = std::function<void(TQvCustomFaxUnpacker& sender, bool starting, bool ending,
                                                  const uint8_t* data, int len, int pageNum)>;
using TUnpackStatusEvent = std::function<void(TQvCustomFaxUnpacker& sender, const std::string& fName, int pageNum,
                                              int64_t bytesUnpacked, int64_t bytesToUnpack)>;

class TQvCustomFaxUnpacker {
 public:
  TQvCustomFaxUnpacker() = default;
  virtual ~TQvCustomFaxUnpacker() = default;

  // Properties (defaults: Options uoYield, no whitespace compression, no
  // scaling, factors 1, AutoScaleMode asDoubleHeight).
  TUnpackerOptions Options() const { return options_; }
  // Setting uoAbort while a page is being decoded stops that page.
  void SetOptions(TUnpackerOptions options);
  bool WhitespaceCompression() const { return whitespaceCompression_; }
  void SetWhitespaceCompression(bool on) { whitespaceCompression_ = on; }
  uint32_t WhitespaceFrom() const { return whitespaceFrom_; }
  void SetWhitespaceFrom(uint32_t n) { whitespaceFrom_ = n; }
  uint32_t WhitespaceTo() const { return whitespaceTo_; }
  void SetWhitespaceTo(uint32_t n) { whitespaceTo_ = n; }
  bool Scaling() const { return scaling_; }
  void SetScaling(bool on) { scaling_ = on; }
  // Assigning 0 is ignored.
  uint32_t HorizMult() const { return horizMult_; }
  void SetHorizMult(uint32_t v) { if (v) horizMult_ = v; }
  uint32_t HorizDiv() const { return horizDiv_; }
  void SetHorizDiv(uint32_t v) { if (v) horizDiv_ = v; }
  uint32_t VertMult() const { return vertMult_; }
  void SetVertMult(uint32_t v) { if (v) vertMult_ = v; }
  uint32_t VertDiv() const { return vertDiv_; }
  void SetVertDiv(uint32_t v) { if (v) vertDiv_ = v; }
  TAutoScaleMode AutoScaleMode() const { return autoScaleMode_; }
  void SetAutoScaleMode(TAutoScaleMode mode) { autoScaleMode_ = mode; }
  const std::string& InFileName() const { return inFileName_; }
  // A different name (compared with its case: another spelling is another
  // file) also sets OutFileName to it without its extension.
  void SetInFileName(const std::string& name);
  const std::string& OutFileName() const { return outFileName_; }
  void SetOutFileName(const std::string& name) { outFileName_ = name; }

  TUnpackOutputLineEvent OnOutputLine;
  TUnpackStatusEvent OnStatus;
  // Runs pending window messages (the Qt side installs it); called while
  // decoding with uoYield set.
  std::function<void()> OnYield;

  // The file header's PageCount; 0 when the header cannot be read.
  int GetPageCount() const;
  // Page 1's fine and wide flags.
  bool PageIsHighRes() const;
  bool PageIsWide() const;

  // The page through OnOutputLine, row by row (1 = black).
  void UnpackPage(uint32_t page);
  // The page as an image (1 = black, trimmed to the ink, scaled).
  TFaxPageImage UnpackPageToBitmap(uint32_t page);
  void UnpackPageToPcx(uint32_t page);
  void UnpackPageToDcx(uint32_t page);
  void UnpackPageToBmp(uint32_t page);

  // Stops the page being decoded now (not later ones).
  void Abort() { abortRun_ = true; }
  // Header of the page last decoded.
  const TFaxPageHeader& LastPageHeader() const { return lastPage_; }
  // The file name an output of the given extension ("PCX") goes to.
  std::string OutputName(const std::string& extension) const;

 private:
  TUnpackSettings BuildSettings() const;
  TUnpackHooks BuildHooks(uint32_t page);
  TFaxPageHeader PageOneHeader() const;
  void UnpackToFile(uint32_t page, const std::string& extension,
                    const std::function<int(const TFaxPageImage&, std::vector<uint8_t>&)>& encode);

  TUnpackerOptions options_ = uoYield;
  bool whitespaceCompression_ = false;
  uint32_t whitespaceFrom_ = 0, whitespaceTo_ = 0;
  bool scaling_ = false;
  uint32_t horizMult_ = 1, horizDiv_ = 1, vertMult_ = 1, vertDiv_ = 1;
  TAutoScaleMode autoScaleMode_ = TAutoScaleMode::asDoubleHeight;
  std::string inFileName_, outFileName_;
  bool running_ = false;
  bool abortRun_ = false;
  TFaxPageHeader lastPage_;
};

class TQvFaxUnpacker : public TQvCustomFaxUnpacker {};

}  // namespace qv
