// Converter core: turns documents into APF fax files as a line pump.  An
// input reader hands out one raster line at a time, EncodeLine codes it in
// MH and the APF writer appends it as a line record to the current page.
//
// The converter component (faxconverter.h) and the fax session engine (which
// codes text covers page by page while it sends) both sit on this: create a
// TFaxConverterState, set its options and reader, load the fax font for
// text, then ConvertFile.  Routines return 0 or a negative error number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "faxdoc/faxerrors.h"
#include "faxdoc/mhencode.h"

namespace qv {

// A raster line buffer: pixels packed 8 to a byte, leftmost pixel in the
// most significant bit, 1 = black.
constexpr size_t kRasterLineSize = 4096;
using TRasterLine = std::array<uint8_t, kRasterLineSize>;

enum TFaxCvtOption : uint8_t {
  coDoubleWidth = 1,
  coHalfHeight = 2,
  coCenterImage = 4,
  coYield = 8,
  coYieldOften = 16,
};
using TFaxCvtOptions = uint8_t;  // set of TFaxCvtOption bits
constexpr TFaxCvtOptions kDefaultCvtOptions = coDoubleWidth | coCenterImage | coYield;

enum class TFaxFont : uint8_t { ffStandard, ffSmall };

// One of the two built-in fax fonts as the text reader uses it.
struct TFaxFontData {
  uint32_t PixelWidth = 0;   // pixels per character cell
  uint32_t BytesPerRow = 0;  // bytes of one cell row
  uint32_t Rows = 0;         // cell rows (doubled in fine resolution)
  std::vector<uint8_t> Cells;  // 256 cells of Rows * BytesPerRow bytes
  bool Loaded() const { return !Cells.empty(); }
  const uint8_t* Cell(uint8_t code) const { return Cells.data() + size_t(code) * Rows * BytesPerRow; }
};

// The program's compiled-in resources: the fax font is type "QVFAXFONT",
// name "FAXFONT".  An empty span when there is no such resource.
std::span<const uint8_t> FindResource(const std::string& type, const std::string& name);

struct TFaxConverterState;

// An input reader: OpenInput(name), then ReadRasterLine until EndOfPage
// with MorePages false, then CloseInput (also after an error).  A reader
// sets the state's scaling decisions and BytesTotal when it opens.
class TFaxInputReader {
 public:
  virtual ~TFaxInputReader() = default;
  // Extension added to an input name that has none ("TXT", "TIF"...).
  virtual std::string DefaultExtension() const = 0;
  // False for readers whose input name only names the output.
  virtual bool ReadsInputFile() const { return true; }
  virtual int OpenInput(TFaxConverterState& state, const std::string& name) = 0;
  // Fills `line` (cleared by the caller) and sets `length` to the bytes of
  // raster it holds; EndOfPage ends the page without a line, MorePages then
  // says whether another page follows.
  virtual int ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length,
                             bool& endOfPage, bool& morePages) = 0;
  virtual void CloseInput(TFaxConverterState& state) = 0;
};

// Progress: called with `starting` before the first page, with neither flag
// after every raster line read, with `ending` after the last page.  Returns
// true to abort the conversion (error 8003).
using TConvertStatus = std::function<bool(const TFaxConverterState& state, bool starting, bool ending)>;
// Handles one pending user-interface event; returns 0, or -ecGotQuitMsg
// when the application was asked to quit (the request is left pending).
using TConvertYield = std::function<int()>;

struct TFaxConverterState {
  bool HighRes = false;
  uint32_t PageWidth = 1728;
  uint32_t LeftMargin = 50;
  uint32_t TopMargin = 0;
  TFaxCvtOptions Options = kDefaultCvtOptions;
  // Decided per image by SetImageScaling.
  bool Doubling = false;
  bool Halving = false;
  uint32_t CenterOffset = 0;  // bytes an image row is shifted right
  uint32_t PageNumber = 0;
  uint32_t LineNumber = 0;
  uint64_t BytesRead = 0;
  uint64_t BytesTotal = 0;
  std::string StationID;
  // Text readers.
  uint32_t TabStop = 4;
  uint32_t LinesPerPage = 60;
  TFaxFontData Font;

  std::unique_ptr<TFaxInputReader> Reader;
  TConvertStatus Status;
  TConvertYield Yield;

  // Line encoder settings for the current image.
  TEncodeState Encode() const { return {PageWidth, LeftMargin, Doubling}; }
  // Takes the scaling decisions for an image `imageWidth` pixels wide:
  // doubling, halving and centring as the options and resolution allow.
  void SetImageScaling(uint64_t imageWidth);
};

// Loads fax font `font` from the resource into state.Font, every row twice
// in fine resolution.  0 or -ecFontFileNotFound.
int LoadFaxFont(TFaxConverterState& state, TFaxFont font, bool highRes);

// Codes one raster line as an APF line record with the state's width,
// margin and doubling.
std::vector<uint8_t> EncodeLine(const TFaxConverterState& state, std::span<const uint8_t> raster);
// The 12-byte end-of-page record.
std::array<uint8_t, 12> EncodeEndOfPage(const TFaxConverterState& state);

// Output name for a conversion: `outName` with ".APF" added when it has no
// extension, or else the input's folder and base name with ".APF"; "" when
// neither names a file.
std::string ConvertOutputName(const std::string& inName, const std::string& outName);
// The input name with `defaultExtension` added when it has none.
std::string ConvertInputName(const std::string& inName, const std::string& defaultExtension);

// The whole conversion of `inName` (default extension added) into the APF
// file `outName` (named by ConvertOutputName).  On any error the partly
// written output is deleted and a file that had the output's name before is
// left as it was.  An output that is the input file itself, or no output
// name at all, is refused (-ecBadArgument) before anything is written.
int ConvertFile(TFaxConverterState& state, const std::string& inName, const std::string& outName);

}  // namespace qv
