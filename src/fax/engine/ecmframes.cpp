// Error correction frames for Class 1: building and reading FCD, RCP, PPS,
// PPR, CTC and EOR, the frame check sequence, the sender's partial pages and
// the receiver's frame map.
#include "fax/engine/ecmframes.h"

#include <algorithm>

namespace qv {

namespace {

uint8_t InfoByte(const THdlcFrame& frame, size_t i) {
  return i < frame.Info.size() ? uint8_t(frame.Info[i]) : 0;
}

}  // namespace

THdlcFrame SimpleFrame(uint8_t fcf) {
  THdlcFrame f;
  f.Final = true;
  f.Fcf = fcf;
  return f;
}

THdlcFrame BuildFcd(int number, std::span<const uint8_t> data) {
  THdlcFrame f;
  f.Fcf = kFcfFCD;
  f.Info.reserve(data.size() + 1);
  f.Info.push_back(char(number));
  f.Info.append(reinterpret_cast<const char*>(data.data()), data.size());
  return f;
}

THdlcFrame BuildRcp() {
  // T.4: RCP is not a final frame; the transmission ends after it.
  THdlcFrame f;
  f.Fcf = kFcfRCP;
  return f;
}

THdlcFrame BuildPps(uint8_t postPage, int page, int block, int frames) {
  THdlcFrame f = SimpleFrame(kFcfPPS);
  f.Info = {char(postPage), char(page & 0xFF), char(block & 0xFF), char(std::clamp(frames, 1, kEcmFramesMax) - 1)};
  return f;
}

THdlcFrame BuildEor(uint8_t postPage) {
  THdlcFrame f = SimpleFrame(kFcfEOR);
  f.Info = {char(postPage)};
  return f;
}

bool ParsePps(const THdlcFrame& frame, TPps& pps) {
  if (frame.Info.size() < 4) return false;
  pps.PostPage = MaskedFcf(InfoByte(frame, 0));
  pps.Page = InfoByte(frame, 1);
  pps.Block = InfoByte(frame, 2);
  pps.Frames = InfoByte(frame, 3) + 1;
  return true;
}

uint8_t PostPageOfEor(const THdlcFrame& frame) { return MaskedFcf(InfoByte(frame, 0)); }

THdlcFrame BuildPpr(const TEcmFrameMap& missing) {
  THdlcFrame f = SimpleFrame(kFcfPPR);
  f.Info.assign(reinterpret_cast<const char*>(missing.data()), missing.size());
  return f;
}

TEcmFrameMap MapOfPpr(const THdlcFrame& frame) {
  TEcmFrameMap map;
  for (size_t i = 0; i < map.size(); ++i) map[i] = i < frame.Info.size() ? uint8_t(frame.Info[i]) : 0xFF;
  return map;
}

THdlcFrame BuildCtc(int speedIndex) {
  // The first two octets of a DCS for that rate: the rate bits are in the second.
  const THdlcFrame dcs = BuildDCS(speedIndex, false, false, 0);
  THdlcFrame f = SimpleFrame(kFcfCTC);
  f.Info = {char(0x00), char(uint8_t(dcs.Info[1]) & 0x3C)};
  return f;
}

TDcsParams RateOfCtc(const THdlcFrame& frame) {
  return DecodeDCS(std::string_view(frame.Info).substr(0, std::min<size_t>(frame.Info.size(), 2)));
}

uint16_t HdlcFcs(std::string_view bytes) {
  // CRC-16 of ITU-T V.42 / ISO 3309, bits taken least significant first.
  uint16_t crc = 0xFFFF;
  for (char c : bytes) {
    crc ^= uint8_t(c);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
  }
  return uint16_t(~crc);
}

std::string_view WithoutFcs(const THdlcFrame& frame, uint8_t control) {
  const std::string_view info(frame.Info);
  if (info.size() < 2) return info;
  std::string head;
  head.reserve(info.size() + 1);
  head.push_back(char(kHdlcAddress));
  head.push_back(char(control));
  head.push_back(char(frame.Fcf));
  head.append(info.substr(0, info.size() - 2));
  const uint16_t fcs = HdlcFcs(head);
  // The check octets go out low octet first.
  if (uint8_t(info[info.size() - 2]) == (fcs & 0xFF) && uint8_t(info[info.size() - 1]) == (fcs >> 8))
    return info.substr(0, info.size() - 2);
  return info;
}

bool ListsFastHdlc(std::string_view list) {
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find_first_of(",()", pos);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(pos, end - pos);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\r')) item.remove_suffix(1);
    for (const char* fast : {"24", "48", "72", "73", "74", "96", "97", "98", "121", "122", "145", "146"})
      if (item == fast) return true;
    pos = end + 1;
  }
  return false;
}

TEcmSendPage::TEcmSendPage(std::vector<uint8_t> data, size_t frameSize)
    : data_(std::move(data)), frameSize_(frameSize == 0 ? kEcmFrameSize : frameSize) {}

int TEcmSendPage::Blocks() const {
  const size_t blockBytes = frameSize_ * kEcmFramesMax;
  return std::max<int>(1, int((data_.size() + blockBytes - 1) / blockBytes));
}

int TEcmSendPage::FramesIn(int block) const {
  const size_t blockBytes = frameSize_ * kEcmFramesMax;
  const size_t start = size_t(block) * blockBytes;
  if (start >= data_.size()) return 1;  // an empty page still sends one (empty) frame
  const size_t bytes = std::min(blockBytes, data_.size() - start);
  return int((bytes + frameSize_ - 1) / frameSize_);
}

std::span<const uint8_t> TEcmSendPage::Frame(int block, int frame) const {
  const size_t start = (size_t(block) * kEcmFramesMax + size_t(frame)) * frameSize_;
  if (start >= data_.size()) return {};
  return std::span<const uint8_t>(data_).subspan(start, std::min(frameSize_, data_.size() - start));
}

void TEcmReceiveBlock::Clear() {
  for (auto& d : frames_data_) d.clear();
  have_.fill(false);
  frames_ = 0;
  received_ = 0;
}

void TEcmReceiveBlock::Put(int number, std::string_view data) {
  if (number < 0 || number >= kEcmFramesMax) return;
  if (!have_[size_t(number)]) ++received_;
  have_[size_t(number)] = true;
  frames_data_[size_t(number)].assign(data);
}

void TEcmReceiveBlock::SetFrames(int frames) { frames_ = std::max(frames_, std::clamp(frames, 0, kEcmFramesMax)); }

TEcmFrameMap TEcmReceiveBlock::Missing() const {
  TEcmFrameMap map{};
  const int count = frames_ > 0 ? frames_ : kEcmFramesMax;
  for (int n = 0; n < count; ++n)
    if (!have_[size_t(n)]) MapSet(map, n);
  return map;
}

bool TEcmReceiveBlock::Complete() const {
  if (frames_ == 0) return false;
  for (int n = 0; n < frames_; ++n)
    if (!have_[size_t(n)]) return false;
  return true;
}

std::vector<uint8_t> TEcmReceiveBlock::Data() const {
  std::vector<uint8_t> out;
  for (int n = 0; n < frames_; ++n) {
    if (!have_[size_t(n)]) continue;
    const std::string& d = frames_data_[size_t(n)];
    out.insert(out.end(), d.begin(), d.end());
  }
  return out;
}

}  // namespace qv
