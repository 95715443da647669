// T.30 control frames for Class 1 modems: frame building and reading, the
// DIS/DCS bit fields and the speed and scan-time tables.
#include "fax/engine/hdlc.h"

#include "fax/engine/responses.h"

namespace qv {

namespace {

constexpr uint8_t kDLE = 0x10;
constexpr uint8_t kETX = 0x03;
constexpr uint8_t kSUB = 0x1A;

constexpr int32_t kBitRates[kSpeedMax + 1] = {0, 2400, 4800, 7200, 9600, 12000, 14400};
constexpr const char* kLongTrain[kSpeedMax + 1] = {"", "24", "48", "72", "96", "121", "145"};
constexpr const char* kShortTrain[kSpeedMax + 1] = {"", "24", "48", "72", "96", "122", "146"};
constexpr const char* kLongTrainV17[kSpeedMax + 1] = {"", "24", "48", "73", "97", "121", "145"};
constexpr const char* kShortTrainV17[kSpeedMax + 1] = {"", "24", "48", "74", "98", "122", "146"};
// Byte 2 speed bits by speed index.  DIS offers everything up to the speed;
// DCS names one modulation.  T.30: a modem with the V.17 rates (12000 and
// up) offers V.27 ter, V.29 and V.17 (bits 11, 12 and 14); bit 13 alone
// stood for V.33 in earlier editions, which a Class 1 modem does not speak.
constexpr uint8_t kDisSpeedBits[kSpeedMax + 1] = {0, 0x00, 0x08, 0x0C, 0x0C, 0x2C, 0x2C};
// T.30: 12000 is the V.17 pair (bits 12 and 14), as the 12000 training
// ("121") the modem is told to use is V.17.
constexpr uint8_t kDcsSpeedBits[kSpeedMax + 1] = {0, 0x00, 0x08, 0x0C, 0x04, 0x28, 0x20};
// Scan-time code by byte 3 bits 0x70 (>> 4).
constexpr int kScanCodeOfBits[8] = {5, 1, 3, 4, 7, 6, 2, 0};
// DCS byte 3 bits indexed by fine + 2 x code.
constexpr uint8_t kDcsScanBits[16] = {0x70, 0x70, 0x10, 0x10, 0x20, 0x10, 0x20, 0x20,
                                      0x00, 0x20, 0x00, 0x00, 0x40, 0x00, 0x40, 0x40};

// T.30 bits beyond the speeds: 16 (two-dimensional coding) in byte 2;
// 27 (error correction), 28 (DCS: 64-octet frames) and 31 (T.6 coding) in
// byte 4.
constexpr uint8_t kBit2D = 0x80;
constexpr uint8_t kBitEcm = 0x04;
constexpr uint8_t kBitFrame64 = 0x08;
constexpr uint8_t kBitT6 = 0x40;

bool ValidSpeed(int index) { return index >= kSpeedMin && index <= kSpeedMax; }

uint8_t InfoByte(std::string_view info, size_t i) {
  return i < info.size() ? uint8_t(info[i]) : 0;
}

}  // namespace

TFrameKind KindOfFcf(uint8_t fcf) {
  switch (fcf) {
    case 0x80: case 0x81: return TFrameKind::DIS;
    case 0x40: case 0x41: case 0x42: case 0x43: return TFrameKind::ID;
    case 0x82: case 0x83: return TFrameKind::DCS;
    case 0x84: case 0x85: return TFrameKind::CFR;
    case 0x44: case 0x45: return TFrameKind::FTT;
    case 0x4C: case 0x4D: return TFrameKind::RTN;
    case 0x8C: case 0x8D: return TFrameKind::MCF;
    case 0xCC: case 0xCD: return TFrameKind::RTP;
    case 0xFA: case 0xFB: return TFrameKind::DCN;
    default: return TFrameKind::Other;
  }
}

int32_t BitRateOfSpeed(int index) { return ValidSpeed(index) ? kBitRates[index] : 0; }
const char* LongTrainCode(int index) { return ValidSpeed(index) ? kLongTrain[index] : ""; }
const char* ShortTrainCode(int index) { return ValidSpeed(index) ? kShortTrain[index] : ""; }
const char* LongTrainCode(int index, bool v17) {
  return !v17 ? LongTrainCode(index) : ValidSpeed(index) ? kLongTrainV17[index] : "";
}
const char* ShortTrainCode(int index, bool v17) {
  return !v17 ? ShortTrainCode(index) : ValidSpeed(index) ? kShortTrainV17[index] : "";
}

TSpeedSet ParseSpeedList(std::string_view line) {
  TSpeedSet set = kBaseSpeeds;
  // Items are compared whole: "145" must not make "14" or "45" count.
  size_t pos = 0;
  while (pos <= line.size()) {
    size_t comma = line.find(',', pos);
    if (comma == std::string_view::npos) comma = line.size();
    std::string_view item = line.substr(pos, comma - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '(')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == ')' || item.back() == '\r'))
      item.remove_suffix(1);
    if (item == "72") set |= 1u << 3;
    else if (item == "96") set |= 1u << 4;
    else if (item == "121") set |= 1u << 5;
    else if (item == "145") set |= 1u << 6;
    pos = comma + 1;
  }
  return set;
}

int HighestSpeed(TSpeedSet set) {
  for (int i = kSpeedMax; i >= kSpeedMin; --i)
    if (set & (1u << i)) return i;
  return 0;
}

int ChooseSpeed(TSpeedSet ours, TSpeedSet theirs, int32_t desiredBps) {
  for (int i = kSpeedMax; i >= kSpeedMin; --i)
    if ((ours & theirs & (1u << i)) && kBitRates[i] <= desiredBps) return i;
  return (ours & theirs & (1u << 1)) ? 1 : 0;
}

int LowerSpeed(TSpeedSet ours, TSpeedSet theirs, int index) {
  for (int i = index - 1; i >= kSpeedMin; --i)
    if (ours & theirs & (1u << i)) return i;
  return 0;
}

int ScanCodeOfBits(uint8_t byte3) { return kScanCodeOfBits[(byte3 >> 4) & 7]; }

uint8_t ScanBitsForDcs(int code, bool fine) {
  if (code < 0 || code > 7) code = 0;
  return kDcsScanBits[(fine ? 1 : 0) + 2 * code];
}

int MinBytesPerLine(int scanCode, bool fine, int32_t bps) {
  return int(int64_t(ScanTimeMs(scanCode, fine)) * bps / 8000);
}

std::string EncodeFrame(const THdlcFrame& frame) {
  std::string head;
  head.push_back(char(kHdlcAddress));
  head.push_back(char(frame.Final ? kHdlcControlFinal : kHdlcControlMore));
  head.push_back(char(frame.Fcf));
  head += frame.Info;
  std::string out;
  AppendDleStuffed(out, reinterpret_cast<const uint8_t*>(head.data()), head.size());
  out.push_back(char(kDLE));
  out.push_back(char(kETX));
  return out;
}

THdlcFrame IdFrame(uint8_t fcf, std::string_view id) {
  if (id.size() > kIdFrameLength) id = id.substr(0, kIdFrameLength);
  THdlcFrame f;
  f.Fcf = fcf;
  f.Info.assign(kIdFrameLength - id.size(), ' ');
  f.Info.append(id.rbegin(), id.rend());
  return f;
}

std::string RemoteIdOf(const THdlcFrame& frame) {
  std::string id(frame.Info.rbegin(), frame.Info.rend());
  if (id.size() > kIdFrameLength) id.erase(0, id.size() - kIdFrameLength);
  const size_t first = id.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = id.find_last_not_of(' ');
  return id.substr(first, last - first + 1);
}

THdlcFrame BuildDIS(int speedIndex, const TDisOffer& offer) {
  THdlcFrame f;
  f.Final = true;
  f.Fcf = kFcfDIS;
  const uint8_t speed = ValidSpeed(speedIndex) ? kDisSpeedBits[speedIndex] : 0;
  const uint8_t b2 = uint8_t(0x02 | 0x40 | speed | (offer.MR ? kBit2D : 0));
  const uint8_t b4 = uint8_t((offer.ECM ? kBitEcm : 0) | (offer.ECM && offer.MMR ? kBitT6 : 0));
  f.Info = {char(0x00), char(b2), char(0xF9), char(b4)};
  return f;
}

THdlcFrame BuildDCS(int speedIndex, bool fine, bool wide, int scanCode, const TDcsCoding& coding) {
  THdlcFrame f;
  f.Final = true;
  f.Fcf = kFcfDCS;
  const uint8_t speed = ValidSpeed(speedIndex) ? kDcsSpeedBits[speedIndex] : 0;
  const uint8_t b2 =
      uint8_t(0x02 | (fine ? 0x40 : 0) | speed | (coding.Coding == TFaxCoding::MR ? kBit2D : 0));
  const uint8_t b3 = uint8_t(ScanBitsForDcs(scanCode, fine) | 0x88 | (wide ? 0x01 : 0));
  uint8_t b4 = 0;
  if (coding.ECM) b4 = uint8_t(kBitEcm | (coding.Frame64 ? kBitFrame64 : 0) |
                               (coding.Coding == TFaxCoding::MMR ? kBitT6 : 0));
  f.Info = {char(0x00), char(b2), char(b3), char(b4)};
  return f;
}

TDcsCoding ChooseCoding(const TDisCaps& remote, bool wantEcm, bool modemEcm) {
  TDcsCoding c;
  c.ECM = wantEcm && modemEcm && remote.ECM;
  if (c.ECM && remote.MMR) c.Coding = TFaxCoding::MMR;
  else if (remote.MR) c.Coding = TFaxCoding::MR;
  return c;
}

TDisCaps DecodeDIS(std::string_view info) {
  const uint8_t b2 = InfoByte(info, 1), b3 = InfoByte(info, 2);
  // Byte 4 counts only when byte 3 says it follows (its extend bit).
  const uint8_t b4 = (b3 & 0x80) ? InfoByte(info, 3) : 0;
  TDisCaps caps;
  if (b2 & 0x20) caps.Speeds |= 1u << 6;
  // T.30: V.17 (bit 14) covers 12000 as well.
  if (b2 & 0x30) caps.Speeds |= 1u << 5;
  if ((b2 & 0x0C) == 0x04) caps.Speeds |= 1u << 4;
  if ((b2 & 0x0C) == 0x0C) caps.Speeds |= (1u << 3) | (1u << 4);
  caps.Fine = (b2 & 0x40) != 0;
  caps.Wide = (b3 & 3) == 1;
  caps.ScanCode = ScanCodeOfBits(b3);
  caps.MR = (b2 & kBit2D) != 0;
  caps.ECM = (b4 & kBitEcm) != 0;
  caps.MMR = caps.ECM && (b4 & kBitT6) != 0;
  return caps;
}

TDcsParams DecodeDCS(std::string_view info) {
  const uint8_t b2 = InfoByte(info, 1), b3 = InfoByte(info, 2);
  const uint8_t b4 = (b3 & 0x80) ? InfoByte(info, 3) : 0;
  TDcsParams p;
  // T.30 bits 11 to 14: with bit 14 (0x20) the modulation is V.17 at every
  // rate, so 0x24 is V.17 at 9600 and 0x2C V.17 at 7200, not V.29.
  switch (b2 & 0x3C) {
    case 0x20: p.Speed = 6; break;
    case 0x28: case 0x10: p.Speed = 5; break;
    case 0x00: p.Speed = 1; break;
    case 0x04: case 0x24: p.Speed = 4; break;
    case 0x08: p.Speed = 2; break;
    default: p.Speed = 3; break;
  }
  p.V17 = (b2 & 0x30) == 0x20 || p.Speed >= 5;
  p.Fine = (b2 & 0x40) != 0;
  p.Wide = (b3 & 3) == 1;
  p.ScanCode = ScanCodeOfBits(b3);
  p.ECM = (b4 & kBitEcm) != 0;
  p.Frame64 = p.ECM && (b4 & kBitFrame64) != 0;
  // T.6 is coded only with error correction; a DCS naming it without is
  // taken at its 2-D bit.
  if (p.ECM && (b4 & kBitT6)) p.Coding = TFaxCoding::MMR;
  else if (b2 & kBit2D) p.Coding = TFaxCoding::MR;
  return p;
}

void THdlcCollector::Clear() {
  buf_.clear();
  afterDle_ = false;
  valid_ = false;
  overflow_ = false;
  frame_ = THdlcFrame{};
}

void THdlcCollector::Store(uint8_t c) {
  if (buf_.size() >= max_) {
    // Noise before a frame may go; the head of a frame may not.
    if (uint8_t(buf_[0]) == kHdlcAddress) overflow_ = true;
    buf_.erase(0, 1);
  }
  buf_.push_back(char(c));
}

bool THdlcCollector::Add(uint8_t c) {
  if (!afterDle_) {
    if (c == kDLE) afterDle_ = true;
    else Store(c);
    return false;
  }
  afterDle_ = false;
  if (c == kDLE) {
    Store(kDLE);
    return false;
  }
  if (c == kSUB) {
    Store(kDLE);
    Store(kDLE);
    return false;
  }
  if (c != kETX) return false;
  const size_t start = buf_.find(char(kHdlcAddress));
  valid_ = !overflow_ && start != std::string::npos && buf_.size() - start >= 3;
  overflow_ = false;
  frame_ = THdlcFrame{};
  if (valid_) {
    frame_.Control = uint8_t(buf_[start + 1]);
    frame_.Final = (frame_.Control & 0x10) != 0;
    frame_.Fcf = uint8_t(buf_[start + 2]);
    frame_.Info = buf_.substr(start + 3);
  }
  buf_.clear();
  return true;
}

}  // namespace qv
