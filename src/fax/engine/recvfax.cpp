// The receive state machine, common and Class 2 / 2.0 states.
#include "fax/engine/recvfax.h"

#include <algorithm>

namespace qv {

namespace {
constexpr size_t kReceiveBuffer = 4096;
constexpr int kMaxReadPerCall = 10000;
constexpr uint8_t kDc2 = 0x12;
}  // namespace

TFaxReceiver::TFaxReceiver() : TFaxSession(false) {}

TFaxReceiver::~TFaxReceiver() {
  Detach();
  writer_.Close();
}

// ---------------------------------------------------------------------------
// Initialisation (on the component's thread)

int TFaxReceiver::InitProc() {
  Common.FaxError = 0;
  Common.FaxProgress = 0;
  StartBaud();
  Common.ClassInUse = Common.FaxClass;
  if (Common.ClassInUse == fcUnknown || Common.ClassInUse == fcDetect) {
    Common.ClassInUse = BestClass(DetectClasses(true));
    if (Common.ClassInUse == fcUnknown) return -ecFaxBadModemResult;
  }
  if (Common.ClassInUse == fcClass1 && !HasClass1()) return -ecFaxInitError;
  BuildTable();
  const TClass2Table& t = Modem.Table;
  // A command that fails skips the rest; the machine starts all the same
  // and reports the modem's state through its own set-up dialogue.
  bool ok = true;
  if (!Modem.ModemInitialised) {
    ok = (Modem.ModemInit.empty() || WaitForOK(Modem.ModemInit)) && WaitForOK(Modem.InitString);
    if (ok) Modem.ModemInitialised = true;
  }
  if (ok && Common.ClassInUse == fcClass1) {
    if (WaitForOK("AT+FCLASS=1")) {
      LearnClass1Speeds();
      SwitchToCallSpeed();
    }
  } else if (ok) {
    ok = WaitForOK(t.Command(t.SelectClass));
    // Which codings and error correction the modem offers.
    Modem.Class2Caps = ok ? AskList(t.Command(t.Capabilities) + "=?") : std::string();
    if (ok) SwitchToCallSpeed();
    ok = ok && WaitForOK("AT+FCR=1");
    ok = ok && WaitForOK(t.Command(t.LocalID) + "=\"" + Common.StationID + "\"");
    ok = ok && WaitForOK(std::string("AT+FAA=") + Modem.FaxAndDataChar);
  }
  SetState(rfInit);
  return 0;
}

// ---------------------------------------------------------------------------
// The state table

TFaxSession::Wait TFaxReceiver::StateWait(int state) const {
  switch (state) {
    case rf2Init1: case rf2Init1A: case rf2Init1B: case rf2Init3: case rfWaiting:
    case rf2ValCnnct: case rf2GtSndID: case rf2GtCnnct: case rf2GtPgRslt: case rf2GetFHNG:
      return Wait::Response;
    case rfGtPgDta:
      return Wait::Data;
    case rfInit: case rfAnswer: case rfStartPage: case rfComplete: case rfAbort:
      return Wait::Continue;
    case rfDone: case rfNone:
      return Wait::Trigger;
    default:
      // Class 1 states read the modem themselves (lines and frames), and
      // run again while characters are waiting.
      return Wait::Data;
  }
}

void TFaxReceiver::RunState() {
  const std::string& line = Line();
  const TClass2Table& t = Modem.Table;
  auto ok = [&] { return Holds(line, "OK"); };
  // A ring while the modem is being set up is no answer to a command (the
  // ring count starts when the set-up is done).
  if (State() >= rf2Init1 && State() <= rf2Init3 && Holds(line, "RING")) return;
  switch (State()) {
    case rfInit: Init(); break;
    case rf2Init1: {
      if (!ok()) return Fail(-ecFaxInitError);
      SwitchToCallSpeed();
      const TClass2Coding coding = Modem.Class2Coding();
      SendCommand(t.Command(t.Capabilities) + "=1," + BitRateCode(Modem.DesiredBPS) + ",0,2," +
                  coding.DataFormat + "," + coding.ErrorCorrection + ",0,0");
      SetState(Common.ClassInUse == fcClass2_0 ? rf2Init1A : rf2Init3);
      break;
    }
    case rf2Init1A:
      if (!ok()) return Fail(-ecFaxInitError);
      SendCommand("AT+FLO=2");
      SetState(rf2Init1B);
      break;
    case rf2Init1B:
      if (!ok()) return Fail(-ecFaxInitError);
      SendCommand("AT+FNR=1,1,1,0");
      SetState(rf2Init3);
      break;
    case rf2Init3:
      if (!ok()) return Fail(-ecFaxInitError);
      StopMain();
      SetProgress(fpWaiting);
      SetState(rfWaiting);
      break;
    case rfWaiting: Waiting(); break;
    case rfAnswer:
      SendCommand("ATA");
      ArmMain(Modem.DialWait);
      SetProgress(fpAnswer);
      SetState(Common.ClassInUse == fcClass1 ? rf1SendCSI : rf2ValCnnct);
      break;
    case rf2ValCnnct:
      if (Holds(line, TClass2Table::Response(t.ConnectReport))) {
        ArmMain(Modem.ResponseTimeout);
        SetProgress(fpIncoming);
        SetState(rf2GtSndID);
      }
      break;
    case rf2GtSndID: GetSenderID(); break;
    case rf2GtCnnct:
      if (Holds(line, TClass2Table::Response(t.Negotiated) + ":")) {
        Modem.Session = ParseSessionParams(line);
        SetProgress(fpSessionParams);
      } else if (Holds(line, "CONNECT")) {
        if (Common.Options & foSoftwareFlow) SetSoftwareFlow(true, false);
        SetState(rfStartPage);
      }
      break;
    case rfStartPage: StartPage(); break;
    case rfGtPgDta: GetPageData(); break;
    case rf2GtPgRslt: PageResult(); break;
    case rf2GetFHNG: GetHangup(); break;
    case rfComplete: Complete(); break;
    case rfAbort: Abort(); break;
    case rfDone: case rfNone: break;
    default: RunClass1State(); break;
  }
}

bool TFaxReceiver::CheckLine() {
  const std::string& line = Line();
  // The page result state takes "ERROR" as a bad page.
  if (Holds(line, "ERROR") && State() != rf2GtPgRslt) {
    Fail(-ecFaxBadModemResult);
    return false;
  }
  if (Holds(line, Modem.Table.Hangup) && State() != rf2GetFHNG) {
    Modem.HangupCode = HangupCodeOf(line);
    Fail(-ecFaxSessionError);
    return false;
  }
  return true;
}

void TFaxReceiver::OnTimeout() {
  if (State() == rfWaiting) return;  // waiting for a call has no time limit
  Fail(-ecFaxTimeout);
}

// ---------------------------------------------------------------------------
// Waiting and answering

void TFaxReceiver::Init() {
  Common.CurrentPage = 0;
  Common.TotalPages = 0;
  Common.BytesTransferred = Common.PageLength = 0;
  Common.RemoteID.clear();
  Modem.HangupCode = 0;
  rings_ = 0;
  rejectPage1_ = false;
  fileState_ = 3;
  pagesInFile_ = 0;
  hungUp_ = false;
  if (ConstantStatus && !statusShowing_) SendStatus(true, false);
  if (SoftwareFlowOn()) SetSoftwareFlow(false, false);
  D().SetDTR(true);
  D().SetRTS(true);
  if (Common.ClassInUse == fcClass1) {
    SendCommand("AT+FCLASS=1");
    SetState(rf1Init1);
    return;
  }
  SendCommand(Modem.Table.Command(Modem.Table.SelectClass));
  SetState(rf2Init1);
}

void TFaxReceiver::Waiting() {
  const std::string& line = Line();
  if (Holds(line, "RING")) {
    if (++rings_ >= Modem.AnswerOnRing) {
      SendFirstStatusOnce();
      SetState(rfAnswer);
    }
  } else if (Holds(line, "NO C")) {
    SetProgress(fpNoConnect);
  } else if (Holds(line, "CONNECT")) {
    Fail(-ecFaxDataCall);
  } else if (Holds(line, "VOICE") || Holds(line, "VCON")) {
    Fail(-ecFaxVoiceCall);
  }
}

void TFaxReceiver::GetSenderID() {
  const std::string& line = Line();
  const TClass2Table& t = Modem.Table;
  if (Holds(line, TClass2Table::Response(t.TransmitID) + ":")) {
    Common.RemoteID = StripID(line);
    if (Notify(kFaxMsgAccept, 0) != 1) {
      const std::string fks = "AT+FKS\r";
      PutOut(reinterpret_cast<const uint8_t*>(fks.data()), fks.size());
      Common.FaxError = -ecFaxRejected;
      Notify(kFaxMsgError, Common.FaxError);
      HangUp();
      LogCode(lfaxReceiveSkip);
      SetState(rfAbort);
      return;
    }
    SetProgress(fpGotRemoteID);
    if (!writer_.IsOpen()) {
      if (const int rc = OpenReceiveFile(); rc < 0) return Fail(rc);
    }
  } else if (Holds(line, TClass2Table::Response(t.Negotiated) + ":")) {
    Modem.Session = ParseSessionParams(line);
    SetProgress(fpSessionParams);
  } else if (Holds(line, "OK")) {
    SendCommand("AT+FDR");
    SetState(rf2GtCnnct);
  }
}

// ---------------------------------------------------------------------------
// The receive file

int TFaxReceiver::OpenReceiveFile() {
  ReceiveName.clear();
  Notify(kFaxMsgName, 0);
  const std::string name = ReceiveName;
  if (name.empty()) return -2;  // "File not found": nothing to create
  if (const int rc = writer_.CreateReceiveFile(name, Common.RemoteID); rc < 0) return rc;
  Common.FaxFileName = name;
  pagesInFile_ = 0;
  fileState_ = 2;
  LogCode(lfaxReceiveStart);
  return 0;
}

int TFaxReceiver::CloseReceiveFile() {
  if (!writer_.IsOpen()) return 0;
  if (writer_.InPage()) writer_.DiscardPage();
  return writer_.Close();
}

void TFaxReceiver::CutPage() {
  buf_.clear();
  if (writer_.InPage()) writer_.DiscardPage();
}

int TFaxReceiver::FlushPageBuffer() {
  if (buf_.empty()) return 0;
  const int rc = received_ ? received_->Feed(buf_) : writer_.AppendPageData(buf_);
  buf_.clear();
  return rc;
}

int TFaxReceiver::EndPage() {
  if (received_) {
    if (const int rc = received_->Finish(); rc < 0) return rc;
    received_.reset();
  }
  return writer_.EndReceivedPage(Common.RemoteID);
}

bool TFaxReceiver::PageDataEnded() const { return !received_ || received_->Ended(); }

void TFaxReceiver::StartPageData() {
  received_.reset();
  // Pages in MR or MMR are kept as MH; a Class 1 page in MH is followed to
  // its end-of-page code.
  if (Modem.Session.Coding != TFaxCoding::MH || Common.ClassInUse == fcClass1)
    received_.emplace(Modem.Session.Coding, Modem.Session.Wide ? 2048 : 1728,
                      [this](std::span<const uint8_t> data) { return writer_.AppendPageData(data); });
}

void TFaxReceiver::StartPage() {
  ++Common.CurrentPage;
  if (fileState_ == 3 && writer_.IsOpen()) {
    // A new document: the finished one is logged as received.
    if (const int rc = CloseReceiveFile(); rc < 0) return Fail(rc);
    LogCode(lfaxReceiveOk);
  }
  if (!writer_.IsOpen()) {
    if (const int rc = OpenReceiveFile(); rc < 0) return Fail(rc);
  }
  fileState_ = 2;
  const uint16_t flags = uint16_t((Modem.Session.Fine ? pfHighRes : 0) | (Modem.Session.Wide ? pfWide : 0));
  if (writer_.InPage()) writer_.DiscardPage();
  if (const int rc = writer_.BeginPage(flags); rc < 0) return Fail(rc);
  buf_.clear();
  buf_.reserve(kReceiveBuffer);
  pageBytes_ = 0;
  StartPageData();
  Common.BytesTransferred = 0;
  unstuff_.Reset();
  ArmMain(Modem.ResponseTimeout);
  // A Class 1 modem delivers the page after its CONNECT without a DC2.
  if (Common.ClassInUse != fcClass1) {
    const uint8_t dc2 = kDc2;
    PutOut(&dc2, 1);
  }
  SetProgress(fpGetPage);
  SetState(rfGtPgDta);
}

void TFaxReceiver::GetPageData() {
  if (trigger_ == Common.MainTimer) return Fail(-ecFaxTimeout);
  const bool reverse = Common.ClassInUse == fcClass2;
  uint8_t c, out = 0;
  for (int i = 0; i < kMaxReadPerCall && D().GetChar(c) == 0; ++i) {
    const TDleUnstuffer::Result r = unstuff_.Feed(c, out);
    if (r == TDleUnstuffer::Result::PageEnd) {
      if (const int rc = FlushPageBuffer(); rc < 0) return Fail(rc);
      if (SoftwareFlowOn()) SetSoftwareFlow(false, false);
      SetState(Common.ClassInUse == fcClass1 ? rf1FinPage : rf2GtPgRslt);
      ArmMain(Modem.ResponseTimeout);
      return;
    }
    if (r != TDleUnstuffer::Result::Stored) continue;
    if (pageBytes_ >= MaxPageBytes) return Fail(-ecFaxSessionError);
    ++pageBytes_;
    buf_.push_back(reverse ? ReverseBits(out) : out);
    ++Common.BytesTransferred;
    if (buf_.size() >= kReceiveBuffer) {
      if (const int rc = FlushPageBuffer(); rc < 0) return Fail(rc);
    }
  }
  ArmMain(Modem.ResponseTimeout);
}

void TFaxReceiver::PageResult() {
  const std::string& line = Line();
  const TClass2Table& t = Modem.Table;
  if (Holds(line, TClass2Table::Response(t.PageStatus) + ":")) {
    SetProgress(fpGetPageResult);
    const char c = CharAfterColon(line);
    if ((c == '1' || c == '3' || c == '5') && writer_.InPage()) {
      if (const int rc = EndPage(); rc < 0) return Fail(rc);
      ++pagesInFile_;
      ++Common.TotalPages;
    } else {
      CutPage();
    }
  } else if (Holds(line, "+FET:")) {
    SetProgress(fpCheckMorePages);
    switch (CharAfterColon(line)) {
      case '0': fileState_ = 2; break;
      case '1': fileState_ = 3; break;
      case '2': fileState_ = 4; break;
      default: break;  // procedure interrupts are taken as "next page"
    }
  } else if (Holds(line, "OK")) {
    // A page whose status never came is not kept.
    if (writer_.InPage()) CutPage();
    SendCommand("AT+FDR");
    if (fileState_ == 4) {
      if (const int rc = CloseReceiveFile(); rc < 0) return Fail(rc);
      LogCode(lfaxReceiveOk);
      SetProgress(fpGetHangup);
      SetState(rf2GetFHNG);
    } else {
      SetState(rf2GtCnnct);
    }
  } else if (Holds(line, "ERROR")) {
    CutPage();
    SendCommand("AT+FDR");
    SetState(rf2GtCnnct);
  }
}

void TFaxReceiver::GetHangup() {
  const std::string& line = Line();
  if (Holds(line, Modem.Table.Hangup)) {
    Modem.HangupCode = HangupCodeOf(line);
    SetProgress(fpGotHangup);
  } else if (Holds(line, "+FET")) {
    SetProgress(fpGetHangup);
  } else if (Holds(line, "OK")) {
    StopMain();
    SetState(rfComplete);
  }
}

// ---------------------------------------------------------------------------
// Ending a call

void TFaxReceiver::LastStatus() {
  if ((statusShowing_ && !ConstantStatus) || cancelled_) SendStatus(false, true);
}

void TFaxReceiver::Complete() {
  SwitchBack();
  Common.FaxFileName.clear();
  if (OneFax || cancelled_) {
    LastStatus();
    SetState(rfDone);
    FinishFax();
    return;
  }
  LastStatus();
  SetState(rfInit);
}

void TFaxReceiver::HangUp() {
  DrainOutput(2000);
  D().SetDTR(false);
  Delay(500);
  D().SetDTR(true);
  Delay(500);
  Delay(1000);
  PutOut(reinterpret_cast<const uint8_t*>("+++"), 3);
  Delay(1000);
  const std::string ath = "ATH\r";
  PutOut(reinterpret_cast<const uint8_t*>(ath.data()), ath.size());
  Delay(1000);
  DiscardInput();
  hungUp_ = true;
}

void TFaxReceiver::Abort() {
  StopMain();
  if (writer_.IsOpen()) {
    // A page is good only once the sender's post-page message confirmed it
    // (in Class 2 and 2.0: once the modem reported its status); one the call
    // broke off is not kept, since the sender was never told it arrived.
    CutPage();
    writer_.Close();
    LogCode(lfaxReceiveFail);
  }
  buf_.clear();
  if (!hungUp_) HangUp();
  hungUp_ = false;
  SwitchBack();
  Common.FaxFileName.clear();
  LastStatus();
  if ((Common.Options & foExitOnError) || cancelled_) {
    SetState(rfDone);
    FinishFax();
    return;
  }
  SetState(rfInit);
}

}  // namespace qv
