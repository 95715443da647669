// Page data between the APF files (MH) and the line (MH, MR or MMR).
#include "fax/engine/pagecoding.h"

#include <algorithm>

#include "faxdoc/mhencode.h"

namespace qv {

namespace {

TMrEncodeOptions EncodeOptions(bool fine, uint32_t minLineBits) {
  TMrEncodeOptions o;
  o.K = MrK(fine);
  o.MinLineBits = minLineBits;
  return o;
}

}  // namespace

TSendPageCoder::TSendPageCoder(TFaxCoding coding, uint32_t width, bool fine, uint32_t minLineBits)
    : width_(width), encoder_(coding, width, EncodeOptions(fine, minLineBits)) {}

void TSendPageCoder::WhiteRows(uint32_t count) {
  const std::vector<uint8_t> white((width_ + 7) / 8, 0);
  for (uint32_t i = 0; i < count; ++i) encoder_.EncodeRow(white);
}

void TSendPageCoder::RowAt(std::span<const uint8_t> row, uint32_t margin) {
  const size_t bytes = (width_ + 7) / 8;
  shifted_.assign(bytes, 0);
  const uint32_t whole = margin / 8, bits = margin % 8;
  for (size_t i = 0; i < row.size() && i + whole < bytes; ++i) {
    const uint8_t b = row[i];
    shifted_[i + whole] |= uint8_t(b >> bits);
    if (bits && i + whole + 1 < bytes) shifted_[i + whole + 1] |= uint8_t(b << (8 - bits));
  }
  encoder_.EncodeRow(shifted_);
}

std::vector<uint8_t> TSendPageCoder::Finish() {
  encoder_.Finish();
  encoder_.TakeInto(out_);
  return std::move(out_);
}

TReceivedPage::TReceivedPage(TFaxCoding coding, uint32_t width, TWrite write)
    : coding_(coding), width_(width), write_(std::move(write)) {
  if (coding_ == TFaxCoding::MH) {
    mh_.emplace(width_, [](std::span<const uint8_t>) {});
    return;
  }
  TMrDecodeOptions options;
  options.RepairLines = coding_ == TFaxCoding::MR;
  const TEncodeState state{width_, 0, false};
  mr_.emplace(
      coding_, width_,
      [this, state](std::span<const uint8_t> row) {
        if (error_ == 0) error_ = write_(EncodeLine(state, row));
      },
      options);
}

int TReceivedPage::Feed(std::span<const uint8_t> data) {
  if (error_ != 0) return error_;
  if (mh_) {
    mh_->Feed(data);
    error_ = write_(data);
  } else {
    mr_->Feed(data);
  }
  return error_;
}

int TReceivedPage::Finish() {
  if (error_ != 0 || mh_) return error_;
  mr_->Finish();
  if (error_ == 0) {
    const auto eop = EncodeEndOfPage();
    error_ = write_(eop);
  }
  return error_;
}

bool TReceivedPage::Ended() const { return mh_ ? mh_->Ended() : mr_->Ended(); }

}  // namespace qv
