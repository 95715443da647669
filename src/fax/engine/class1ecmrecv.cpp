// Class 1 error correction, receiving (T.30 Annex A): after CFR the page
// comes as numbered frames at the page rate (AT+FRH=), a partial page at a
// time, closed by RCP.  The frames are kept in a map; the sender's PPS asks
// whether the partial page is whole: it is then added to the page and
// confirmed with MCF, else PPR names the frames to send again.  CTC brings
// the retransmission at a lower rate (CTR), EOR gives a partial page up
// (ERR), RR asks for the last response again.  A whole page goes into the
// file as MH, whatever its coding on the line.
#include <algorithm>

#include "fax/engine/ecmframes.h"
#include "fax/engine/recvfax.h"

namespace qv {

namespace {

constexpr int kBeforeHdlcCommandMs = 40;
constexpr int kTurnaroundMs = 200;
constexpr int kPostRetries = 3;  // silences while waiting for the sender's command
constexpr int kMaxBadEcmFrames = 10;  // ERROR answers in a row while waiting for it
// The sender's frames at the page rate come after its command has been
// answered: up to T.30's T2 (6 s) for the first of them.
constexpr int32_t kDataWaitTicks = 109;

}  // namespace

bool TFaxReceiver::IsEcmState(int state) { return state >= rf1EcmData && state <= rf1EcmResp; }

void TFaxReceiver::Class1EcmListen(bool longTrain) {
  frames1_.SetFrameMax(THdlcCollector::kEcmFrameMax);
  const char* code = longTrain ? LongTrainCode(dcs1_.Speed, dcs1_.V17) : ShortTrainCode(dcs1_.Speed, dcs1_.V17);
  Class1Command(std::string("AT+FRH=") + code, kBeforeHdlcCommandMs);
  ArmMain(kDataWaitTicks);
  ecmCode_ = code;
  SetState(rf1EcmData);
}

void TFaxReceiver::Class1EcmFrame(const THdlcFrame& frame) {
  // An FCD frame counts once the modem's OK says its check sequence was
  // right; RCP only closes the partial page, whose command follows.
  if (State() != rf1EcmData || frame.Fcf != kFcfFCD) return;
  ecmPending_ = frame;
  ecmHasPending_ = true;
}

void TFaxReceiver::Class1EcmKeepFrame() {
  if (!ecmHasPending_) return;
  ecmHasPending_ = false;
  const THdlcFrame& frame = ecmPending_;
  const std::string_view info = WithoutFcs(frame, frame.Control);
  if (info.empty()) return;
  if (!ecmInPage_) {
    // The page's first frame: the page begins in the file.
    StartPage();
    if (State() == rfAbort) return;
    SetState(rf1EcmData);
    ecmInPage_ = true;
  }
  ecmBlock_.Put(uint8_t(info[0]), info.substr(1));
  Common.BytesTransferred += uint32_t(info.size() - 1);
}

void TFaxReceiver::Class1EcmRespond(const THdlcFrame& response, TEcmNext next) {
  ecmResp_ = response;
  ecmNext_ = next;
  Class1Command("AT+FTH=3", kBeforeHdlcCommandMs);
  SetState(rf1EcmResp);
}

int TFaxReceiver::Class1EcmCommitBlock() {
  const std::vector<uint8_t> data = ecmBlock_.Data();
  ecmBlock_.Clear();
  if (!ecmInPage_ || data.empty()) return 0;
  pageBytes_ += uint32_t(data.size());
  if (pageBytes_ > MaxPageBytes) return -ecFaxSessionError;
  buf_.assign(data.begin(), data.end());
  return FlushPageBuffer();
}

void TFaxReceiver::Class1EcmPageEnd(uint8_t postPage) {
  morePages1_ = postPage == kFcfMPSMasked || postPage == kFcfEOMMasked;
  newParams1_ = postPage == kFcfEOMMasked;
  SetProgress(fpGetPageResult);
  // A page of which a partial page was given up is not kept.
  if (ecmInPage_) {
    if (const int rc = Class1ClosePage(!ecmPageBad_); rc < 0) return Fail(rc);
  }
  ecmInPage_ = ecmPageBad_ = false;
  fileState_ = morePages1_ ? 2 : 4;
  SetProgress(fpCheckMorePages);
}

void TFaxReceiver::Class1EcmCommand(const THdlcFrame& frame) {
  const uint8_t fcf = MaskedFcf(frame.Fcf);
  postWaits1_ = 0;
  if (fcf == MaskedFcf(kFcfPPS)) {
    TPps pps;
    if (!ParsePps(frame, pps)) return Class1EcmListenForCommand();
    const bool repeat = ecmConfirmed_ && pps.Page == ecmLastPps_.Page && pps.Block == ecmLastPps_.Block &&
                        ecmBlock_.Received() == 0;
    if (repeat) {
      // Our MCF got lost and the sender asks again: it gets the same answer.
      return Class1EcmRespond(SimpleFrame(kFcfMCF), ecmLastNext_);
    }
    ecmBlock_.SetFrames(pps.Frames);
    if (!ecmBlock_.Complete()) return Class1EcmRespond(BuildPpr(ecmBlock_.Missing()), TEcmNext::Data);
    if (const int rc = Class1EcmCommitBlock(); rc < 0) return Fail(rc);
    ecmConfirmed_ = true;
    ecmLastPps_ = pps;
    TEcmNext next = TEcmNext::Data;
    if (pps.PostPage != kFcfNull) {
      Class1EcmPageEnd(pps.PostPage);
      if (State() == rfAbort) return;
      next = TEcmNext::AfterPage;
    }
    ecmLastNext_ = next;
    return Class1EcmRespond(SimpleFrame(kFcfMCF), next);
  }
  if (fcf == MaskedFcf(kFcfCTC)) {
    // The retransmission comes at the rate CTC names, with a long training.
    const TDcsParams rate = RateOfCtc(frame);
    if (modemSpeeds_ & (1u << rate.Speed)) {
      dcs1_.Speed = rate.Speed;
      dcs1_.V17 = rate.V17 || (dcs1_.V17 && rate.Speed >= 3);
      Modem.Session.BPS = BitRateOfSpeed(rate.Speed);
    }
    return Class1EcmRespond(SimpleFrame(kFcfCTR), TEcmNext::DataLong);
  }
  if (fcf == MaskedFcf(kFcfEOR)) {
    // The sender gives the partial page up: what is missing stays missing.
    const uint8_t post = PostPageOfEor(frame);
    ecmBlock_.Clear();
    if (ecmInPage_) ecmPageBad_ = true;
    TEcmNext next = TEcmNext::Data;
    if (post != kFcfNull) {
      Class1EcmPageEnd(post);
      if (State() == rfAbort) return;
      next = TEcmNext::AfterPage;
    }
    return Class1EcmRespond(SimpleFrame(kFcfERR), next);
  }
  if (fcf == MaskedFcf(kFcfRR)) return Class1EcmRespond(ecmResp_, ecmNext_);
  if (KindOfFcf(frame.Fcf) == TFrameKind::DCS) {
    // The sender did not hear our CFR and set up the session again: its
    // training follows.
    Class1Command(std::string("AT+FRM=") + LongTrainCode(dcs1_.Speed, dcs1_.V17), kBeforeHdlcCommandMs);
    SetState(rf1StrtTrn);
    return;
  }
  Class1EcmListenForCommand();
}

void TFaxReceiver::Class1EcmListenForCommand() {
  Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
  ArmMain(FrameWaitTicks);
  SetState(rf1EcmPost);
}

void TFaxReceiver::Class1EcmAfterResponse() {
  switch (ecmNext_) {
    case TEcmNext::Data: return Class1EcmListen(false);
    case TEcmNext::DataLong: return Class1EcmListen(true);
    case TEcmNext::AfterPage: break;
  }
  if (morePages1_ && !newParams1_) return Class1EcmListen(false);
  if (morePages1_) {
    // After EOM (given up with ERR): CSI and DIS for the new parameters.
    Delay(kTurnaroundMs);
    return Class1SendCsiDis();
  }
  Class1Command("AT+FRH=3", kTurnaroundMs + kBeforeHdlcCommandMs);
  if (const int rc = CloseReceiveFile(); rc < 0) return Fail(rc);
  LogCode(lfaxReceiveOk);
  SetProgress(fpGetHangup);
  SetState(rf1WaitDCN);
}

void TFaxReceiver::Class1EcmLine(const std::string& line) {
  const bool ok = line == "OK";
  const bool connect = Holds(line, "CONNECT");
  switch (State()) {
    case rf1EcmData:
      if (connect) break;
      if (Holds(line, "NO CARRIER") || Holds(line, "+FCERROR")) {
        // The transmission is over (or V.21 is already there): the command follows.
        ecmHasPending_ = false;
        Class1EcmListenForCommand();
        break;
      }
      if ((ok && frameDone1_) || Holds(line, "ERROR")) {
        // A damaged frame is simply missing from the map.
        if (ok) Class1EcmKeepFrame();
        ecmHasPending_ = false;
        if (State() != rf1EcmData) break;
        // The next frame of the transmission.
        Class1Command(std::string("AT+FRH=") + ecmCode_, 0);
        ArmMain(FrameWaitTicks);
      }
      break;
    case rf1EcmPost:
      if (connect) break;
      if (Holds(line, "ERROR") || (ok && frameDone1_ && !final1_)) {
        if (!ok && ++badFrames1_ > kMaxBadEcmFrames) return Fail(-ecFaxBadModemResult);
        Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        ArmMain(FrameWaitTicks);
        break;
      }
      if (!ok || !frameDone1_) break;
      Class1EcmCommand(lastFrame1_);
      break;
    case rf1EcmResp:
      if (connect) {
        THdlcFrame f = ecmResp_;
        // After EOM the MCF goes on with CSI and DIS for the new parameters.
        f.Final = !(ecmNext_ == TEcmNext::AfterPage && morePages1_ && newParams1_ &&
                    MaskedFcf(f.Fcf) == MaskedFcf(kFcfMCF));
        Class1SendFrame(f);
        if (!f.Final) {
          mcfBeforeCsi1_ = true;
          SetState(rf1SendCSI);
        }
      } else if (ok) {
        Class1EcmAfterResponse();
      }
      break;
    default: break;
  }
}

void TFaxReceiver::Class1EcmTimeout() {
  switch (State()) {
    case rf1EcmData: {
      // No (more) frames: one character ends the modem's reception, and the
      // sender's command is waited for.
      const uint8_t blank = ' ';
      PutOut(&blank, 1);
      Class1EcmListenForCommand();
      return;
    }
    case rf1EcmPost:
      if (++postWaits1_ > kPostRetries) return Fail(-ecFaxTimeout);
      Class1EcmListenForCommand();
      return;
    default: return Fail(-ecFaxTimeout);
  }
}

}  // namespace qv
