// Class 1 error correction, sending (T.30 Annex A): after CFR each page is
// coded whole, cut into frames and sent in partial pages of up to 256
// frames at the page rate (AT+FTH=), closed by three RCP frames.  PPS asks
// the receiver whether the partial page came whole: MCF moves on, PPR names
// the frames to send again, RNR asks for patience (RR asks again).  After
// the fourth PPR for one partial page CTC moves to a lower rate first.
#include <algorithm>

#include "fax/engine/ecmframes.h"
#include "fax/engine/sendfax.h"

namespace qv {

namespace {

constexpr int kBeforeHdlcCommandMs = 40;
constexpr int kTurnaroundMs = 200;
// T.30: 75 ms after the page rate's carrier before V.21 starts.
constexpr int kAfterDataMs = 75;
// T.30: 75 ms from the end of the response (the modem's OK after it) to
// the page rate's carrier.
constexpr int kAfterResponseMs = 75;
constexpr int kRetryMs = 500;
constexpr int kRcpCount = 3;       // RCP goes three times, so that one gets through
constexpr int kPprsBeforeCtc = 4;  // T.30: the fourth PPR for a partial page
constexpr int kCommandTries = 3;   // a command without answer goes three times
constexpr int32_t kResponseWaitTicks = 54;  // T.30's T4, 3 s
constexpr int64_t kRnrLimitMs = 60000;     // T.30's T5: how long RNR may go on

}  // namespace

bool TFaxSender::IsEcmState(int state) { return state >= tf1EcmData && state <= tf1EcmResp; }

void TFaxSender::Class1EcmStartPage(int gapMs) {
  std::vector<uint8_t> data;
  if (const int rc = CodePage(data); rc < 0) return Fail(rc);
  const size_t frameSize = Modem.Session.Frame64 ? kEcmFrameSizeSmall : kEcmFrameSize;
  ecmPage_ = TEcmSendPage(std::move(data), frameSize);
  ecmBlock_ = 0;
  ecmPageDone_ = false;
  Common.BytesTransferred = 0;
  Common.PageLength = uint32_t(ecmPage_.Size());
  SetProgress(fpSendPage);
  Class1EcmStartBlock(gapMs);
}

void TFaxSender::Class1EcmStartBlock(int gapMs) {
  ecmToSend_.clear();
  for (int n = 0; n < ecmPage_.FramesIn(ecmBlock_); ++n) ecmToSend_.push_back(n);
  ecmPprs_ = 0;
  Class1EcmTransmit(gapMs);
}

void TFaxSender::Class1EcmTransmit(int gapMs) {
  ecmNext_ = 0;
  ecmRcps_ = 0;
  ecmEnded_ = false;
  // After CTC the new rate trains long, as after DCS.
  const char* code = ecmLong_ ? LongTrainCode(speed1_) : ShortTrainCode(speed1_);
  Class1Command(std::string("AT+FTH=") + code, gapMs);
  SetState(tf1EcmData);
}

void TFaxSender::Class1EcmNextFrame() {
  if (ecmNext_ < ecmToSend_.size()) {
    const int n = ecmToSend_[ecmNext_++];
    const auto data = ecmPage_.Frame(ecmBlock_, n);
    Class1SendFrame(BuildFcd(n, data), 0);
    Common.BytesTransferred += uint32_t(data.size());
  } else if (ecmRcps_ < kRcpCount) {
    ++ecmRcps_;
    Class1SendFrame(BuildRcp(), 0);
  } else {
    ecmEnded_ = true;
    Class1EndFrames();
  }
}

void TFaxSender::Class1EcmCommand(const THdlcFrame& command, int gapMs) {
  ecmCmd_ = command;
  Class1Command("AT+FTH=3", gapMs);
  SetState(tf1EcmCmd);
}

void TFaxSender::Class1EcmRetry() {
  if (++ecmTries_ >= kCommandTries) return Fail(-ecFaxTimeout);
  Class1Command("AT+FTH=3", kRetryMs);
  SetState(tf1EcmCmd);
}

void TFaxSender::Class1EcmAfterData() {
  ecmLong_ = false;
  const bool lastBlock = ecmBlock_ + 1 >= ecmPage_.Blocks();
  if (lastBlock && !ecmPageDone_) {
    // The page has gone out once: what follows it decides the post-page
    // message the PPS carries.
    ecmPageDone_ = true;
    if (const int rc = PageSent(); rc < 0) return Fail(rc);
    newParams1_ = Modem.MorePages && Modem.ResChar != Modem.PrevResChar;
    ecmPostPage_ = !Modem.MorePages ? kFcfEOP : newParams1_ ? kFcfEOM : kFcfMPS;
  }
  ecmTries_ = 0;
  SetProgress(fpSendPageStatus);
  Class1EcmCommand(BuildPps(lastBlock ? ecmPostPage_ : kFcfNull, ecmPageCount_, ecmBlock_,
                            ecmPage_.FramesIn(ecmBlock_)),
                   kAfterDataMs + kBeforeHdlcCommandMs);
}

void TFaxSender::Class1EcmBlockConfirmed() {
  ecmRnrSince_ = 0;
  if (ecmBlock_ + 1 < ecmPage_.Blocks()) {
    ++ecmBlock_;
    return Class1EcmStartBlock(kAfterResponseMs);
  }
  SetProgress(fpPageOK);
  ++ecmPageCount_;
  if (newParams1_) {
    // After EOM the receiver sends its DIS again.
    phaseB1_ = true;
    Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
    SetState(tf1Connect);
  } else if (Modem.MorePages) {
    Class1EcmStartPage(kAfterResponseMs);
  } else {
    Class1Command("AT+FTH=3", kBeforeHdlcCommandMs);
    SetState(tf1SendDCN);
  }
}

void TFaxSender::Class1EcmResponse() {
  ecmTries_ = 0;
  const uint8_t fcf = MaskedFcf(fcf1_);
  if (fcf == MaskedFcf(kFcfMCF)) {
    if (MaskedFcf(ecmCmd_.Fcf) == MaskedFcf(kFcfCTC)) return Class1EcmRetry();
    return Class1EcmBlockConfirmed();
  }
  if (fcf == MaskedFcf(kFcfPPR)) {
    ecmRnrSince_ = 0;
    const TEcmFrameMap map = MapOfPpr(lastFrame1_);
    ecmToSend_.clear();
    for (int n = 0; n < ecmPage_.FramesIn(ecmBlock_); ++n)
      if (MapHas(map, n)) ecmToSend_.push_back(n);
    // A map that names no frame of the partial page asks for all of it.
    if (ecmToSend_.empty())
      for (int n = 0; n < ecmPage_.FramesIn(ecmBlock_); ++n) ecmToSend_.push_back(n);
    if (++ecmPprs_ < kPprsBeforeCtc) return Class1EcmTransmit(kAfterResponseMs);
    ecmPprs_ = 0;
    ecmCtcSpeed_ = LowerSpeed(modemSpeeds_, remoteSpeeds_, speed1_);
    if (ecmCtcSpeed_ == 0) {
      // No lower rate to try: the page cannot be got across.  DCN first.
      refused1_ = -ecFaxSessionError;
      Class1Command("AT+FTH=3", kTurnaroundMs + kBeforeHdlcCommandMs);
      SetState(tf1SendDCN);
      return;
    }
    return Class1EcmCommand(BuildCtc(ecmCtcSpeed_), kTurnaroundMs + kBeforeHdlcCommandMs);
  }
  if (fcf == MaskedFcf(kFcfCTR)) {
    speed1_ = ecmCtcSpeed_;
    Modem.Session.BPS = BitRateOfSpeed(speed1_);
    ecmLong_ = true;
    return Class1EcmTransmit(kAfterResponseMs);
  }
  if (fcf == MaskedFcf(kFcfRNR)) {
    // The receiver is busy: RR asks again, for as long as T5 allows.
    const int64_t now = Clock().NowMs();
    if (ecmRnrSince_ == 0) ecmRnrSince_ = now;
    if (now - ecmRnrSince_ > kRnrLimitMs) return Fail(-ecFaxTimeout);
    return Class1EcmCommand(SimpleFrame(kFcfRR), kRetryMs);
  }
  if (fcf == MaskedFcf(kFcfRTN)) return Fail(-ecFaxSessionError);
  // Anything else (a repeat request, a frame out of place): the command
  // goes again.
  Class1EcmRetry();
}

void TFaxSender::Class1EcmLine(const std::string& line) {
  const bool ok = line == "OK";
  const bool connect = Holds(line, "CONNECT");
  switch (State()) {
    case tf1EcmData:
      if (connect && !ecmEnded_) return Class1EcmNextFrame();
      if (ok && ecmEnded_) Class1EcmAfterData();
      break;
    case tf1EcmCmd:
      if (!connect) break;
      Class1SendFrame(ecmCmd_);
      SetState(tf1EcmCmdSent);
      break;
    case tf1EcmCmdSent:
      if (!ok) break;
      Class1Command("AT+FRH=3", kTurnaroundMs + kBeforeHdlcCommandMs);
      ArmMain(kResponseWaitTicks);
      SetState(tf1EcmResp);
      break;
    case tf1EcmResp:
      if (connect) break;
      if (Holds(line, "ERROR")) return Class1EcmRetry();
      if (!ok || !frameDone1_) break;
      if (!final1_) {
        Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        ArmMain(kResponseWaitTicks);
        break;
      }
      Class1EcmResponse();
      break;
    default: break;
  }
}

void TFaxSender::Class1EcmTimeout() {
  if (State() != tf1EcmResp) return Fail(-ecFaxTimeout);
  // One character ends the modem's frame reception; the command goes again.
  const uint8_t blank = ' ';
  PutOut(&blank, 1);
  Class1EcmRetry();
}

}  // namespace qv
