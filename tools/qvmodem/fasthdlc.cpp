// HDLC frames at the page rates for the virtual Class 1 modem (fasthdlc.h).
#include "fasthdlc.h"

#include <algorithm>
#include <cstdlib>

#include <spandsp.h>

namespace qvmodem {

namespace {

// Escapes work the same way in both directions: DLE ETX ends a frame and DLE DLE is one data DLE.
// From the DTE only, DLE SUB stands for two data DLE bytes (see FromDte).
constexpr uint8_t kDle = 0x10, kEtx = 0x03, kSub = 0x1A;
// The fast modulations T.31 names, with their bit rates.
struct FastCode {
  int code, bps;
};
// A code missing from this table gets a rate of 0 from BitRate, so Command does not take the line
// and the T.31 modem handles it itself.
constexpr FastCode kFastCodes[] = {{24, 2400},  {48, 4800},   {72, 7200},   {73, 7200},
                                   {74, 7200},  {96, 9600},   {97, 9600},   {98, 9600},
                                   {121, 12000}, {122, 12000}, {145, 14400}, {146, 14400}};
// The answer to AT+FTH=? and AT+FRH=?: code 3 first, then every code in kFastCodes.
constexpr const char* kHdlcList = "3,24,48,72,73,74,96,97,98,121,122,145,146";
constexpr int kMaxFrameBits = 8 * 600;   // longer frames are dropped as noise
constexpr size_t kMaxQueuedFrames = 600;  // frames kept for a DTE that does not ask
// BeforeTx counts these steps only while the DTE owes a frame and has sent no byte of it.
constexpr int kDteTimeoutSteps = 250;     // 5 s of 20 ms line steps

// Linear search; any code not listed gives 0, including 3 and the -1 of a query.
int BitRate(int code) {
  for (const FastCode& f : kFastCodes)
    if (f.code == code) return f.bps;
  return 0;
}

// The frame check sequence of the first `n` bytes (ITU-T CRC-16, sent
// complemented, low octet first).
uint16_t Fcs(const std::string& bytes, size_t n) {
  // Frame appends these two octets low first. PutBit recomputes the value over all but the last
  // two received octets and compares.
  const uint16_t crc = crc_itu16_calc(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(n), 0xFFFF);
  return static_cast<uint16_t>(~crc);
}

// "AT+FTH=146" -> ('T', 146); "AT+FRH=?" -> ('R', -1); other lines -> (0, 0).
std::pair<char, int> HdlcCommand(const std::string& line) {
  // Eight is the shortest line that works: "AT+FxH=" plus at least one argument character. Index 4
  // is the direction, 5 must be 'H' and 6 must be '='.
  if (line.size() < 8 || line.compare(0, 4, "AT+F") != 0 || line[5] != 'H' || line[6] != '=') return {0, 0};
  const char dir = line[4];
  if (dir != 'T' && dir != 'R') return {0, 0};
  const std::string arg = line.substr(7);
  if (arg == "?") return {dir, -1};
  char* end = nullptr;
  const long v = std::strtol(arg.c_str(), &end, 10);
  // Any characters left after the number reject the line, so "AT+FTH=146x" gives (0, 0).
  if (arg.empty() || *end != '\0') return {0, 0};
  return {dir, static_cast<int>(v)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Bits

void HdlcBitTx::Flags(int count) {
  // 0x7E taken low bit first gives 0,1,1,1,1,1,1,0. Put is called directly, so flags are never
  // bit-stuffed.
  for (int i = 0; i < count; ++i)
    for (int b = 0; b < 8; ++b) Put((0x7E >> b) & 1);
}

void HdlcBitTx::Frame(const std::string& bytes) {
  std::string all = bytes;
  const uint16_t fcs = Fcs(bytes, bytes.size());
  all.push_back(static_cast<char>(fcs & 0xFF));
  all.push_back(static_cast<char>(fcs >> 8));
  // The run of ones carries across octet boundaries and into the FCS. With 0xFF the fifth one is
  // followed by a stuffed 0, then the remaining three ones.
  int ones = 0;
  for (char c : all) {
    for (int b = 0; b < 8; ++b) {
      const int bit = (static_cast<uint8_t>(c) >> b) & 1;
      Put(bit);
      ones = bit ? ones + 1 : 0;
      if (ones == 5) {
        Put(0);
        ones = 0;
      }
    }
  }
  // One closing flag; BeforeTx adds idle flags between frames as needed.
  Flags(1);
}

bool HdlcBitTx::TakeByte(uint8_t* byte) {
  // Fewer than 8 queued bits stay queued. The first bit queued lands in bit 0, the same order
  // T31Data uses to unpack received bytes.
  if (bits_.size() < 8) return false;
  uint8_t v = 0;
  for (int b = 0; b < 8; ++b) {
    v = static_cast<uint8_t>(v | (bits_.front() << b));
    bits_.pop_front();
  }
  *byte = v;
  return true;
}

void HdlcBitRx::Reset() {
  ones_ = 0;
  frame_.clear();
  byte_ = 0;
  nbits_ = 0;
  inFrame_ = false;
  flags_ = 0;
}

// A one counts toward a possible flag or abort and is also stored as data below. A zero after
// exactly five ones is a stuffed bit and is dropped; after six ones it completes a flag; after any
// other count it is data.
void HdlcBitRx::PutBit(int bit) {
  if (bit) {
    ++ones_;
    // The frame is discarded and inFrame_ stays false, so every bit is ignored until the next
    // flag. ones_ keeps counting past 7.
    if (ones_ >= 7) {  // abort (or a line of marks): no frame until the next flag
      inFrame_ = false;
      frame_.clear();
      nbits_ = 0;
      return;
    }
  } else {
    const uint32_t ones = ones_;
    ones_ = 0;
    if (ones == 5) return;  // a stuffed zero
    if (ones == 6) {
      // A flag.  Its first seven bits went into the frame before it showed;
      // they are taken back out.
      if (inFrame_) {
        // Example: a 4-octet frame leaves 4 octets plus the flag's 7 bits, so 39 bits in all. 39 -
        // 7 = 32, which is kept. Back-to-back flags give 0 - 7 + 7 = 0 and produce no frame.
        const int total = static_cast<int>(frame_.size()) * 8 + nbits_ - 7;
        // A frame that is not a whole number of octets goes to the sink marked bad. One under 32
        // bits (two octets plus the FCS) is dropped silently.
        if (total >= 32 && total % 8 == 0) {
          frame_.resize(static_cast<size_t>(total / 8));
          const uint16_t fcs = Fcs(frame_, frame_.size() - 2);
          const bool ok = static_cast<uint8_t>(frame_[frame_.size() - 2]) == (fcs & 0xFF) &&
                          static_cast<uint8_t>(frame_[frame_.size() - 1]) == (fcs >> 8);
          sink_(frame_, ok);
        } else if (total >= 32) {
          sink_(frame_, false);
        }
      }
      // A flag both closes the frame before it and opens the next one; flags_ feeds Synced.
      inFrame_ = true;
      ++flags_;
      frame_.clear();
      byte_ = 0;
      nbits_ = 0;
      return;
    }
  }
  if (!inFrame_) return;
  byte_ = static_cast<uint8_t>(byte_ | (bit << nbits_));
  if (++nbits_ == 8) {
    frame_.push_back(static_cast<char>(byte_));
    byte_ = 0;
    nbits_ = 0;
    // The frame is abandoned once it exceeds 600 octets; the rest is ignored until the next flag.
    if (static_cast<int>(frame_.size()) * 8 > kMaxFrameBits) {
      inFrame_ = false;
      frame_.clear();
    }
  }
}

// ---------------------------------------------------------------------------
// The layer

FastHdlc::FastHdlc(FastHdlcHost host)
    : host_(std::move(host)), rx_([this](const std::string& f, bool ok) { RxFrame(f, ok); }) {}

// Reset replaces tx_, which drops any queued bits. code_ and bytes_per_step_ keep their values.
void FastHdlc::Reset() {
  mode_ = Mode::kIdle;
  tx_ = HdlcBitTx();
  dte_frame_.clear();
  dte_dle_ = frame_owed_ = end_after_ = etx_sent_ = timed_out_ = false;
  owed_steps_ = 0;
  rx_.Reset();
  frames_.clear();
  dte_waiting_ = connected_ = carrier_gone_ = false;
  pending_.clear();
  t31_line_.clear();
  t31_data_ = t31_dle_ = false;
}

// The text goes out as given in both verbose and non-verbose form; only the framing differs (CR LF
// around it, or a trailing CR).
void FastHdlc::Say(const std::string& text) {
  host_.to_dte(host_.verbose() ? "\r\n" + text + "\r\n" : text + "\r");
}

bool FastHdlc::Command(const std::string& line) {
  // While the modem is confirming the abort, each new line replaces the waiting one. T31Line
  // replays it.
  if (mode_ == Mode::kRxAborting) {
    pending_ = line;
    return true;
  }
  const auto [dir, code] = HdlcCommand(line);
  const bool fast = dir != 0 && BitRate(code) > 0;
  if (mode_ == Mode::kRx || mode_ == Mode::kRxStart) {
    // A repeated AT+FRH with the same code asks for the next frame. It is answered at once if a
    // frame is queued, otherwise when a frame arrives or the carrier is gone.
    if (dir == 'R' && code == code_) {
      // The next frame of this reception.
      if (host_.echo()) host_.to_dte(line + "\r");
      dte_waiting_ = true;
      DeliverQueued();
      return true;
    }
    if (carrier_gone_) {
      // The modem has ended the reception itself: the command is its own.
      Reset();
      return Command(line);
    }
    // Any other command ends the reception; it runs once the modem is back.
    pending_ = line;
    mode_ = Mode::kRxAborting;
    // Any character from its DTE ends a T.31 +FRM reception. The modem's OK, ERROR or NO CARRIER
    // then releases pending_ in T31Line.
    host_.to_t31(" ");
    return true;
  }
  // While transmitting the layer takes no command lines.
  if (mode_ != Mode::kIdle || dir == 0) return false;
  if (code == -1) {
    if (host_.echo()) host_.to_dte(line + "\r");
    Say(kHdlcList);
    Say("OK");
    return true;
  }
  // Rates the T.31 modem offers for HDLC itself, such as 3, are left to it.
  if (!fast) return false;
  if (host_.echo()) host_.to_dte(line + "\r");
  if (dir == 'T')
    StartTx(code);
  else
    StartRx(code);
  return true;
}

void FastHdlc::StartTx(int code) {
  Reset();
  mode_ = Mode::kTxStart;
  code_ = code;
  // Bytes per 20 ms line step: 14400 / 8 / 50 = 36, and 2400 / 8 / 50 = 6. The floor of 1 keeps
  // the step size above zero.
  bytes_per_step_ = std::max(1, BitRate(code) / 8 / 50);
  host_.to_t31("AT+FTM=" + std::to_string(code) + "\r");
}

void FastHdlc::StartRx(int code) {
  Reset();
  mode_ = Mode::kRxStart;
  code_ = code;
  // The AT+FRH itself counts as the DTE's request for the first frame.
  dte_waiting_ = true;
  host_.to_t31("AT+FRM=" + std::to_string(code) + "\r");
}

void FastHdlc::FromDte(const uint8_t* buf, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    const uint8_t c = buf[i];
    // dte_dle_ persists between calls, so a DLE at the end of one buffer pairs with the next byte.
    // A DLE followed by any byte other than ETX, DLE or SUB is dropped together with that byte.
    if (dte_dle_) {
      dte_dle_ = false;
      if (c == kEtx) {
        std::string frame;
        frame.swap(dte_frame_);
        FrameFromDte(frame);
      } else if (c == kDle) {
        dte_frame_.push_back(static_cast<char>(kDle));
      } else if (c == kSub) {
        dte_frame_.append(2, static_cast<char>(kDle));
      }
      continue;
    }
    if (c == kDle) {
      dte_dle_ = true;
    } else if (dte_frame_.size() < 1024) {
      dte_frame_.push_back(static_cast<char>(c));
    }
  }
}

void FastHdlc::FrameFromDte(const std::string& frame) {
  if (mode_ != Mode::kTx && mode_ != Mode::kTxStart) return;
  frame_owed_ = false;
  if (frame.empty()) {
    // An empty frame ends the transmission.
    end_after_ = true;
  } else {
    tx_.Frame(frame);
    // Octet 1 is the HDLC control field, and 0x10 is its final bit. A control of 0x13 ends the
    // transmission; 0x03 asks the DTE for another frame.
    end_after_ = frame.size() >= 2 && (static_cast<uint8_t>(frame[1]) & 0x10) != 0;
  }
  if (end_after_) {
    // Three closing flags go out, and kTxEnding stops BeforeTx from sending another CONNECT.
    tx_.Flags(3);
    mode_ = Mode::kTxEnding;
  }
}

void FastHdlc::BeforeTx() {
  if (mode_ != Mode::kTx && mode_ != Mode::kTxEnding) return;
  // T.31: a DTE that owes the next frame for 5 s loses the transmission,
  // with ERROR.
  if (mode_ == Mode::kTx && frame_owed_ && dte_frame_.empty() && !dte_dle_) {
    if (++owed_steps_ >= kDteTimeoutSteps) {
      tx_.Flags(2);
      end_after_ = true;
      timed_out_ = true;
      mode_ = Mode::kTxEnding;
    }
  } else {
    owed_steps_ = 0;
  }
  // The next frame is asked for once the one before it is nearly out.
  const size_t low = static_cast<size_t>(bytes_per_step_) * 8 * 4;
  if (mode_ == Mode::kTx && !frame_owed_ && !end_after_ && tx_.Bits() < low) {
    frame_owed_ = true;
    Say("CONNECT");
  }
  int fill = host_.t31_tx_fill();
  // The modem's buffer is kept at least 256 bytes deep, or six steps' worth if larger. At 14400
  // bit/s that is 36 * 6 = 216, so the 256 floor applies.
  const int target = std::max(256, bytes_per_step_ * 6);
  std::string out;
  while (fill < target) {
    if (tx_.Bits() < 8) {
      if (end_after_) {
        // When the bits run out after the end is set, DLE ETX is sent once. The modem's later OK
        // or ERROR then resets the layer in T31Line.
        if (!etx_sent_) {
          out.push_back(static_cast<char>(kDle));
          out.push_back(static_cast<char>(kEtx));
          etx_sent_ = true;
          mode_ = Mode::kTxEnded;
        }
        break;
      }
      tx_.Flags(1);  // idle between frames: flags
    }
    uint8_t b = 0;
    tx_.TakeByte(&b);
    out.push_back(static_cast<char>(b));
    // A data DLE is doubled so the modem does not read it as an escape.
    if (b == kDle) out.push_back(static_cast<char>(kDle));
    ++fill;
  }
  if (!out.empty()) host_.to_t31(out);
}

bool FastHdlc::WaitingForDte() const {
  return frame_owed_ && tx_.Bits() < static_cast<size_t>(bytes_per_step_) * 8 * 4;
}

void FastHdlc::FromT31(const uint8_t* buf, size_t len) {
  // The loop stops as soon as a line handler puts the layer back to idle. Any bytes left in the
  // buffer are then not parsed.
  for (size_t i = 0; i < len && mode_ != Mode::kIdle; ++i) {
    const uint8_t c = buf[i];
    if (t31_data_) {
      if (t31_dle_) {
        t31_dle_ = false;
        if (c == kEtx) {
          // The modem's DLE ETX ends its data; a DLE followed by anything other than DLE or ETX is
          // dropped.
          t31_data_ = false;
        } else if (c == kDle) {
          T31Data(kDle);
        }
        continue;
      }
      if (c == kDle)
        t31_dle_ = true;
      else
        T31Data(c);
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (!t31_line_.empty()) {
        std::string line;
        line.swap(t31_line_);
        T31Line(line);
      }
    } else if (t31_line_.size() < 128) {
      t31_line_.push_back(static_cast<char>(c));
    }
  }
}

void FastHdlc::T31Data(uint8_t c) {
  for (int b = 0; b < 8; ++b) rx_.PutBit((c >> b) & 1);
}

void FastHdlc::T31Line(const std::string& line) {
  const bool ok = line == "OK", error = line == "ERROR", connect = line == "CONNECT";
  const bool noCarrier = line == "NO CARRIER";
  switch (mode_) {
    case Mode::kTxStart:
      if (connect) {
        mode_ = Mode::kTx;
        // T.30: the flags before the first frame last about 200 ms.
        tx_.Flags(bytes_per_step_ * 10);
        frame_owed_ = true;
        Say("CONNECT");
      } else if (error || ok) {
        Reset();
        Say("ERROR");
      }
      break;
    case Mode::kTx:
    case Mode::kTxEnding:
    case Mode::kTxEnded:
      if (ok || error) {
        // The DTE gets OK only when the modem answers after DLE ETX went out on schedule. An
        // earlier answer, or one after a timeout, becomes ERROR.
        const bool early = mode_ != Mode::kTxEnded || timed_out_;
        Reset();
        Say(ok && !early ? "OK" : "ERROR");
      }
      break;
    case Mode::kRxStart:
    case Mode::kRx:
      if (connect) {
        mode_ = Mode::kRx;
        t31_data_ = true;
      } else if (line == "+FCERROR" && mode_ == Mode::kRxStart) {
        Reset();
        Say("+FCERROR");
      } else if (noCarrier || ok || error) {
        // Frames already queued are still delivered. NO CARRIER follows only once the queue is
        // empty.
        carrier_gone_ = true;
        DeliverQueued();
      }
      break;
    case Mode::kRxAborting:
      if (ok || error || noCarrier) {
        std::string pending;
        pending.swap(pending_);
        Reset();
        // The replayed line goes back through Command first. If this layer does not take it, it
        // goes to the modem with its CR.
        if (!pending.empty() && !Command(pending)) host_.to_t31(pending + "\r");
      }
      break;
    case Mode::kIdle:
      break;
  }
}

void FastHdlc::RxFrame(const std::string& frame, bool ok) {
  // Frames arriving outside kRx, or once 600 are queued, are dropped.
  if (mode_ != Mode::kRx || frame.size() < 3 || frames_.size() >= kMaxQueuedFrames) return;
  frames_.emplace_back(frame, ok);
  DeliverQueued();
}

// Each DTE request gets one frame, sent as received including its two FCS octets. The verdict
// comes after DLE ETX: OK/0 when the FCS checks, ERROR/4 otherwise.
void FastHdlc::DeliverQueued() {
  if (!dte_waiting_) return;
  if (!frames_.empty()) {
    const auto [frame, ok] = frames_.front();
    frames_.pop_front();
    std::string out = host_.verbose() ? "\r\nCONNECT\r\n" : "1\r";
    for (char c : frame) {
      out.push_back(c);
      if (static_cast<uint8_t>(c) == kDle) out.push_back(static_cast<char>(kDle));
    }
    out.push_back(static_cast<char>(kDle));
    out.push_back(static_cast<char>(kEtx));
    out += host_.verbose() ? (ok ? "\r\nOK\r\n" : "\r\nERROR\r\n") : (ok ? "0\r" : "4\r");
    dte_waiting_ = false;
    host_.to_dte(out);
    return;
  }
  if (carrier_gone_) {
    Reset();
    Say("NO CARRIER");
  }
}

}  // namespace qvmodem
