// The Class 1 states of the receive machine: the computer runs T.30 itself.
// After answering it sends CSI and DIS, collects TSI and DCS, checks the
// training (under 10 percent non-zero bytes is good), answers CFR or FTT,
// takes the pages, answers MPS/EOM/EOP with MCF and waits for DCN.
#include <algorithm>

#include "fax/engine/recvfax.h"

namespace qv {

namespace {

constexpr int kBeforeHdlcCommandMs = 40;  // before AT+FTH=3 / AT+FRH=3
constexpr int kBeforeModCommandMs = 40;   // before AT+FRM=
constexpr int kTurnaroundMs = 200;
constexpr int kAfterTrainingMs = 20;
// T.30: the training check lasts 1.5 s; an answer to one that cannot be
// received waits until it is over, or the sender would not hear it.
constexpr int kTrainingCheckMs = 1500;
constexpr int kCollectRetries = 3;
// A sender repeats an unanswered command three times; a modem that keeps
// answering ERROR well beyond that is not hearing frames at all.
constexpr int kMaxBadFrames = 10;
constexpr uint8_t kDle = 0x10, kEtx = 0x03;

bool IsClass1ReceiveState(int s) {
  return s == rf1Init1 || (s >= rf1SendCSI && s <= rf1WtPgCnnct) || (s >= rf1FinPage && s <= rf1WtHngp) ||
         (s >= rf1EcmData && s <= rf1EcmResp);
}

// The modem's report that the carrier it hears is not the one it was told
// to receive.
bool WrongCarrier(const std::string& line) { return Holds(line, "+FCERROR"); }

// Whether `state` has its own answer to an ERROR line (`line`); in every
// other state the modem refused a command or broke off, which ends the call
// with 8061 at once instead of a time-out.
bool TakesError(int state, const std::string& line) {
  switch (state) {
    case rf1Init1:     // a set-up error (8063)
    case rf1CollFrms:  // a damaged frame: listen again
    case rf1WaitEOP:
    case rf1WaitDCN:
    case rf1EcmData:  // a damaged frame at the page rate: it is asked for again
    case rf1EcmPost:
      return true;
    case rf1StrtTrn:    // the training came on another carrier
    case rf1WtPgCnnct:  // the sender repeats its DCS (our CFR was lost)
      return WrongCarrier(line);
    default:
      return false;
  }
}

}  // namespace

void TFaxReceiver::LearnClass1Speeds() {
  const std::string list = AskList("AT+FRM=?");
  modemSpeeds_ = list.empty() ? kBaseSpeeds : ParseSpeedList(list);
  // Error correction needs HDLC frames at the page rates.
  modemEcm1_ = Modem.ECMChar == '1' && ListsFastHdlc(AskList("AT+FRH=?"));
}

void TFaxReceiver::RunClass1State() {
  if (trigger_ == Common.MainTimer) return Class1Timeout();
  if (State() == rf1CollTrn) return Class1Training();
  CollectClass1([this] { return IsClass1ReceiveState(State()) && State() != rf1CollTrn; },
                [this](const THdlcFrame& f) { Class1Frame(f); }, [this](const std::string& l) { Class1Line(l); });
  if (State() == rf1CollTrn) Class1Training();
}

void TFaxReceiver::Class1Frame(const THdlcFrame& frame) {
  frameDone1_ = true;
  // A frame that could not be read counts as a bad one.
  const bool unreadable = frame.Fcf == 0 && frame.Info.empty();
  badFrames1_ = unreadable ? badFrames1_ + 1 : 0;
  final1_ = frame.Final;
  fcf1_ = frame.Fcf;
  lastFrame1_ = frame;
  if (IsEcmState(State())) Class1EcmFrame(frame);
  switch (KindOfFcf(frame.Fcf)) {
    case TFrameKind::ID:
      Common.RemoteID = RemoteIdOf(frame);
      SetProgress(fpGotRemoteID);
      break;
    case TFrameKind::DCS: {
      dcs1_ = DecodeDCS(frame.Info);
      Modem.Session.Fine = dcs1_.Fine;
      Modem.Session.Wide = dcs1_.Wide;
      Modem.Session.BPS = BitRateOfSpeed(dcs1_.Speed);
      Modem.Session.ECM = dcs1_.ECM;
      Modem.Session.Coding = dcs1_.Coding;
      Modem.Session.Frame64 = dcs1_.Frame64;
      Modem.Session.ScanCode = dcs1_.ScanCode;
      Modem.Session.MinBytesPerLine = MinBytesPerLine(dcs1_.ScanCode, dcs1_.Fine, Modem.Session.BPS);
      SetProgress(fpSessionParams);
      // The sender answered: a later silence gets its own retries.
      retries1_ = 0;
      dcsSeen1_ = true;
      break;
    }
    case TFrameKind::DCN:
      // The sender's end of the call is expected only after the last MCF.
      if (State() != rf1WaitDCN) return Fail(-ecFaxCancel);
      break;
    default: break;
  }
  if (State() != rf1WaitDCN) ArmMain(FrameWaitTicks);
}

void TFaxReceiver::Class1SendCsiDis() {
  Class1Command("AT+FTH=3", kBeforeHdlcCommandMs);
  SetState(rf1SendCSI);
}

int TFaxReceiver::Class1ClosePage(bool keep) {
  if (!keep) {
    CutPage();
    --Common.CurrentPage;
    return 0;
  }
  // The page is finished in the file now that its end was confirmed.
  if (!writer_.InPage()) return 0;
  if (const int rc = EndPage(); rc < 0) return rc;
  ++pagesInFile_;
  ++Common.TotalPages;
  return 0;
}

void TFaxReceiver::Class1Retry() {
  if (++retries1_ > kCollectRetries) return Fail(-ecFaxTimeout);
  // The command text carries its own carriage return before the usual one,
  // which ends a frame reception the modem may still be in.
  Class1Command("AT\r", 0);
  SetState(rf1CollRtry2);
}

void TFaxReceiver::Class1Training() {
  uint8_t c;
  while (D().GetChar(c) == 0) {
    if (trainDle_) {
      trainDle_ = false;
      if (c == kEtx) {
        trainGood_ = TrainingGood(trainBytes_, trainNonZero_);
        lines1_.Clear();
        // The modem reports the lost carrier after DLE ETX; the answer goes
        // out once it has.
        SetState(rf1FinTrn);
        return;
      }
      if (c != kDle) continue;
    } else if (c == kDle) {
      trainDle_ = true;
      continue;
    }
    ++trainBytes_;
    if (c != 0) ++trainNonZero_;
  }
}

void TFaxReceiver::Class1Line(const std::string& line) {
  const bool ok = line == "OK";
  const bool connect = Holds(line, "CONNECT");
  const bool noCarrier = Holds(line, "NO CARRIER");
  if (Holds(line, "ERROR") && !TakesError(State(), line)) return Fail(-ecFaxBadModemResult);
  if (ok && frameDone1_ && badFrames1_ > kMaxBadFrames) return Fail(-ecFaxBadModemResult);
  if (IsEcmState(State())) return Class1EcmLine(line);
  switch (State()) {
    case rf1Init1:
      // A ring during the set-up is no answer to the command.
      if (Holds(line, "RING")) break;
      if (!Holds(line, "OK")) return Fail(-ecFaxInitError);
      SwitchToCallSpeed();
      StopMain();
      SetProgress(fpWaiting);
      firstPass1_ = true;
      mcfBeforeCsi1_ = false;
      retries1_ = 0;
      ecmConfirmed_ = ecmInPage_ = ecmPageBad_ = ecmHasPending_ = false;
      ecmBlock_.Clear();
      SetState(rfWaiting);
      break;
    case rf1SendCSI:
      if (ok && mcfBeforeCsi1_) {
        // The modem ended the transmission after the non-final MCF instead
        // of asking for the next frame: CSI and DIS go out in a new one.
        mcfBeforeCsi1_ = false;
        Delay(kTurnaroundMs);
        Class1SendCsiDis();
        break;
      }
      if (!connect) break;
      mcfBeforeCsi1_ = false;
      Class1SendFrame(IdFrame(kFcfCSI, Common.StationID));
      SetState(rf1SendDIS);
      break;
    case rf1SendDIS:
      if (connect) {
        TDisOffer offer;
        offer.ECM = offer.MMR = Modem.ECMChar == '1' && modemEcm1_;
        Class1SendFrame(BuildDIS(ChooseSpeed(modemSpeeds_, 0x7E, Modem.DesiredBPS), offer));
      } else if (ok) {
        firstPass1_ = false;
        badFrames1_ = 0;
        dcsSeen1_ = false;
        // Twice the turnaround, then the pause before the command: one sleep,
        // so the thread wakes once.
        Class1Command("AT+FRH=3", 2 * kTurnaroundMs + kBeforeHdlcCommandMs);
        ArmMain(FrameWaitTicks);
        SetState(rf1CollFrms);
      }
      break;
    case rf1CollFrms:
      if (connect) break;
      // The training is received at the speed the DCS named: a final frame
      // with no DCS before it is listened past like a non-final one.
      if (Holds(line, "ERROR") || (ok && frameDone1_ && (!final1_ || !dcsSeen1_))) {
        if (!ok && ++badFrames1_ > kMaxBadFrames) return Fail(-ecFaxBadModemResult);
        Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        ArmMain(FrameWaitTicks);
        break;
      }
      if (!ok || !frameDone1_) break;
      if (!(modemSpeeds_ & (1u << dcs1_.Speed))) {
        // A speed our modem cannot receive (a V.17 sender picks 14400 from
        // a DIS that offers V.17 for 12000): FTT makes it step down.
        Class1Command("AT+FTH=3", kTrainingCheckMs + kBeforeHdlcCommandMs);
        SetState(rf1Retrain);
        break;
      }
      if (Common.Options & foSoftwareFlow) SetSoftwareFlow(true, false);
      Class1Command(std::string("AT+FRM=") + LongTrainCode(dcs1_.Speed, dcs1_.V17), kBeforeModCommandMs);
      SetState(rf1StrtTrn);
      break;
    case rf1CollRtry2:
      if (!ok) break;
      Class1SendCsiDis();
      break;
    case rf1StrtTrn:
      if (WrongCarrier(line)) {
        // The training check comes on another modulation than the DCS
        // named: it counts as failed, and FTT goes out once it is over.
        if (SoftwareFlowOn()) SetSoftwareFlow(false, false);
        Class1Command("AT+FTH=3", kTrainingCheckMs + kBeforeHdlcCommandMs);
        SetState(rf1Retrain);
        break;
      }
      if (!connect) break;
      trainBytes_ = trainNonZero_ = 0;
      trainDle_ = false;
      ArmMain(Modem.ResponseTimeout);
      SetState(rf1CollTrn);
      break;
    case rf1FinTrn:
      if (!noCarrier && !ok) break;
      if (SoftwareFlowOn()) SetSoftwareFlow(false, false);
      if (trainGood_) {
        Class1Command("AT+FTH=3", kAfterTrainingMs);
        SetState(rf1SendCFR);
      } else {
        Class1Command("AT+FTH=3", kBeforeHdlcCommandMs);
        SetState(rf1Retrain);
      }
      break;
    case rf1Retrain:
      if (connect) {
        THdlcFrame f;
        f.Final = true;
        f.Fcf = kFcfFTT;
        Class1SendFrame(f);
        // No slower speed to ask the sender for.
        if (dcs1_.Speed <= kSpeedMin) return Fail(-ecFaxTrainError);
      } else if (ok) {
        badFrames1_ = 0;
        dcsSeen1_ = false;
        Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        ArmMain(FrameWaitTicks);
        SetState(rf1CollFrms);
      }
      break;
    case rf1SendCFR:
      if (connect) {
        if (Common.Options & foSoftwareFlow) SetSoftwareFlow(true, false);
        THdlcFrame f;
        f.Final = true;
        f.Fcf = kFcfCFR;
        Class1SendFrame(f);
      } else if (ok) {
        if (Modem.Session.ECM) {
          Class1EcmListen(false);
        } else {
          Class1Command(std::string("AT+FRM=") + ShortTrainCode(dcs1_.Speed, dcs1_.V17), kBeforeModCommandMs);
          SetState(rf1WtPgCnnct);
        }
        // After EOM the call was accepted already: its file is open.
        if (writer_.IsOpen()) break;
        if (Notify(kFaxMsgAccept, 0) != 1) {
          Common.FaxError = -ecFaxRejected;
          Notify(kFaxMsgError, Common.FaxError);
          HangUp();
          LogCode(lfaxReceiveSkip);
          SetState(rfAbort);
          return;
        }
        if (const int rc = OpenReceiveFile(); rc < 0) return Fail(rc);
      }
      break;
    case rf1WtPgCnnct:
      if (WrongCarrier(line)) {
        // V.21 where the page should be: the sender did not hear our CFR
        // and repeats its DCS.  Its frames are read, its training checked
        // and answered again.
        badFrames1_ = 0;
        dcsSeen1_ = false;
        Class1Command("AT+FRH=3", 0);
        ArmMain(FrameWaitTicks);
        SetState(rf1CollFrms);
        break;
      }
      if (!connect) break;
      SetProgress(fpSessionParams);
      SetState(rfStartPage);
      break;
    case rf1FinPage:
      if (!noCarrier && !ok) break;
      badFrames1_ = 0;
      // The post-page message is waited for with the response time-out, not
      // T4: a sender repeats one we did not hear only after its own T4 and a
      // new V.21 preamble, so a wait of T4 would give up just as the repeat
      // comes in.
      Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
      SetState(rf1WaitEOP);
      break;
    case rf1WaitEOP: {
      if (connect) break;
      if (Holds(line, "ERROR") || (ok && frameDone1_ && !final1_)) {
        if (!ok && ++badFrames1_ > kMaxBadFrames) return Fail(-ecFaxBadModemResult);
        Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        break;
      }
      if (!ok || !frameDone1_) break;
      const uint8_t masked = uint8_t(fcf1_ & 0xFE);
      morePages1_ = masked == kFcfMPSMasked || masked == kFcfEOMMasked;
      newParams1_ = masked == kFcfEOMMasked;
      SetProgress(fpGetPageResult);
      // Data that stopped before the end-of-page code: the carrier was lost
      // in the page.  The page is not kept; RTN asks the sender to train
      // again and send it anew (or to give up).
      rejectPage1_ = !PageDataEnded();
      if (const int rc = Class1ClosePage(!rejectPage1_); rc < 0) return Fail(rc);
      fileState_ = morePages1_ || rejectPage1_ ? 2 : 4;
      Class1Command("AT+FTH=3", kBeforeHdlcCommandMs);
      SetProgress(fpCheckMorePages);
      SetState(rf1SendMCF);
      break;
    }
    case rf1SendMCF:
      if (rejectPage1_) {
        if (connect) {
          THdlcFrame f;
          f.Final = true;
          f.Fcf = kFcfRTN;
          Class1SendFrame(f);
        } else if (ok) {
          // A new DCS and training come next, or DCN.
          rejectPage1_ = false;
          dcsSeen1_ = false;
          retries1_ = 0;
          Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
          ArmMain(FrameWaitTicks);
          SetState(rf1CollFrms);
        }
        break;
      }
      if (connect) {
        THdlcFrame f;
        f.Final = !(morePages1_ && newParams1_);
        f.Fcf = kFcfMCF;
        Class1SendFrame(f);
        if (!f.Final) {
          // After EOM the answer goes on with CSI and DIS for the new
          // parameters: the modem asks for them with CONNECT.
          mcfBeforeCsi1_ = true;
          SetState(rf1SendCSI);
        }
      } else if (ok) {
        if (morePages1_) {
          Class1Command(std::string("AT+FRM=") + ShortTrainCode(dcs1_.Speed, dcs1_.V17), kBeforeModCommandMs);
          SetState(rf1WtPgCnnct);
        } else {
          Class1Command("AT+FRH=3", kTurnaroundMs + kBeforeHdlcCommandMs);
          if (const int rc = CloseReceiveFile(); rc < 0) return Fail(rc);
          LogCode(lfaxReceiveOk);
          SetProgress(fpGetHangup);
          SetState(rf1WaitDCN);
        }
      }
      break;
    case rf1WaitDCN:
      if (connect) break;
      if (!ok && Holds(line, "ERROR") && ++badFrames1_ > kMaxBadFrames) {
        // The fax is in its file: the call ends as when no DCN comes.
        StopMain();
        HangUp();
        SetState(rfComplete);
        break;
      }
      if (Holds(line, "ERROR") || (ok && frameDone1_ && !final1_)) {
        Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        break;
      }
      if (!ok || !frameDone1_) break;
      Class1Command("ATH", kBeforeHdlcCommandMs);
      SetState(rf1WtHngp);
      break;
    case rf1WtHngp:
      if (!ok) break;
      StopMain();
      SetProgress(fpGotHangup);
      SetState(rfComplete);
      break;
    default: break;
  }
}

void TFaxReceiver::Class1Timeout() {
  switch (State()) {
    case rf1SendCSI:
      if (firstPass1_) return Fail(-ecFaxTimeout);
      return Class1Retry();
    case rf1CollFrms: return Class1Retry();
    case rf1EcmData:
    case rf1EcmPost:
    case rf1EcmResp:
      return Class1EcmTimeout();
    case rf1WaitDCN:
    case rf1WtHngp:
      // The fax is in its file already; the line must not stay off hook
      // when the sender's DCN or the modem's answer to ATH never comes.
      StopMain();
      HangUp();
      SetState(rfComplete);
      return;
    default: return Fail(-ecFaxTimeout);
  }
}

}  // namespace qv
