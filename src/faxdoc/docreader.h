// Documents whose pages a renderer draws (PDF, PostScript): the converter
// asks the renderer for one page at a time at the fax resolution, so a long
// document needs the memory of one page, and codes each page at its true
// size from the left edge of the fax line.  A page narrower than the line
// (A4 at 204 dots per inch is 1687 pixels of 1728) is white on the right, a
// wider one (Letter, 1734) loses its rightmost pixels; that is where other
// fax software (Ghostscript's fax devices) puts a page too.
//
// PostScript is drawn by Ghostscript, run as a program.  PDF is drawn by a
// renderer that a library of its own installs (faxdoc/pdf, with Poppler);
// without one, PDF input fails with -ecNoDocumentRenderer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "faxdoc/faxconvert.h"
#include "faxdoc/pageimage.h"

namespace qv {

// Draws the pages of one document in order.
class TFaxPageRenderer {
 public:
  virtual ~TFaxPageRenderer() = default;
  // Opens `name` for drawing at dpiX x dpiY.  0, or -ecFileNotFound,
  // -ecDocumentDamaged, -ecDocumentEncrypted, -ecDocumentNoPages,
  // -ecNoDocumentRenderer.
  virtual int Open(const std::string& name, uint32_t dpiX, uint32_t dpiY) = 0;
  // Draws the next page into `page` (1 = black, as wide as the page is at
  // dpiX; only the first `maxWidth` pixels are needed).  1 when a page was
  // drawn, 0 after the last page, or a negative error.
  virtual int NextPage(TFaxPageImage& page, uint32_t maxWidth) = 0;
  // Pages of the document when known before drawing them, else 0.
  virtual uint32_t PageCount() const { return 0; }
  virtual void Close() = 0;
};

using TPageRendererFactory = std::function<std::unique_ptr<TFaxPageRenderer>()>;

// The PDF renderer factory (installed by faxdoc/pdf).  MakePdfRenderer
// gives nothing while none is installed.
void SetPdfRendererFactory(TPageRendererFactory factory);
std::unique_ptr<TFaxPageRenderer> MakePdfRenderer();

// PostScript drawn by Ghostscript ("gs" on the PATH, or the program that
// QV_GHOSTSCRIPT names).  A page that takes longer than `pageSeconds`
// ends the conversion with -ecDocumentDamaged: a document can loop forever.
constexpr int kPostScriptPageSeconds = 60;
std::unique_ptr<TFaxPageRenderer> MakePostScriptRenderer(int pageSeconds = kPostScriptPageSeconds);

// The converter's reader over a page renderer.  The page is placed from the
// left edge without margin or scaling.
class TFaxDocumentReader : public TFaxInputReader {
 public:
  TFaxDocumentReader(std::unique_ptr<TFaxPageRenderer> renderer, std::string defaultExtension);
  ~TFaxDocumentReader() override;
  std::string DefaultExtension() const override { return extension_; }
  int OpenInput(TFaxConverterState& state, const std::string& name) override;
  int ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length, bool& endOfPage,
                     bool& morePages) override;
  void CloseInput(TFaxConverterState& state) override;

 private:
  std::unique_ptr<TFaxPageRenderer> renderer_;
  std::string extension_;
  TFaxPageImage page_;
  uint32_t row_ = 0;
  uint32_t maxWidth_ = 1728;
  bool open_ = false;
};

}  // namespace qv
