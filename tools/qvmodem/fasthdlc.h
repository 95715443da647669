// HDLC frames at the page rates for the virtual Class 1 modem: AT+FTH= and
// AT+FRH= with a V.27ter, V.29 or V.17 modulation, which error correction
// (T.30 Annex A) needs and spandsp's T.31 modem only offers at 300 bit/s.
//
// The layer sits between the DTE and the T.31 modem.  For AT+FTH=<mod> it
// tells the modem AT+FTM=<mod> and feeds it the bits of flags and frames
// (bit-stuffed, with their check sequence) as page data; for AT+FRH=<mod>
// it tells the modem AT+FRM=<mod> and reads frames out of the bits it
// delivers.  Towards the DTE it answers as T.31 asks: CONNECT, a frame with
// DLE ETX and OK or ERROR, CONNECT again after a non-final frame, OK after
// a final one or an empty frame, NO CARRIER when the carrier is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qvmodem {

// What the layer needs of its modem.
struct FastHdlcHost {
  std::function<void(const std::string&)> to_dte;   // bytes for the DTE
  std::function<void(const std::string&)> to_t31;   // bytes the T.31 modem reads as from its DTE
  std::function<int()> t31_tx_fill;                 // bytes waiting in the modem's transmit buffer
  std::function<bool()> echo, verbose;              // the modem's E and V settings
};

// Builds the bit stream of HDLC: flags, frames with their FCS, zero bits
// stuffed after five ones.  Bits come out first-sent first.
class HdlcBitTx {
 public:
  void Flags(int count);
  void Frame(const std::string& bytes);
  size_t Bits() const { return bits_.size(); }
  // Takes up to 8 bits as one byte, first bit in bit 0; false when fewer
  // than 8 are there.
  bool TakeByte(uint8_t* byte);

 private:
  void Put(int bit) { bits_.push_back(static_cast<uint8_t>(bit)); }
  std::deque<uint8_t> bits_;
};

// Reads HDLC frames out of a bit stream: flags delimit frames, a zero
// after five ones is dropped, seven ones abort.  A frame comes out with
// its two FCS octets and whether they check.
class HdlcBitRx {
 public:
  using Sink = std::function<void(const std::string& frame, bool ok)>;
  explicit HdlcBitRx(Sink sink) : sink_(std::move(sink)) {}
  void PutBit(int bit);
  void Reset();
  // Flags seen since the last Reset (framing has started).
  bool Synced() const { return flags_ > 0; }

 private:
  Sink sink_;
  uint32_t ones_ = 0;
  std::string frame_;
  uint8_t byte_ = 0;
  int nbits_ = 0;
  bool inFrame_ = false;
  int flags_ = 0;
};

class FastHdlc {
 public:
  explicit FastHdlc(FastHdlcHost host);

  // A whole command line from the DTE (without CR).  True when the layer
  // took it: "AT+FTH=?" and "AT+FRH=?" (the list with the fast
  // modulations), "AT+FTH=<fast>" and "AT+FRH=<fast>".  During a
  // reception at the page rate any other command first ends it.
  bool Command(const std::string& line);
  // The layer speaks for the modem: DTE bytes and modem output go to it.
  bool Active() const { return mode_ != Mode::kIdle; }
  // Transmitting: the DTE's bytes are frames, not commands.
  bool Transmitting() const {
    return mode_ == Mode::kTxStart || mode_ == Mode::kTx || mode_ == Mode::kTxEnding || mode_ == Mode::kTxEnded;
  }
  // Bytes from the DTE while transmitting (frames ending with DLE ETX).
  void FromDte(const uint8_t* buf, size_t len);
  // Bytes the T.31 modem sends to its DTE while the layer is active.
  void FromT31(const uint8_t* buf, size_t len);
  // Before each step of the line: keeps the modem's transmit buffer fed.
  void BeforeTx();
  // The line should wait for the DTE (a frame is owed, the buffer is short).
  bool WaitingForDte() const;
  // The call ended: back to idle.
  void Reset();

 private:
  enum class Mode { kIdle, kTxStart, kTx, kTxEnding, kTxEnded, kRxStart, kRx, kRxAborting };

  void Say(const std::string& text);  // a result code to the DTE
  void StartTx(int code);
  void StartRx(int code);
  void FrameFromDte(const std::string& frame);
  void RxFrame(const std::string& frame, bool ok);
  void DeliverQueued();
  void T31Line(const std::string& line);
  void T31Data(uint8_t c);
  void EndRx();

  FastHdlcHost host_;
  Mode mode_ = Mode::kIdle;
  int code_ = 0;
  int bytes_per_step_ = 36;
  // Transmitting.
  HdlcBitTx tx_;
  std::string dte_frame_;
  bool dte_dle_ = false;
  bool frame_owed_ = false;     // CONNECT went to the DTE, its frame has not ended
  bool end_after_ = false;      // the transmission ends once the bits are out
  bool etx_sent_ = false;
  int owed_steps_ = 0;          // line steps the DTE has owed its next frame
  bool timed_out_ = false;      // it owed it too long: the transmission ends with ERROR
  // Receiving.
  HdlcBitRx rx_;
  std::deque<std::pair<std::string, bool>> frames_;
  bool dte_waiting_ = false;    // the DTE asked for a frame
  bool connected_ = false;      // CONNECT went to the DTE in this reception
  bool carrier_gone_ = false;
  std::string pending_;         // a command that ends the reception, after the modem's answer
  // The modem's output, parsed.
  std::string t31_line_;
  bool t31_data_ = false;       // between the modem's CONNECT and DLE ETX
  bool t31_dle_ = false;
};

}  // namespace qvmodem
