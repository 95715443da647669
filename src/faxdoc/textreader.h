// Text input for the converter: plain text files drawn with the built-in
// fax font (TFaxTextReader) or with a proportional font through a line
// renderer (TFaxTextExReader).  Both share the line, form-feed, tab and
// page-break rules of TTextPager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "faxdoc/faxconvert.h"

namespace qv {

// Reads a text file's lines in 4096-byte blocks.  A line ends at CR, CR LF
// or LF; a Ctrl-Z as the last byte of a block is dropped.
class TTextLineFile {
 public:
  ~TTextLineFile();
  int Open(const std::string& name, uint64_t& size);
  void Close();
  // The next line without its end; `got` false at the end of the file.
  // Lines longer than kMaxRawLine keep their first kMaxRawLine bytes.
  int ReadLine(std::string& line, bool& got);
  uint64_t BytesRead() const { return bytesRead_; }

  static constexpr size_t kMaxRawLine = 65536;

 private:
  int Fill();

  int fd_ = -1;
  std::vector<uint8_t> block_;
  size_t pos_ = 0;
  bool eof_ = false;
  bool skipLF_ = false;  // the previous line ended at a CR
  uint64_t bytesRead_ = 0;
};

// Tab expansion: blanks up to the next multiple of `tabStop` (at least
// one), the result cut to 255 characters.
std::string ExpandTabs(const std::string& text, uint32_t tabStop);

// The text lines of a file as every text reader takes them (the converter's
// and the fax engine's text covers): lines of TTextLineFile, split at a form
// feed (the text after it, at most 255 characters, comes as the next line),
// tabs expanded.
class TTextLineSource {
 public:
  int Open(const std::string& name, uint64_t& size);
  void Close();
  bool IsOpen() const { return open_; }
  // The next line; `formFeed` when a form feed ended it, `got` false at the
  // end of the file.
  int Next(uint32_t tabStop, std::string& text, bool& formFeed, bool& got);
  // Whether another line follows (reads it ahead).
  int More(bool& more);
  uint64_t BytesRead() const { return file_.BytesRead(); }

 private:
  TTextLineFile file_;
  std::optional<std::string> peeked_;  // raw line read ahead
  std::optional<std::string> kept_;    // text after a form feed
  bool open_ = false;
};

// The built-in fax font in its two sizes: 256 cells, rows doubled in fine
// resolution.  0 or -ecFontFileNotFound.
int LoadFaxFont(TFaxFont font, bool highRes, TFaxFontData& out);
// How many characters of the font fit on a line of `pageWidth` pixels
// after a margin of `leftMargin`.
size_t FaxFontLineChars(const TFaxFontData& font, uint32_t pageWidth, uint32_t leftMargin);
// ORs row r of `text`'s cells, side by side from the first pixel, into
// `line`.
void DrawFaxFontRow(const TFaxFontData& font, const std::string& text, uint32_t r, std::span<uint8_t> line);

// A font to draw text with through a TTextLineRenderer: a family name and
// a size in points at 96 dots per inch.
struct TFaxFontInfo {
  std::string Name = "Courier New";
  int Size = 12;
  bool Bold = false;
  bool Italic = false;
};
// Reads a font description "Name[,Size][,bold][,italic]" (as the settings
// keep it); missing parts keep their defaults.
TFaxFontInfo ParseFaxFontInfo(const std::string& text);

// Draws text lines for the enhanced text reader.
class TTextLineRenderer {
 public:
  virtual ~TTextLineRenderer() = default;
  // Sets up for lines `width` pixels wide, the font doubled in fine
  // resolution.  0 or a negative error (-ecEnhFontTooBig).
  virtual int Prepare(uint32_t width, bool highRes) = 0;
  // Raster lines per text line and bytes per raster line.
  virtual uint32_t Rows() const = 0;
  virtual size_t RowBytes() const = 0;
  // Draws one line (Latin-1 bytes) at the top left: Rows() rows of
  // RowBytes() bytes, 1 = black.
  virtual void Render(const std::string& text, std::vector<uint8_t>& rows) = 0;
};

// Makes a renderer for a font.  The Qt layer installs one, so that code
// without Qt (the fax engine's header line and text covers) can draw with
// real fonts; without one MakeTextRenderer gives nothing.
using TTextRendererFactory = std::function<std::unique_ptr<TTextLineRenderer>(const TFaxFontInfo& font)>;
void SetTextRendererFactory(TTextRendererFactory factory);
std::unique_ptr<TTextLineRenderer> MakeTextRenderer(const TFaxFontInfo& font);

// Row r of a renderer's drawing as a raster line: as it is in fine
// resolution; in standard resolution (rows half as tall as pixels are
// wide apart) the first half of the row with every pixel twice.
void EnhancedTextRow(const uint8_t* row, size_t rowBytes, bool highRes, std::span<uint8_t> line);

// Text files to pages: text lines come from the file (split at form feeds,
// tab-expanded), each drawn as a band of raster lines; pages break after
// LinesPerPage text lines and at form feeds.
class TTextPager : public TFaxInputReader {
 public:
  std::string DefaultExtension() const override { return "TXT"; }
  int OpenInput(TFaxConverterState& state, const std::string& name) override;
  int ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& endOfPage,
                     bool& morePages) override;
  void CloseInput(TFaxConverterState& state) override;

 protected:
  // Draws one expanded text line into rows_ (rowCount_ rows of rowBytes_
  // bytes) and returns the raster length of each row.
  virtual int Prepare(TFaxConverterState& state) = 0;
  virtual size_t Render(const TFaxConverterState& state, const std::string& text) = 0;
  // Copies row r of the drawn line into the raster buffer.
  virtual void Row(const TFaxConverterState& state, uint32_t r, TRasterLine& line) = 0;
  virtual uint32_t RowCount() const = 0;

 private:
  int NextTextLine(TFaxConverterState& state, std::string& text, bool& formFeed, bool& got);
  int MoreText(TFaxConverterState& state, bool& more);
  void NewPage();

  TTextLineSource source_;
  std::optional<std::pair<std::string, bool>> carried_;  // line moved to the next page
  uint32_t linesOnPage_ = 0;
  uint32_t rasterOnPage_ = 0;
  uint32_t row_ = 0;
  uint32_t rows_ = 0;
  size_t length_ = 0;
  bool formFeed_ = false;
  bool endPending_ = false;
  bool endMore_ = false;
};

// idText: the built-in fax font (loaded into state.Font beforehand).
class TFaxTextReader : public TTextPager {
 protected:
  int Prepare(TFaxConverterState& state) override;
  size_t Render(const TFaxConverterState& state, const std::string& text) override;
  void Row(const TFaxConverterState& state, uint32_t r, TRasterLine& line) override;
  uint32_t RowCount() const override { return rowsPerLine_; }

 private:
  std::string text_;
  uint32_t rowsPerLine_ = 0;
};

// idTextEx: lines drawn by a renderer W - M pixels wide; at standard
// resolution the first half of each row is stretched to twice its width.
class TFaxTextExReader : public TTextPager {
 public:
  explicit TFaxTextExReader(std::unique_ptr<TTextLineRenderer> renderer) : renderer_(std::move(renderer)) {}

 protected:
  int Prepare(TFaxConverterState& state) override;
  size_t Render(const TFaxConverterState& state, const std::string& text) override;
  void Row(const TFaxConverterState& state, uint32_t r, TRasterLine& line) override;
  uint32_t RowCount() const override { return renderer_ ? renderer_->Rows() : 0; }

 private:
  std::unique_ptr<TTextLineRenderer> renderer_;
  std::vector<uint8_t> bits_;
};

}  // namespace qv
