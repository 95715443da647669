// Text for fax pages sent by the engine: the header line and text covers.
// The lines, the fax font and its drawing are the converter's (faxdoc);
// with enhanced text on, lines are drawn with the chosen fonts through the
// text renderer the Qt layer installs (faxdoc/textreader.h), so the engine
// itself needs no Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "faxdoc/textreader.h"

namespace qv {

// Enhanced text: the header line drawn with `HeaderFont` and text covers
// with `CoverFont` instead of the fax font.  The send component sets it when
// a transmission starts; one send runs at a time.
struct TEnhancedText {
  bool Enabled = false;
  TFaxFontInfo HeaderFont;
  TFaxFontInfo CoverFont;
};
void SetEnhancedText(const TEnhancedText& text);
TEnhancedText EnhancedText();

// A font loaded for sending text: the fax font's cells, or with enhanced
// text a renderer of the chosen font.
struct TFaxFontCells {
  TFaxFontData Font;
  std::shared_ptr<TTextLineRenderer> Renderer;
  bool HighRes = false;
  uint32_t Rows() const { return Renderer ? Renderer->Rows() : Font.Rows; }
};

// Loads the header font (`small`: the fax font's small size, 12 x 8) or the
// cover font (its standard size, 20 x 16), rows for fine resolution when
// `fine`; with enhanced text on and a renderer installed, the enhanced
// header or cover font instead.  0, -8052 (fax font) or -8055 (a font too
// large for a line).
int LoadFaxFont(bool small, bool fine, TFaxFontCells& font);

// The raster rows of one text line, each as wide as the page in bytes:
// the fax font's cells side by side from the first pixel (cut to what fits
// after `leftMargin`), or the renderer's drawing.
std::vector<std::vector<uint8_t>> RenderTextRows(const TFaxFontCells& font, const std::string& text,
                                                 uint32_t pageWidth, uint32_t leftMargin);

// Reads a text cover line by line with the converter's rules: a line ends
// at CR, LF or CR LF, tabs go to the next multiple of the converter's tab
// stop, a form feed ends a line and the text after it is the next line (a
// cover is one page, so nothing is dropped).
class TTextCoverReader {
 public:
  int Open(const std::string& fileName);  // 0 or the negated error
  bool NextLine(std::string& line);
  void Close() { source_.Close(); }
  bool IsOpen() const { return source_.IsOpen(); }

 private:
  TTextLineSource source_;
};

}  // namespace qv
