// Error correction for Class 1 (T.30 Annex A, T.4 Annex A): a page is cut
// into numbered frames of 256 octets (64 when the DCS asks), sent in
// partial pages of up to 256 frames as HDLC frames at the page rate and
// closed with RCP.  The sender then asks with PPS whether the partial page
// came whole; the receiver keeps a map of the frames it holds and answers
// MCF, or PPR with the frames to send again.  Pure functions and small
// value types, so that tests and the fuzz target drive them without a port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fax/engine/hdlc.h"

namespace qv {

// Frames at the page rate (T.4 Annex A).
constexpr uint8_t kFcfFCD = 0x06;  // facsimile coded data: frame number, data
constexpr uint8_t kFcfRCP = 0x86;  // return to control: the partial page ends
// The sender's commands (X bit set: it received the DIS).
constexpr uint8_t kFcfPPS = 0xBF;  // partial page signal
constexpr uint8_t kFcfEOR = 0xCF;  // end of retransmission
constexpr uint8_t kFcfCTC = 0x13;  // continue to correct (at a lower rate)
constexpr uint8_t kFcfRR = 0x6F;   // receive ready: asks again after RNR
// The receiver's responses.
constexpr uint8_t kFcfPPR = 0xBC;  // partial page request: the frame map
constexpr uint8_t kFcfRNR = 0xEC;  // receiver not ready
constexpr uint8_t kFcfCTR = 0xC4;  // response to CTC
constexpr uint8_t kFcfERR = 0x1C;  // response to EOR
// The post-page message a PPS carries when the page goes on.
constexpr uint8_t kFcfNull = 0x00;

// A received FCF without its X bit.
inline uint8_t MaskedFcf(uint8_t fcf) { return uint8_t(fcf & 0xFE); }

constexpr int kEcmFramesMax = 256;  // frames of one partial page
constexpr size_t kEcmFrameSize = 256;
constexpr size_t kEcmFrameSizeSmall = 64;

// Frames missing from a partial page: bit n (byte n / 8, bit n % 8) stands
// for frame n.
using TEcmFrameMap = std::array<uint8_t, kEcmFramesMax / 8>;
inline bool MapHas(const TEcmFrameMap& map, int n) { return (map[size_t(n) / 8] >> (n % 8)) & 1; }
inline void MapSet(TEcmFrameMap& map, int n) { map[size_t(n) / 8] |= uint8_t(1u << (n % 8)); }

// FCD frame `number` with its data; RCP.
THdlcFrame BuildFcd(int number, std::span<const uint8_t> data);
THdlcFrame BuildRcp();

// PPS and EOR: the post-page message (kFcfNull, kFcfMPS, kFcfEOP, kFcfEOM),
// then for PPS the page and block counters (modulo 256) and the frames of
// the partial page less one.
struct TPps {
  uint8_t PostPage = kFcfNull;  // as received, X bit masked off
  uint8_t Page = 0, Block = 0;
  int Frames = 0;  // 1 to 256
};
THdlcFrame BuildPps(uint8_t postPage, int page, int block, int frames);
THdlcFrame BuildEor(uint8_t postPage);
// False when the information field is too short for a PPS.
bool ParsePps(const THdlcFrame& frame, TPps& pps);
// The post-page message of an EOR (kFcfNull when missing).
uint8_t PostPageOfEor(const THdlcFrame& frame);

// PPR with the map of frames to send again; the map a PPR asks for (octets
// missing from a short frame ask for every frame they stand for).
THdlcFrame BuildPpr(const TEcmFrameMap& missing);
TEcmFrameMap MapOfPpr(const THdlcFrame& frame);

// CTC names the rate of the retransmission as DCS bits 11 to 14 do.
THdlcFrame BuildCtc(int speedIndex);
// The rate a CTC names (DCS rules), with its modulation.
TDcsParams RateOfCtc(const THdlcFrame& frame);

// A response or command without information field.
THdlcFrame SimpleFrame(uint8_t fcf);

// The HDLC frame check sequence (ITU-T CRC-16) of `bytes`.
uint16_t HdlcFcs(std::string_view bytes);
// T.31 modems hand a received frame on with its two check octets; some
// leave them off.  The information field of `frame` (as collected, with
// address 0xFF and the control octet `control` before it) without the
// check octets when its last two octets are its FCS.
std::string_view WithoutFcs(const THdlcFrame& frame, uint8_t control);

// Whether an "AT+FTH=?" / "AT+FRH=?" answer names a modulation faster than
// V.21: the modem carries HDLC frames at the page rates.
bool ListsFastHdlc(std::string_view list);

// The page cut into frames and partial pages, as the sender keeps it until
// the receiver has confirmed every partial page.
class TEcmSendPage {
 public:
  TEcmSendPage() = default;
  TEcmSendPage(std::vector<uint8_t> data, size_t frameSize);

  int Blocks() const;
  // Frames of partial page `block` (1 to 256).
  int FramesIn(int block) const;
  std::span<const uint8_t> Frame(int block, int frame) const;
  size_t Size() const { return data_.size(); }

 private:
  std::vector<uint8_t> data_;
  size_t frameSize_ = kEcmFrameSize;
};

// The frames of one partial page as the receiver collects them.
class TEcmReceiveBlock {
 public:
  void Clear();
  // Keeps frame `number`'s data (a repeated frame replaces the first).
  void Put(int number, std::string_view data);
  // The partial page holds `frames` frames (as its PPS says; the largest
  // count heard stands).
  void SetFrames(int frames);
  int Frames() const { return frames_; }
  // Frames still missing below the count (all 256 before a count came).
  TEcmFrameMap Missing() const;
  bool Complete() const;
  // The frames in order, missing ones left out.
  std::vector<uint8_t> Data() const;
  int Received() const { return received_; }

 private:
  std::array<std::string, kEcmFramesMax> frames_data_;
  std::array<bool, kEcmFramesMax> have_{};
  int frames_ = 0;
  int received_ = 0;
};

}  // namespace qv
