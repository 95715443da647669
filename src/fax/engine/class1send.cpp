// The Class 1 states of the send machine: the computer runs T.30 itself.
// It collects the answering fax's DIS (and CSI), sends TSI and DCS, the
// training check, waits for CFR (falling back a speed on FTT), sends the
// pages with MPS/EOP after each and reads MCF/RTP/RTN, then sends DCN.
// Modem responses and HDLC frames arrive on the same input: every byte goes
// to both a line collector and a frame collector, and lines that end inside
// a frame are frame bytes.
#include <algorithm>

#include "fax/engine/sendfax.h"

namespace qv {

namespace {

constexpr int kBeforeHdlcCommandMs = 40;  // before AT+FTH=3 / AT+FRH=3
constexpr int kBeforeModCommandMs = 40;   // before AT+FTM=
// Between a frame exchange and the next command: one pause together with the
// one before that command, so the thread wakes once.
constexpr int kTurnaroundMs = 200;
// T.30: the post-page message follows the end of the page after 75 +/- 20 ms
// (a Class 1 DTE's AT+FTS=8); a repeat waits longer, for a receiver that
// missed the first.
constexpr int kPostPageMs = 80;
constexpr int kPostPageRetryMs = 500;
constexpr int kPostPageTries = 4;         // the fourth unanswered post-page message fails
constexpr int32_t kMcfWaitTicks = 54;     // T.30: T4 is 3 s
constexpr int32_t kHangupWaitTicks = 26;
constexpr int32_t kLearnOkTicks = 36;
constexpr size_t kTrainingMax = 8192;
constexpr uint8_t kDle = 0x10, kEtx = 0x03;

bool IsClass1SendState(int s) {
  return s == tf1Init1 || (s >= tf1Connect && s <= tf1WaitPgCn) || (s >= tf1PageEnd && s <= tf1WaitHngp) ||
         (s >= tf1EcmData && s <= tf1EcmResp);
}

// Whether `state` has its own answer to an ERROR line; in every other state
// the modem refused a command or broke off, which ends the call with 8061 at
// once instead of a time-out.
bool TakesError(int state) {
  switch (state) {
    case tf1Init1:    // a set-up error (8063)
    case tf1Connect:  // a damaged frame: listen again
    case tf1WaitCFR:
    case tf1SendEOP:  // the post-page message goes again
    case tf1WaitMCF:
    case tf1EcmResp:  // a damaged response: the command goes again
      return true;
    default:
      return false;
  }
}

}  // namespace

int TFaxSender::LearnClass1Speeds() {
  if (!WaitForOK("AT+FCLASS=1")) return -ecFaxInitError;
  // The list and its OK may take a modem up to 36 ticks.
  const int32_t saved = Modem.ResponseTimeout;
  Modem.ResponseTimeout = std::max(saved, kLearnOkTicks);
  const std::string list = AskList("AT+FTM=?");
  modemSpeeds_ = list.empty() ? kBaseSpeeds : ParseSpeedList(list);
  // Error correction needs HDLC frames at the page rates.
  modemEcm1_ = Modem.ECMChar == '1' && ListsFastHdlc(AskList("AT+FTH=?"));
  Modem.ResponseTimeout = saved;
  speed1_ = HighestSpeed(modemSpeeds_);
  return 0;
}

void TFaxSender::Class1SendDCS() {
  const bool fine = Modem.ResChar == '1';
  const int32_t bps = BitRateOfSpeed(speed1_);
  TDcsCoding coding = ChooseCoding(remoteCaps1_, Modem.ECMChar == '1', modemEcm1_);
  coding.Frame64 = coding.ECM && EcmFrame64;
  // With error correction the receiver needs no fill for its scan time.
  const int scanCode = coding.ECM ? 0 : scanCode1_;
  Modem.Session.Fine = fine;
  Modem.Session.Wide = wide_;
  Modem.Session.BPS = bps;
  Modem.Session.ECM = coding.ECM;
  Modem.Session.Coding = coding.Coding;
  Modem.Session.Frame64 = coding.Frame64;
  Modem.Session.ScanCode = scanCode;
  Modem.Session.MinBytesPerLine = MinBytesPerLine(scanCode, fine, bps);
  Class1SendFrame(BuildDCS(speed1_, fine, wide_, scanCode, coding));
}

void TFaxSender::Class1PrepEOP() {
  if (++tries1_ >= kPostPageTries) return Fail(-ecFaxTimeout);
  Class1Command("AT+FTH=3", tries1_ == 1 ? kPostPageMs : kPostPageRetryMs);
  SetState(tf1SendEOP);
}

void TFaxSender::RunClass1State() {
  if (trigger_ == Common.MainTimer) return Class1Timeout();
  if (trigger_ != 0) return;
  CollectClass1([this] { return IsClass1SendState(State()) && State() != tf1PrepEOP; },
                [this](const THdlcFrame& f) { Class1Frame(f); }, [this](const std::string& l) { Class1Line(l); });
  // Post-page messages go out at once after the page was accepted.
  if (State() == tf1PrepEOP) Class1PrepEOP();
}

void TFaxSender::Class1Frame(const THdlcFrame& frame) {
  frameDone1_ = true;
  final1_ = frame.Final;
  fcf1_ = frame.Fcf;
  lastFrame1_ = frame;
  ArmMain(Modem.ResponseTimeout);
  switch (KindOfFcf(frame.Fcf)) {
    case TFrameKind::ID:
      Common.RemoteID = RemoteIdOf(frame);
      SetProgress(fpGotRemoteID);
      break;
    case TFrameKind::DIS: {
      const TDisCaps caps = DecodeDIS(frame.Info);
      remoteCaps1_ = caps;
      remoteSpeeds_ = caps.Speeds;
      Modem.RemoteFine = caps.Fine;
      Modem.RemoteWide = caps.Wide;
      scanCode1_ = caps.ScanCode;
      speed1_ = ChooseSpeed(modemSpeeds_, remoteSpeeds_, Modem.DesiredBPS);
      // A remote that cannot take the page: T.30 wants DCN before the line
      // drops, or it repeats its DIS until its own time-out.  The DCN goes
      // out once the modem has finished with the frames.
      if ((Modem.ResChar == '1' && !caps.Fine) || (wide_ && !caps.Wide) || speed1_ == 0)
        refused1_ = -ecFaxBadMachine;
      else
        SetProgress(fpSessionParams);
      break;
    }
    case TFrameKind::CFR: cfr1_ = true; break;
    case TFrameKind::FTT:
      speed1_ = LowerSpeed(modemSpeeds_, remoteSpeeds_, speed1_);
      if (speed1_ == 0) return Fail(-ecFaxTrainError);
      break;
    case TFrameKind::DCN: return Fail(-ecFaxCancel);
    default: break;
  }
}

void TFaxSender::Class1Line(const std::string& line) {
  const bool ok = line == "OK";
  const bool connect = Holds(line, "CONNECT");
  if (Holds(line, "ERROR") && !TakesError(State())) return Fail(-ecFaxBadModemResult);
  if (IsEcmState(State())) return Class1EcmLine(line);
  switch (State()) {
    case tf1Init1:
      // A ring during the set-up is no answer to the command.
      if (Holds(line, "RING")) break;
      if (!Holds(line, "OK")) return Fail(-ecFaxInitError);
      SetState(tfDial);
      break;
    case tf1Connect:
      if (connect) break;
      if (ok && frameDone1_) {
        if (final1_ && refused1_) {
          Class1Command("AT+FTH=3", kTurnaroundMs + kBeforeHdlcCommandMs);
          SetState(tf1SendDCN);
        } else if (final1_) {
          phaseB1_ = false;
          Class1Command("AT+FTH=3", kTurnaroundMs + kBeforeHdlcCommandMs);
          SetState(tf1SendTSI);
        } else {
          Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        }
        break;
      }
      if (Holds(line, "NO CARRIER")) return Fail(phaseB1_ ? -ecFaxSessionError : -ecFaxNoCarrier);
      if (Holds(line, "ERROR")) {
        // A damaged frame: listen for the next one.
        Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        break;
      }
      Connect(line);
      break;
    case tf1SendTSI:
      if (!connect) break;
      Class1SendFrame(IdFrame(kFcfTSI, Common.StationID));
      SetState(tf1TSIRespns);
      break;
    case tf1TSIRespns:
      if (!connect) break;
      Class1SendDCS();
      SetState(tf1DCSRspns);
      break;
    case tf1DCSRspns:
      if (!ok) break;
      Class1Command(std::string("AT+FTM=") + LongTrainCode(speed1_), kBeforeModCommandMs);
      SetState(tf1TrainStrt);
      break;
    case tf1TrainStrt: {
      if (!connect) break;
      if (Common.Options & foSoftwareFlow) SetSoftwareFlow(true, true);
      const size_t n = std::min<size_t>(size_t(BitRateOfSpeed(speed1_) / 100 * 18), kTrainingMax);
      int rc = PutZeros(n);
      const uint8_t end[2] = {kDle, kEtx};
      if (rc == 0) rc = PutOut(end, 2);
      if (rc < 0) return Fail(rc);
      ArmMain(Modem.ResponseTimeout);
      SetState(tf1TrainFnsh);
      break;
    }
    case tf1TrainFnsh:
      if (!ok) break;
      if (SoftwareFlowOn()) SetSoftwareFlow(false, true);
      Class1Command("AT+FRH=3", kTurnaroundMs + kBeforeHdlcCommandMs);
      cfr1_ = false;
      SetState(tf1WaitCFR);
      break;
    case tf1WaitCFR:
      if (connect) break;
      if (Holds(line, "ERROR") || (ok && frameDone1_ && !final1_)) {
        Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        break;
      }
      if (!ok || !frameDone1_) break;
      if (cfr1_ && Modem.Session.ECM) {
        Class1EcmStartPage(kTurnaroundMs + kBeforeModCommandMs);
      } else if (cfr1_) {
        Class1Command(std::string("AT+FTM=") + ShortTrainCode(speed1_), kTurnaroundMs + kBeforeModCommandMs);
        SetState(tf1WaitPgCn);
      } else {
        // FTT: the speed was lowered when the frame came; a new DCS and training.
        Class1Command("AT+FTH=3", kTurnaroundMs + kBeforeHdlcCommandMs);
        SetState(tf1TSIRespns);
      }
      break;
    case tf1WaitPgCn:
      if (!connect) break;
      // A Class 1 modem sends no XON: the page data follows at once.
      GoWaitFrameHead();
      break;
    case tf1PageEnd:
      if (!ok) break;
      tries1_ = 0;
      SetProgress(fpSendPageStatus);
      SetState(tf1PrepEOP);
      break;
    case tf1SendEOP:
      if (Holds(line, "ERROR")) return Class1PrepEOP();
      if (!connect) break;
      {
        // T.30: a page of another resolution needs a new DCS, which the
        // sender may send only after EOM has taken the call back to the
        // receiver's DIS.
        newParams1_ = Modem.MorePages && Modem.ResChar != Modem.PrevResChar;
        THdlcFrame f;
        f.Final = true;
        f.Fcf = !Modem.MorePages ? kFcfEOP : newParams1_ ? kFcfEOM : kFcfMPS;
        Class1SendFrame(f);
      }
      SetState(tf1WaitMPS);
      break;
    case tf1WaitMPS:
      if (!ok) break;
      Class1Command("AT+FRH=3", kTurnaroundMs + kBeforeHdlcCommandMs);
      ArmMain(kMcfWaitTicks);
      carrier1_ = false;
      SetState(tf1WaitMCF);
      break;
    case tf1WaitMCF: {
      if (connect) {
        carrier1_ = true;
        break;
      }
      if (Holds(line, "ERROR")) return SetState(tf1PrepEOP);
      if (!ok || !frameDone1_) break;
      const TFrameKind kind = KindOfFcf(fcf1_);
      if (newParams1_ && (kind == TFrameKind::MCF || kind == TFrameKind::RTP)) {
        // After EOM: the receiver sends its DIS again.
        SetProgress(fpPageOK);
        phaseB1_ = true;
        Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        SetState(tf1Connect);
        return;
      }
      switch (kind) {
        case TFrameKind::RTN: return Fail(-ecFaxSessionError);
        case TFrameKind::MCF:
          SetProgress(fpPageOK);
          if (Modem.MorePages) {
            // T.30: pages after the first train short, like the first.
            Class1Command(std::string("AT+FTM=") + ShortTrainCode(speed1_), kBeforeModCommandMs);
            SetState(tf1WaitPgCn);
          } else {
            Class1Command("AT+FTH=3", kBeforeHdlcCommandMs);
            SetState(tf1SendDCN);
          }
          return;
        case TFrameKind::RTP:
          SetProgress(fpPageOK);
          Class1Command("AT+FTH=3", kBeforeHdlcCommandMs);
          SetState(Modem.MorePages ? tf1TSIRespns : tf1SendDCN);
          return;
        default: break;
      }
      if (!final1_) {
        Class1Command("AT+FRH=3", kBeforeHdlcCommandMs);
        ArmMain(kMcfWaitTicks);
      }
      break;
    }
    case tf1SendDCN:
      if (!connect) break;
      {
        THdlcFrame f;
        f.Final = true;
        f.Fcf = kFcfDCN;
        Class1SendFrame(f);
      }
      SetState(tf1Hangup);
      break;
    case tf1Hangup:
      if (!ok) break;
      // The DCN after a refused DIS: the call ends with the refusal.
      if (refused1_) return Fail(refused1_);
      Class1Command("ATH", kBeforeHdlcCommandMs);
      ArmMain(kHangupWaitTicks);
      SetState(tf1WaitHngp);
      break;
    case tf1WaitHngp:
      if (ok) {
        StopMain();
        SetState(tfClose);
      }
      break;
    default: break;
  }
}

void TFaxSender::Class1Timeout() {
  switch (State()) {
    case tf1Connect: return Fail(phaseB1_ ? -ecFaxTimeout : -ecFaxNoAnswer);
    case tf1WaitMCF: {
      // One character ends the modem's frame reception; the post-page
      // message goes again.
      const uint8_t blank = ' ';
      PutOut(&blank, 1);
      SetState(tf1PrepEOP);
      return Class1PrepEOP();
    }
    case tf1WaitHngp:
      HangUp();
      SetState(tfClose);
      return;
    default:
      if (IsEcmState(State())) return Class1EcmTimeout();
      return Fail(-ecFaxTimeout);
  }
}

}  // namespace qv
