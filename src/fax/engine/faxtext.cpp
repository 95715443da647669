// The engine's text: the converter's lines and fax font, and the enhanced
// fonts through the installed renderer.
#include "fax/engine/faxtext.h"

#include <algorithm>
#include <mutex>

#include "faxdoc/faxconvert.h"

namespace qv {

namespace {

std::mutex& EnhancedMutex() {
  static std::mutex m;
  return m;
}
TEnhancedText& Enhanced() {
  static TEnhancedText e;
  return e;
}

// Text lines are drawn this wide at most: a wide page less the margin.
constexpr uint32_t kTextWidth = 2048;

}  // namespace

void SetEnhancedText(const TEnhancedText& text) {
  std::lock_guard<std::mutex> lock(EnhancedMutex());
  Enhanced() = text;
}

TEnhancedText EnhancedText() {
  std::lock_guard<std::mutex> lock(EnhancedMutex());
  return Enhanced();
}

int LoadFaxFont(bool small, bool fine, TFaxFontCells& font) {
  font = TFaxFontCells{};
  font.HighRes = fine;
  const TEnhancedText enhanced = EnhancedText();
  if (enhanced.Enabled) {
    std::unique_ptr<TTextLineRenderer> renderer = MakeTextRenderer(small ? enhanced.HeaderFont : enhanced.CoverFont);
    if (renderer) {
      if (const int rc = renderer->Prepare(kTextWidth, fine); rc < 0) return rc;
      if (renderer->Rows() > 0) {
        font.Renderer = std::move(renderer);
        return 0;
      }
    }
    // Without a renderer (a program without the Qt layer) the fax font serves.
  }
  return LoadFaxFont(small ? TFaxFont::ffSmall : TFaxFont::ffStandard, fine, font.Font);
}

std::vector<std::vector<uint8_t>> RenderTextRows(const TFaxFontCells& font, const std::string& text,
                                                 uint32_t pageWidth, uint32_t leftMargin) {
  const size_t lineBytes = std::min<size_t>(pageWidth / 8, kRasterLineSize);
  std::vector<std::vector<uint8_t>> rows(font.Rows(), std::vector<uint8_t>(lineBytes, 0));
  if (font.Renderer) {
    std::vector<uint8_t> bits;
    font.Renderer->Render(text, bits);
    const size_t rowBytes = font.Renderer->RowBytes();
    bits.resize(rowBytes * rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) EnhancedTextRow(bits.data() + r * rowBytes, rowBytes, font.HighRes, rows[r]);
    return rows;
  }
  const std::string shown = text.substr(0, FaxFontLineChars(font.Font, pageWidth, leftMargin));
  for (size_t r = 0; r < rows.size(); ++r) DrawFaxFontRow(font.Font, shown, uint32_t(r), rows[r]);
  return rows;
}

int TTextCoverReader::Open(const std::string& fileName) {
  uint64_t size = 0;
  return source_.Open(fileName, size);
}

bool TTextCoverReader::NextLine(std::string& line) {
  bool formFeed = false, got = false;
  // The converter's default tab stop, so a cover looks as it does converted.
  static const uint32_t tabStop = TFaxConverterState().TabStop;
  return source_.Next(tabStop, line, formFeed, got) == 0 && got;
}

}  // namespace qv
