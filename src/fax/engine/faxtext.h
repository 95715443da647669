// Text for fax pages sent by the engine: the built-in fax font in its two
// sizes, turning a text line into raster rows, and the text-cover reader.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qv {

// A loaded fax font: 256 cells of `Rows` rows, `BytesPerRow` bytes each.
struct TFaxFontCells {
  int PixelWidth = 0;
  int Rows = 0;
  int BytesPerRow = 0;
  std::vector<uint8_t> Cells;
};

// Loads the small (12 x 8, 16-byte cells) or standard (20 x 16, 48-byte
// cells) font; in fine resolution every row is used twice.  0 or -8052.
int LoadFaxFont(bool small, bool fine, TFaxFontCells& font);

// The raster rows of one text line: the cells side by side from the first
// pixel, `font.Rows` rows, each (characters x width) pixels rounded up to
// whole bytes.  The text is cut to what fits on `pageWidth` less
// `leftMargin` pixels.
std::vector<std::vector<uint8_t>> RenderTextRows(const TFaxFontCells& font, const std::string& text,
                                                 uint32_t pageWidth, uint32_t leftMargin);

// Reads a text cover line by line: tabs expanded to the next multiple of 8,
// a line cut at a form feed, at most 255 characters.
class TTextCoverReader {
 public:
  int Open(const std::string& fileName);  // 0 or the negated error
  bool NextLine(std::string& line);
  void Close() { in_.close(); }
  bool IsOpen() const { return in_.is_open(); }

 private:
  std::ifstream in_;
};

}  // namespace qv
