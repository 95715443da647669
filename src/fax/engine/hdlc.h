// T.30 control frames for Class 1 modems: the HDLC frames the engine hands to
// the modem (address, control, FCF, information field, DLE ETX) and reads
// back from it, the DIS/DCS bit fields, the speed table with its modulation
// codes, and the scan-time codes.  Pure functions and a small collector, so
// tests and the fuzz target drive them without a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "faxdoc/faxcoding.h"

namespace qv {

// Frame control field values (T.30; the low bit is the X bit where a frame
// may arrive with either value).
constexpr uint8_t kFcfDIS = 0x80;
constexpr uint8_t kFcfCSI = 0x40;
constexpr uint8_t kFcfTSI = 0x43;
constexpr uint8_t kFcfDCS = 0x83;
constexpr uint8_t kFcfCFR = 0x84;
constexpr uint8_t kFcfFTT = 0x44;
constexpr uint8_t kFcfMPS = 0x4F;
constexpr uint8_t kFcfEOP = 0x2F;
constexpr uint8_t kFcfEOM = 0x8F;
constexpr uint8_t kFcfMCF = 0x8C;
constexpr uint8_t kFcfRTN = 0x4C;
constexpr uint8_t kFcfRTP = 0xCC;
constexpr uint8_t kFcfDCN = 0xFB;
// Received post-page messages after masking the X bit.
constexpr uint8_t kFcfMPSMasked = 0x4E;
constexpr uint8_t kFcfEOMMasked = 0x8E;

constexpr uint8_t kHdlcAddress = 0xFF;
constexpr uint8_t kHdlcControlMore = 0x03;
constexpr uint8_t kHdlcControlFinal = 0x13;
constexpr size_t kIdFrameLength = 20;

// What a received FCF stands for.
enum class TFrameKind : uint8_t { Other, DIS, ID, DCS, CFR, FTT, RTN, MCF, RTP, DCN };
TFrameKind KindOfFcf(uint8_t fcf);

// Speed index 1 (2400) to 6 (14400); 0 is "none".
constexpr int kSpeedMin = 1;
constexpr int kSpeedMax = 6;
int32_t BitRateOfSpeed(int index);
// Long-train modulation code ("AT+FTM=" for the training check and first page).
const char* LongTrainCode(int index);
// Short-train code (later pages, receiving page data).
const char* ShortTrainCode(int index);
// The codes when the modulation is V.17 (a DCS may name it at 7200 and
// 9600 as well, where the plain codes stand for V.29): 73/74 and 97/98.
const char* LongTrainCode(int index, bool v17);
const char* ShortTrainCode(int index, bool v17);
// A set of speeds as bits 1 << index; indices 1 and 2 are always present.
using TSpeedSet = uint8_t;
constexpr TSpeedSet kBaseSpeeds = (1u << 1) | (1u << 2);
// Parses a "AT+FTM=?" / "AT+FRM=?" list line: 72, 96, 121 and 145 add
// indices 3 to 6; 2400 and 4800 are always taken.
TSpeedSet ParseSpeedList(std::string_view line);
// The highest index in `set` (0 when empty).
int HighestSpeed(TSpeedSet set);
// The highest index in both sets whose bit rate does not exceed `desiredBps`
// (at least 1 when both hold index 1).
int ChooseSpeed(TSpeedSet ours, TSpeedSet theirs, int32_t desiredBps);
// The next lower index below `index` in both sets (0 when none is left).
int LowerSpeed(TSpeedSet ours, TSpeedSet theirs, int index);

// Scan-time code from the bits 0x70 of DIS/DCS byte 3.
int ScanCodeOfBits(uint8_t byte3);
// The byte 3 bits written into a DCS for (code, resolution).
uint8_t ScanBitsForDcs(int code, bool fine);
// Minimum bytes per coded line: scan time x bit rate / 8000.
int MinBytesPerLine(int scanCode, bool fine, int32_t bps);

// A frame as exchanged with the modem: control final flag, FCF, information.
struct THdlcFrame {
  bool Final = false;
  uint8_t Fcf = 0;
  std::string Info;
  // The control octet as received (0x03 or 0x13 from a T.30 sender).
  uint8_t Control = 0;
};

// The bytes sent to the modem for a frame: address, control, FCF,
// information, with DLE doubled, then DLE ETX.
std::string EncodeFrame(const THdlcFrame& frame);
// An ID frame (CSI/TSI): 20 bytes, blanks first, then the ID from its last
// character to its first (longer IDs keep their first 20 characters).
THdlcFrame IdFrame(uint8_t fcf, std::string_view id);
// The remote's ID from a received ID frame: the information bytes from the
// last to the first, blanks trimmed.
std::string RemoteIdOf(const THdlcFrame& frame);

// The codings and error correction a DIS offers beyond the speeds (T.30
// bits 16, 27 and 31).  T.6 needs error correction: without it MMR is not
// offered.
struct TDisOffer {
  bool MR = true;
  bool ECM = false;
  bool MMR = false;
};
// DIS we send: receiver, fine, the speed bits of our highest speed, the
// codings and error correction of `offer`.
THdlcFrame BuildDIS(int speedIndex, const TDisOffer& offer = {});

// The coding and error correction a DCS sets up.
struct TDcsCoding {
  TFaxCoding Coding = TFaxCoding::MH;
  bool ECM = false;
  bool Frame64 = false;  // ECM frames of 64 octets instead of 256
};
// DCS we send for the chosen speed, page resolution and width.
THdlcFrame BuildDCS(int speedIndex, bool fine, bool wide, int scanCode, const TDcsCoding& coding = {});

// What a DIS tells about the remote.
struct TDisCaps {
  TSpeedSet Speeds = kBaseSpeeds;
  bool Fine = false;
  bool Wide = false;
  int ScanCode = 0;
  bool MR = false;
  bool ECM = false;
  bool MMR = false;  // T.6, counted only together with ECM
};
// Missing information bytes count as zero.
TDisCaps DecodeDIS(std::string_view info);

// The coding and error correction a sender sets up from the remote's DIS:
// ECM when both sides want it and our modem carries HDLC at the page rate;
// then MMR when the remote takes it, else MR when it takes that, else MH.
TDcsCoding ChooseCoding(const TDisCaps& remote, bool wantEcm, bool modemEcm);

// What a DCS tells the receiver.
struct TDcsParams {
  int Speed = 1;
  bool V17 = false;  // the modulation is V.17 (always at 12000 and 14400)
  bool Fine = false;
  bool Wide = false;
  int ScanCode = 0;
  TFaxCoding Coding = TFaxCoding::MH;
  bool ECM = false;
  bool Frame64 = false;
};
TDcsParams DecodeDCS(std::string_view info);

// The training check is good when under 10 percent of its bytes are not
// zero (and some bytes came at all).
inline bool TrainingGood(uint32_t total, uint32_t nonZero) {
  return total > 0 && uint64_t(nonZero) * 10 < total;
}

// Collects a frame the modem delivers: DLE DLE is one DLE (DLE SUB two),
// DLE ETX ends the frame, DLE with anything else is dropped.  At most 128
// bytes are kept (the oldest dropped; SetFrameMax raises the bound).  On
// the end, leading bytes up to the address 0xFF are dropped; a frame without address, control and FCF is not
// valid, and neither is one that outgrew the buffer after its address came
// (its head is lost, so no byte of it can be trusted as the FCF).
class THdlcCollector {
 public:
  static constexpr size_t kFrameMax = 128;
  // Error correction frames carry 256 octets of page data.
  static constexpr size_t kEcmFrameMax = 300;
  // The most octets a frame may have (kFrameMax unless raised).
  void SetFrameMax(size_t max) { max_ = max; }
  // Adds one byte; true when it ended a frame (then Valid() and Frame()).
  bool Add(uint8_t c);
  bool Valid() const { return valid_; }
  const THdlcFrame& Frame() const { return frame_; }
  // Whether a frame has begun (its address byte came) and not yet ended:
  // line ends inside it are frame bytes, not modem responses.
  bool InFrame() const { return buf_.find(char(kHdlcAddress)) != std::string::npos; }
  void Clear();

 private:
  void Store(uint8_t c);
  std::string buf_;
  size_t max_ = kFrameMax;
  bool afterDle_ = false;
  bool valid_ = false;
  bool overflow_ = false;
  THdlcFrame frame_;
};

}  // namespace qv
