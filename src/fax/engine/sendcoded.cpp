// Pages the send machine codes itself: when the session uses MR or MMR, or
// error correction, a page is decoded from its APF file (or drawn from a
// text cover) and coded whole in the session's coding, with the white lines
// and the header line that lead every page.
#include <algorithm>

#include "fax/engine/pagecoding.h"
#include "fax/engine/sendfax.h"
#include "faxdoc/pagedecode.h"

namespace qv {

namespace {
constexpr size_t kPieceSize = 1024;  // page data goes to the port in pieces of this size
}  // namespace

bool TFaxSender::CodesPages() const {
  // A Class 2 modem corrects errors itself: it takes the page as it is.
  return Modem.Session.Coding != TFaxCoding::MH || (Modem.Session.ECM && Common.ClassInUse == fcClass1);
}

int TFaxSender::CodePage(std::vector<uint8_t>& out) {
  const bool fine = Modem.ResChar == '1';
  const uint32_t width = wide_ ? 2048 : 1728;
  // With error correction the receiver keeps the data until the page is
  // whole: no fill for its printing time.
  const uint32_t minBits = Modem.Session.ECM ? 0 : uint32_t(std::max(Modem.Session.MinBytesPerLine, 0)) * 8;
  TSendPageCoder coder(Modem.Session.Coding, width, fine, minBits);
  coder.WhiteRows(kWhiteLines);
  if (!HeaderLine.empty()) {
    TFaxFontCells font;
    if (const int rc = LoadFaxFont(true, fine, font); rc < 0) return rc;
    for (const auto& row : RenderTextRows(font, ExpandTokens(HeaderLine), width, kLeftMargin))
      coder.RowAt(row, kLeftMargin);
  }
  const auto sink = [&coder](std::span<const uint8_t> row) { coder.Row(row); };
  if (coverPending_) {
    coverActive_ = true;
    if (CoverIsApf()) {
      if (!cover_.Header().HasSignature() || cover_.Header().PageCount == 0) {
        if (const int rc = cover_.Open(Common.CoverFileName); rc < 0) return rc;
      }
      if (const int rc = DecodeApfPage(cover_, 1, {}, sink); rc < 0) return rc;
    } else {
      if (const int rc = text_.Open(Common.CoverFileName); rc < 0) return rc;
      if (const int rc = LoadFaxFont(false, fine, textFont_); rc < 0) return rc;
      std::string line;
      while (text_.NextLine(line)) {
        for (const auto& row : RenderTextRows(textFont_, ExpandTokens(line), width, kLeftMargin))
          coder.RowAt(row, kLeftMargin);
      }
      text_.Close();
    }
  } else if (const int rc = DecodeApfPage(fax_, uint32_t(Common.CurrentPage), {}, sink); rc < 0) {
    return rc;
  }
  out = coder.Finish();
  return 0;
}

void TFaxSender::SendCodedPage() {
  pageData_.clear();
  pieceEnds_.clear();
  piece_ = 0;
  if (const int rc = CodePage(pageData_); rc < 0) return Fail(rc);
  for (size_t end = kPieceSize; end < pageData_.size(); end += kPieceSize) pieceEnds_.push_back(end);
  pieceEnds_.push_back(pageData_.size());
  Common.BytesTransferred = 0;
  Common.PageLength = uint32_t(pageData_.size());
  SetState(tfSendPage);
  ArmMain(Modem.PageTimeout);
  ArmOutFree(kFrameRoom);
}

}  // namespace qv
