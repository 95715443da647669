// The converter's reader over a page renderer, and the PDF renderer factory.
#include "faxdoc/docreader.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "faxdoc/faxerrors.h"

namespace qv {
namespace {

std::mutex& FactoryMutex() {
  static std::mutex m;
  return m;
}

TPageRendererFactory& PdfFactory() {
  static TPageRendererFactory f;
  return f;
}

// Progress counts pages in these steps, so that a page's rows move it on.
constexpr uint64_t kProgressPerPage = 1000;

}  // namespace

void SetPdfRendererFactory(TPageRendererFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  PdfFactory() = std::move(factory);
}

std::unique_ptr<TFaxPageRenderer> MakePdfRenderer() {
  TPageRendererFactory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    factory = PdfFactory();
  }
  return factory ? factory() : nullptr;
}

TFaxDocumentReader::TFaxDocumentReader(std::unique_ptr<TFaxPageRenderer> renderer, std::string defaultExtension)
    : renderer_(std::move(renderer)), extension_(std::move(defaultExtension)) {}

TFaxDocumentReader::~TFaxDocumentReader() {
  if (open_ && renderer_) renderer_->Close();
}

int TFaxDocumentReader::OpenInput(TFaxConverterState& state, const std::string& name) {
  if (!renderer_) return -ecNoDocumentRenderer;
  // The document brings its own margins and is drawn at the fax line's
  // scale: no margin, doubling, halving or centring.
  state.LeftMargin = 0;
  state.Doubling = false;
  state.Halving = false;
  state.CenterOffset = 0;
  maxWidth_ = std::min<uint32_t>(state.PageWidth, kRasterLineSize * 8);
  const uint32_t dpiY = state.HighRes ? 196 : 98;
  if (int rc = renderer_->Open(name, 204, dpiY); rc < 0) return rc;
  open_ = true;
  const int rc = renderer_->NextPage(page_, maxWidth_);
  if (rc < 0) return rc;
  if (rc == 0) return -ecDocumentNoPages;
  row_ = 0;
  state.BytesTotal = uint64_t(renderer_->PageCount()) * kProgressPerPage;
  state.BytesRead = 0;
  return 0;
}

int TFaxDocumentReader::ReadRasterLine(TFaxConverterState& state, TRasterLine& line, size_t& length,
                                       bool& endOfPage, bool& morePages) {
  endOfPage = false;
  morePages = false;
  if (row_ < page_.Height()) {
    length = std::min<size_t>((std::min(page_.Width(), maxWidth_) + 7) / 8, line.size());
    std::memcpy(line.data(), page_.Row(row_), length);
    // Pixels of the last byte beyond the line's width are not coded.
    ++row_;
    if (page_.Height() > 0)
      state.BytesRead = uint64_t(state.PageNumber - 1) * kProgressPerPage + row_ * kProgressPerPage / page_.Height();
    return 0;
  }
  // The page is done: draw the next one into the same image, so that only
  // one page is held at a time.
  endOfPage = true;
  length = 0;
  const int rc = renderer_->NextPage(page_, maxWidth_);
  if (rc < 0) return rc;
  morePages = rc > 0;
  row_ = 0;
  return 0;
}

void TFaxDocumentReader::CloseInput(TFaxConverterState&) {
  if (open_ && renderer_) renderer_->Close();
  open_ = false;
  page_ = TFaxPageImage();
}

}  // namespace qv
