// The send state machine, common and Class 2 / 2.0 states.
#include "fax/engine/sendfax.h"

#include <algorithm>

#include "faxdoc/mhencode.h"
#include "platform/asciicase.h"

namespace qv {

namespace {

// Ticks run at about 18.2 a second (546 for 30 s), so this is about one second.
constexpr int32_t kXonWaitTicks = 18;      // Class 2: wait for the modem's XON after CONNECT
constexpr int32_t kFdtWaitTicks = 546;     // 30 s for CONNECT after AT+FDT
// A short breath after the page's OK before AT+FDT: the remote is already
// waiting for the next page, so every tick of it is line time.
constexpr int32_t kNextPageDelayTicks = 1;
// DLE ETX ends the page data; XON is the Class 2 modem's go-ahead after CONNECT.
constexpr uint8_t kDle = 0x10, kEtx = 0x03, kXon = 0x11;

}  // namespace

TFaxSender::TFaxSender() : TFaxSession(true) {}

TFaxSender::~TFaxSender() {
  Detach();
  CloseFiles();
}

// ---------------------------------------------------------------------------
// Initialisation (on the component's thread)

int TFaxSender::InitProc() {
  // The job counters are reset and the fresh state reported before anything reaches the modem.
  Common.CurrentPage = 1;
  Common.BytesTransferred = Common.PageLength = 0;
  Common.TotalPages = Common.CoverCount = 0;
  Common.FaxProgress = 0;
  SendStatus(true, false);
  StartBaud();
  // fcUnknown asks for detection; the best class the modem offers is used, and a modem that offers
  // none fails the set-up.
  Common.ClassInUse = Common.FaxClass == fcUnknown ? fcDetect : Common.FaxClass;
  if (Common.ClassInUse == fcDetect) {
    Common.ClassInUse = BestClass(DetectClasses(true));
    if (Common.ClassInUse == fcUnknown) return -ecFaxBadModemResult;
  }
  if (Common.ClassInUse == fcClass1 && !HasClass1()) return -ecFaxInitError;
  // The init strings go out once: ModemInitialised keeps a later job from sending them again, and
  // the optional ModemInit goes before InitString.
  if (!Modem.ModemInitialised) {
    if (!Modem.ModemInit.empty() && !WaitForOK(Modem.ModemInit)) return -ecFaxBadModemResult;
    if (!WaitForOK(Modem.InitString)) return -ecFaxBadModemResult;
    Modem.ModemInitialised = true;
  }
  if (Common.ClassInUse == fcClass1) {
    if (const int rc = LearnClass1Speeds(); rc < 0) return rc;
  }
  BuildTable();
  if (IsClass2x()) {
    // Which codings and error correction the modem offers.
    const TClass2Table& t = Modem.Table;
    Modem.Class2Caps.clear();
    // A modem that refuses the class command leaves the capability list empty without failing the
    // set-up.
    if (WaitForOK(t.Command(t.SelectClass))) Modem.Class2Caps = AskList(t.Command(t.Capabilities) + "=?");
  }
  SwitchToCallSpeed();
  SetState(tfGetEntry);
  return 0;
}

// ---------------------------------------------------------------------------
// The state table

TFaxSession::Wait TFaxSender::StateWait(int state) const {
  // States are grouped by what they act on: Response states read Line(), tfWaitXon reads
  // characters, Trigger states check trigger_, and Continue states need no input.
  switch (state) {
    case tf2Init1: case tf2Init1A: case tf2Init1B: case tf2Init2: case tf2Init3:
    case tf2Connect: case tf2GetParams: case tf2WaitFPTS: case tf2WaitFET: case tf2WaitPgOK:
    case tf20ChckPg:
      return Wait::Response;
    case tfWaitXon:
      return Wait::Data;
    case tfRetryWait: case tfWaitFrHead: case tfSendCover: case tfSendPage: case tfDrainPage:
    case tfDone: case tfNone:
      return Wait::Trigger;
    case tfGetEntry: case tfInit: case tfDial: case tfSndPgeHdr: case tfOpenCover:
    case tfPrepPage: case tf2SendEOP: case tf2SndNwPrm: case tf2NextPage: case tfClose:
    case tfCompleteOK: case tfAbort:
      return Wait::Continue;
    default:
      // Class 1 states read the modem themselves (lines and frames), and
      // run again while characters are waiting.
      return Wait::Data;
  }
}

void TFaxSender::RunState() {
  const std::string& line = Line();
  const TClass2Table& t = Modem.Table;
  auto ok = [&] { return Holds(line, "OK"); };
  // An incoming call's ring during the set-up is no answer to a command.
  if (State() >= tf2Init1 && State() <= tf2Init3 && Holds(line, "RING")) return;
  switch (State()) {
    case tfGetEntry: GetEntry(); break;
    case tfInit: Init(); break;
    // Set-up chain, each step needing OK to the one before: class, local ID, for Class 2.0
    // AT+FLO=2 and AT+FNR=1,1,1,0, then session parameters, then dialling.
    case tf2Init1:
      if (!ok()) return Fail(-ecFaxInitError);
      SendCommand(t.Command(t.LocalID) + "=\"" + Common.StationID + "\"");
      SetState(Common.ClassInUse == fcClass2_0 ? tf2Init1A : tf2Init2);
      break;
    case tf2Init1A:
      if (!ok()) return Fail(-ecFaxInitError);
      SendCommand("AT+FLO=2");
      SetState(tf2Init1B);
      break;
    case tf2Init1B:
      if (!ok()) return Fail(-ecFaxInitError);
      SendCommand("AT+FNR=1,1,1,0");
      SetState(tf2Init2);
      break;
    case tf2Init2: {
      if (!ok()) return Fail(-ecFaxInitError);
      const TClass2Coding coding = Modem.Class2Coding();
      // Example: fine, 14400, not wide, MR without error correction gives AT+FDIS=1,5,0,2,1,0,0,0
      // in Class 2 (AT+FIS= in 2.0); the fourth field is always 2 and the last two always 0.
      SendCommand(t.Command(t.SessionParams) + "=" + Modem.ResChar + "," + BitRateCode(Modem.DesiredBPS) +
                  "," + (wide_ ? '1' : '0') + ",2," + coding.DataFormat + "," + coding.ErrorCorrection + ",0,0");
      SetState(tf2Init3);
      break;
    }
    case tf2Init3:
      if (!ok()) return Fail(-ecFaxInitError);
      SetState(tfDial);
      break;
    case tfDial: Dial(); break;
    case tfRetryWait:
      // Only the main timer ends the wait between dial attempts; other triggers leave the state as
      // it is.
      if (trigger_ == Common.MainTimer) SetState(tfDial);
      break;
    case tf2Connect: Connect(Line()); break;
    case tf2GetParams: GetParams(); break;
    case tfWaitXon: WaitXon(); break;
    case tfWaitFrHead:
      if (trigger_ == Common.MainTimer) return Fail(-ecFaxTimeout);
      // Any other trigger is ignored; the page starts once the output buffer has kFrameRoom free.
      if (trigger_ != Common.OutFreeTrigger) break;
      SetProgress(fpSendPage);
      if (Common.Options & foSoftwareFlow) SetSoftwareFlow(true, true);
      SetState(tfSndPgeHdr);
      break;
    case tfSndPgeHdr: SendPageHeader(); break;
    case tfOpenCover: OpenCover(); break;
    case tfSendCover: SendCover(); break;
    case tfPrepPage: PrepPage(); break;
    case tfSendPage: SendPage(); break;
    case tfDrainPage: DrainPage(); break;
    case tf2SendEOP:
      ArmMain(Modem.PageTimeout);
      SetProgress(fpSendPageStatus);
      // Class 2 waits for the OK to the page data, Class 2.0 for the answer that CheckPage20
      // reads.
      SetState(Common.ClassInUse == fcClass2 ? tf2WaitFPTS : tf20ChckPg);
      break;
    case tf2WaitFPTS:
      if (!ok()) return Fail(-ecFaxSessionError);
      // AT+FET=2 when no page follows, 1 when the next page changes resolution, 0 when it goes on
      // unchanged; ResChar already holds the next page's value here (PageSent).
      if (!Modem.MorePages) SendCommand("AT+FET=2");
      else SendCommand(Modem.ResChar != Modem.PrevResChar ? "AT+FET=1" : "AT+FET=0");
      SetState(tf2WaitFET);
      break;
    case tf2WaitFET: WaitFET(); break;
    case tf2WaitPgOK: WaitPageOK(); break;
    case tf2SndNwPrm:
      if (!Modem.MorePages) {
        SetState(tfClose);
        break;
      }
      // Only the resolution is negotiated again before the next page.
      SendCommand(std::string(Common.ClassInUse == fcClass2 ? "AT+FDIS=" : "AT+FIS=") + Modem.ResChar);
      SetState(tf2GetParams);
      break;
    case tf2NextPage:
      if (!Modem.MorePages) {
        SetState(tfClose);
        break;
      }
      // Back in tf2GetParams the CONNECT to AT+FDT starts the next page.
      Delay(int(TicksToMs(kNextPageDelayTicks)));
      SendCommand("AT+FDT");
      SetState(tf2GetParams);
      break;
    case tf20ChckPg: CheckPage20(); break;
    case tfClose: Close(); break;
    case tfCompleteOK:
      // Reached when GetEntry finds no further job; the session ends here.
      SendStatus(false, true);
      SetState(tfDone);
      FinishFax();
      break;
    case tfAbort: Abort(); break;
    case tfDone: case tfNone: break;
    default: RunClass1State(); break;
  }
}

bool TFaxSender::CheckLine() {
  const std::string& line = Line();
  // ERROR is fatal in every state but tf20ChckPg, where CheckPage20 takes it as a refused page.
  if (Holds(line, "ERROR") && State() != tf20ChckPg) {
    Fail(-ecFaxBadModemResult);
    return false;
  }
  // A hang-up report is fatal except after the page, in tf2WaitFET and tf20ChckPg, where the
  // handlers record its code and wait for the OK; the code is kept in both paths.
  if (Holds(line, Modem.Table.Hangup) && State() != tf2WaitFET && State() != tf20ChckPg) {
    Modem.HangupCode = HangupCodeOf(line);
    Fail(-ecFaxBadModemResult);
    return false;
  }
  return true;
}

void TFaxSender::OnTimeout() {
  // A time-out while dialling counts as no answer, any other as a plain time-out.
  if (State() == tf2Connect) return Fail(-ecFaxNoAnswer);
  Fail(-ecFaxTimeout);
}

// ---------------------------------------------------------------------------
// Jobs and set-up

void TFaxSender::GetEntry() {
  // The names are cleared before the owner is asked for the next job; any answer other than 1
  // means there is none and the session completes.
  Common.PhoneNumber.clear();
  Common.FaxFileName.clear();
  Common.CoverFileName.clear();
  if (Notify(kFaxMsgNext, 0) != 1) {
    SetState(tfCompleteOK);
    return;
  }
  // File names keep their spelling: the file system here tells case apart.
  LogCode(lfaxTransmitStart);
  Common.DialAttempt = 0;
  Common.CurrentPage = 1;
  Common.BytesTransferred = Common.PageLength = 0;
  Common.RemoteID.clear();
  Modem.PageRetries = 0;
  Modem.HangupCode = 0;
  pagesSent_ = 0;
  // At most one cover; it goes before the fax file's first page.
  Common.CoverCount = Common.CoverFileName.empty() ? 0 : 1;
  coverPending_ = coverActive_ = !Common.CoverFileName.empty();
  Common.TotalPages = 0;
  SetState(tfInit);
  // Either file may be missing but not both; a fax file with no pages is refused.
  if (!Common.FaxFileName.empty()) {
    if (const int rc = fax_.Open(Common.FaxFileName); rc < 0) return Fail(rc);
    Common.TotalPages = fax_.Header().PageCount;
    if (Common.TotalPages == 0) return Fail(-ecNotAPFFile);
  } else if (Common.CoverFileName.empty()) {
    return Fail(-ecFaxNoFile);
  }
  if (Common.Options & foSoftwareFlow) SetSoftwareFlow(false, true);
}

bool TFaxSender::CoverIsApf() const {
  // Case-insensitive, and the extension may stand anywhere in the name: with APF as the extension,
  // COVER.APF.TXT counts as an APF cover.
  return AsciiUpper(Common.CoverFileName).find("." + AsciiUpper(Common.FaxFileExt)) != std::string::npos;
}

void TFaxSender::TakePageFlags(uint16_t flags) {
  Modem.ResChar = (flags & pfHighRes) ? '1' : '0';
  wide_ = (flags & pfWide) != 0;
  lineRecords_ = (flags & pfLineLengths) != 0;
}

int TFaxSender::ReadFaxPage(int page) {
  const int rc = fax_.FindPage(uint32_t(page), page_);
  if (rc < 0) return rc;
  TakePageFlags(page_.PageFlags);
  return 0;
}

void TFaxSender::Init() {
  // The first page's flags (the cover's when there is no fax file) set resolution and width for
  // the negotiation; a text cover alone goes at normal resolution and width.
  Common.StationID = AsciiUpper(Common.StationID);
  if (!Common.FaxFileName.empty()) {
    if (const int rc = ReadFaxPage(Common.CurrentPage); rc < 0) return Fail(rc);
  } else if (CoverIsApf()) {
    if (const int rc = cover_.Open(Common.CoverFileName); rc < 0) return Fail(rc);
    if (const int rc = cover_.FindPage(1, page_); rc < 0) return Fail(rc);
    TakePageFlags(page_.PageFlags);
  } else {
    TakePageFlags(0);
  }
  // PrevResChar starts equal, so the first page never counts as a change of resolution.
  Modem.PrevResChar = Modem.ResChar;
  SetProgress(fpInitModem);
  if (Common.ClassInUse == fcClass1) {
    SendCommand("AT+FCLASS=1");
    SetState(tf1Init1);
    return;
  }
  SwitchToCallSpeed();  // a job after a finished one starts from the init speed
  SendCommand(Modem.Table.Command(Modem.Table.SelectClass));
  SetState(tf2Init1);
}

void TFaxSender::Dial() {
  // Per-call Class 1 state is reset before each attempt, redials included. Example: tone dialling
  // gives ATDT, then the prefix and the number.
  newParams1_ = phaseB1_ = false;
  refused1_ = 0;
  ecmPageCount_ = 0;
  ecmLong_ = false;
  SendCommand(std::string("ATD") + (Modem.ToneDial ? 'T' : 'P') + Modem.DialPrefix + Common.PhoneNumber);
  ArmMain(Modem.DialWait);
  SetProgress(fpDialing);
  SetState(Common.ClassInUse == fcClass1 ? tf1Connect : tf2Connect);
}

void TFaxSender::Connect(const std::string& line) {
  // Lines that match none of the reports below, such as the command's echo, leave the state as it
  // is.
  if (Holds(line, TClass2Table::Response(Modem.Table.ConnectReport))) {
    ArmMain(Modem.ResponseTimeout);
    SetState(tf2GetParams);
  } else if (Holds(line, "BUSY") || Holds(line, "ANSWER")) {
    ++Common.DialAttempt;
    // Out of attempts: with foAbortNoConnect the session fails; otherwise the error is reported,
    // the job logged as failed and the next job taken.
    if (Common.DialAttempts != 0 && Common.DialAttempt >= Common.DialAttempts) {
      SendStatus(false, false);
      if (Common.Options & foAbortNoConnect) return Fail(-ecFaxBusy);
      CloseFiles();
      Common.FaxError = -ecFaxBusy;
      Notify(kFaxMsgError, -ecFaxBusy);
      LogCode(lfaxTransmitFail);
      StopMain();
      SetState(tfGetEntry);
    } else {
      SetProgress(fpBusyWait);
      SetState(tfRetryWait);
      ArmMain(Common.DialRetryWait);
    }
  } else if (Holds(line, "VOICE") || Holds(line, "VCON")) {
    Fail(-ecFaxVoiceCall);
  } else if (Holds(line, "NO DIAL")) {
    Fail(-ecFaxNoDialTone);
  }
}

void TFaxSender::GetParams() {
  const std::string& line = Line();
  const TClass2Table& t = Modem.Table;
  if (Holds(line, TClass2Table::Response(t.Negotiated) + ":")) {
    Modem.Session = ParseSessionParams(line);
    SetProgress(fpSessionParams);
  } else if (Holds(line, TClass2Table::Response(t.RemoteCaps) + ":")) {
    const TSessionParams p = ParseSessionParams(line);
    Modem.RemoteFine = p.Fine;
    Modem.RemoteWide = p.Wide;
    // A page that needs wide or fine when the remote lacks it ends the call before any data.
    if ((wide_ && !p.Wide) || (Modem.ResChar == '1' && !p.Fine)) return Fail(-ecFaxBadMachine);
    SetProgress(fpSessionParams);
  } else if (Holds(line, TClass2Table::Response(t.CalledID) + ":")) {
    Common.RemoteID = StripID(line);
    SetProgress(fpGotRemoteID);
  } else if (Holds(line, "CONNECT")) {
    // Class 2.0 takes data right after CONNECT; Class 2 first waits up to about a second for XON.
    if (Common.ClassInUse == fcClass2_0) {
      GoWaitFrameHead();
    } else {
      SetState(tfWaitXon);
      ArmMain(kXonWaitTicks);
    }
  } else if (Holds(line, "OK")) {
    // The OK that ends the modem's report is answered with AT+FDT, and CONNECT is awaited for 30
    // s.
    SendCommand("AT+FDT");
    ArmMain(kFdtWaitTicks);
  }
}

void TFaxSender::GoWaitFrameHead() {
  SetState(tfWaitFrHead);
  ArmOutFree(kFrameRoom);
  ArmMain(Modem.PageTimeout);
}

void TFaxSender::WaitXon() {
  // A missing XON is no failure: on the main timer the page starts anyway. Every other character
  // read here is discarded.
  if (trigger_ == Common.MainTimer) return GoWaitFrameHead();
  uint8_t c;
  while (D().GetChar(c) == 0) {
    if (c == kXon) return GoWaitFrameHead();
  }
}

// ---------------------------------------------------------------------------
// Page data

int TFaxSender::SendCoded(const std::vector<uint8_t>& coded) {
  if (const int rc = SendData(coded.data(), coded.size()); rc < 0) return rc;
  const size_t min = size_t(std::max(Modem.Session.MinBytesPerLine, 0));
  // Example: with 18 bytes a line and a 7-byte coded line, 11 zero bytes follow as fill.
  return coded.size() < min ? PutZeros(min - coded.size()) : 0;
}

int TFaxSender::SendWhiteLines() {
  const auto white = WhiteLine1728();
  const int min = Modem.Session.MinBytesPerLine;
  for (uint32_t i = 0; i < kWhiteLines; ++i) {
    if (const int rc = PutOut(white.data(), white.size()); rc < 0) return rc;
    // Fill comes only for a minimum of 7 bytes or more, as min - 5 zeros a line: 18 gives 13.
    if (min >= 7) {
      if (const int rc = PutZeros(size_t(min - 5)); rc < 0) return rc;
    }
  }
  return 0;
}

int TFaxSender::SendTextLine(const TFaxFontCells& font, const std::string& text) {
  // Each rendered row is MH-coded and padded to the line minimum by SendCoded.
  TEncodeState enc;
  enc.PageWidth = wide_ ? 2048 : 1728;
  enc.LeftMargin = kLeftMargin;
  for (const auto& row : RenderTextRows(font, text, enc.PageWidth, kLeftMargin)) {
    if (const int rc = SendCoded(EncodeLine(enc, row)); rc < 0) return rc;
  }
  return 0;
}

void TFaxSender::SendPageHeader() {
  pageLoaded_ = false;
  // When the engine codes pages itself (MR, MMR or Class 1 error correction), white lines, header
  // and page go out as one coded page through SendCodedPage; the rest of this function sends MH as
  // stored.
  if (CodesPages()) return SendCodedPage();
  TFaxFontCells font;
  if (const int rc = LoadFaxFont(true, Modem.ResChar == '1', font); rc < 0) return Fail(rc);
  // The fax page is read before the header's first line goes out, so the
  // modem never waits for it between the header and the page: no reserve of
  // fill (line time for nothing) has to go ahead of the page.
  if (!coverPending_) {
    if (const int rc = LoadPage(); rc < 0) return Fail(rc);
    pageLoaded_ = true;
  }
  int rc = SendWhiteLines();
  if (rc == 0 && !HeaderLine.empty()) rc = SendTextLine(font, ExpandTokens(HeaderLine));
  if (rc < 0) return Fail(rc);
  // The cover goes first; otherwise PrepPage sends the page loaded above.
  SetState(coverPending_ ? tfOpenCover : tfPrepPage);
}

void TFaxSender::OpenCover() {
  coverActive_ = true;
  if (CoverIsApf()) {
    // The cover is reopened only when the reader holds no file with pages, as after PageSent
    // closed it.
    if (!cover_.Header().HasSignature() || cover_.Header().PageCount == 0) {
      if (const int rc = cover_.Open(Common.CoverFileName); rc < 0) return Fail(rc);
    }
    if (const int rc = cover_.FindPage(1, page_); rc < 0) return Fail(rc);
    // The cover page's own flag decides line records; resolution and width stay as negotiated.
    lineRecords_ = (page_.PageFlags & pfLineLengths) != 0;
    SetState(tfPrepPage);
    return;
  }
  if (const int rc = text_.Open(Common.CoverFileName); rc < 0) return Fail(rc);
  if (const int rc = LoadFaxFont(false, Modem.ResChar == '1', textFont_); rc < 0) return Fail(rc);
  Common.BytesTransferred = Common.PageLength = 0;
  SetState(tfSendCover);
  ArmMain(Modem.PageTimeout);
  ArmOutFree(kFrameRoom);
}

void TFaxSender::SendCover() {
  if (trigger_ == Common.MainTimer) return Fail(-ecFaxTimeout);
  // Works only on the output trigger; each pass adds text lines while more than kFrameRoom is
  // free.
  if (trigger_ != Common.OutFreeTrigger) return;
  std::string line;
  while (D().OutBuffFree() > kFrameRoom) {
    if (!text_.NextLine(line)) {
      // At the end of the text the end-of-page code, padded to the line minimum, closes the page,
      // and the buffer is left to empty.
      const auto eop = EncodeEndOfPage();
      int rc = PutOut(eop.data(), eop.size());
      const size_t min = size_t(std::max(Modem.Session.MinBytesPerLine, 0));
      if (rc == 0 && eop.size() < min) rc = PutZeros(min - eop.size());
      if (rc < 0) return Fail(rc);
      text_.Close();
      SetState(tfDrainPage);
      ArmOutUsed(0);
      return;
    }
    if (const int rc = SendTextLine(textFont_, ExpandTokens(line)); rc < 0) return Fail(rc);
  }
  ArmMain(Modem.PageTimeout);
  // kFrameRoom + 1 matches the loop's strict test, so the trigger fires only when another line can
  // go.
  ArmOutFree(kFrameRoom + 1);
}

void TFaxSender::PrepPage() {
  // The header step may already have loaded the page; the flag is cleared so the next page is read
  // fresh.
  if (!pageLoaded_) {
    if (const int rc = LoadPage(); rc < 0) return Fail(rc);
  }
  pageLoaded_ = false;
  SetState(tfSendPage);
  ArmMain(Modem.PageTimeout);
  ArmOutFree(kFrameRoom);
}

// Reads the page to send (the cover's or the fax's) into pageData_.
int TFaxSender::LoadPage() {
  Common.BytesTransferred = 0;
  Common.PageLength = page_.DataLength;
  pageData_.clear();
  pieceEnds_.clear();
  piece_ = 0;
  TApfReader& reader = coverActive_ ? cover_ : fax_;
  // The cover's page is always number 1.
  const uint32_t number = coverActive_ ? 1u : uint32_t(Common.CurrentPage);
  int rc = reader.FindPage(number, page_);
  if (rc == 0) {
    // Line records go out as one bit stream with no more fill than a line
    // needs (the minimum scan time's): a record's own fill, up to two bytes
    // a line, would cost seconds of line time on a dense page.
    const size_t min = size_t(std::max(Modem.Session.MinBytesPerLine, 0));
    TMhLinePacker packer(min * 8);
    rc = reader.ReadPageData([&](std::span<const uint8_t> data) {
      // Line records are packed into one MH stream, other data is copied as it comes. Each chunk
      // read ends a piece that SendPage sends in one go, and packing adds a last piece for what
      // Finish flushes.
      if (lineRecords_)
        packer.Add(data, pageData_);
      else
        pageData_.insert(pageData_.end(), data.begin(), data.end());
      pieceEnds_.push_back(pageData_.size());
      return true;
    });
    if (lineRecords_) {
      packer.Finish(pageData_);
      pieceEnds_.push_back(pageData_.size());
    }
  }
  return rc;
}

void TFaxSender::SendPage() {
  if (trigger_ == Common.MainTimer) return Fail(-ecFaxTimeout);
  if (trigger_ != Common.OutFreeTrigger && trigger_ != Common.OutUsedTrigger) return;
  const int64_t interval = int64_t(Common.StatusInterval) * 1000;
  // StatusInterval is in seconds; the first status of this pass is due after three intervals,
  // later ones every two.
  int64_t statusAt = Clock().NowMs() + 3 * interval;
  for (int i = 0; i < MaxSendCount && piece_ < pieceEnds_.size(); ++i) {
    // A pass sends at most MaxSendCount pieces and stops early when more than BufferMinimum is
    // queued or less than kFrameRoom is free.
    if (OutUsed() > uint32_t(std::max(BufferMinimum, 0)) || D().OutBuffFree() < kFrameRoom) break;
    const size_t begin = piece_ == 0 ? 0 : pieceEnds_[piece_ - 1];
    const size_t end = pieceEnds_[piece_];
    // Padding zeros of a line record are fill, not data: they go out unstuffed.
    if (const int rc = SendData(pageData_.data() + begin, end - begin); rc < 0) return Fail(rc);
    Common.BytesTransferred += uint32_t(end - begin);
    ++piece_;
    if (Clock().NowMs() >= statusAt) {
      SendStatus(false, false);
      statusAt = Clock().NowMs() + 2 * interval;
    }
  }
  // The page time-out guards against a stall, so progress re-arms it.
  ArmMain(Modem.PageTimeout);
  // Then: all sent, wait for the buffer to empty; much queued, wait till it falls to BufferMinimum
  // (capped at 0xFFFF); else wait for room.
  if (piece_ >= pieceEnds_.size()) {
    SetState(tfDrainPage);
    ArmOutUsed(0);
  } else if (OutUsed() > uint32_t(std::max(BufferMinimum, 0))) {
    ArmOutUsed(uint16_t(std::min(BufferMinimum, 0xFFFF)));
  } else {
    ArmOutFree(kFrameRoom);
  }
}

void TFaxSender::DrainPage() {
  if (trigger_ == Common.MainTimer) return Fail(-ecFaxTimeout);
  if (trigger_ != Common.OutUsedTrigger) return;
  // Software flow goes off before the end codes; PageSent runs first so MorePages and ResChar
  // already describe the next page.
  if (SoftwareFlowOn()) SetSoftwareFlow(false, true);
  if (const int rc = PageSent(); rc < 0) return Fail(rc);
  uint8_t end[2] = {kDle, kEtx};
  if (Common.ClassInUse == fcClass1) {
    // A Class 1 modem ends the page transmission at DLE ETX and answers OK.
    if (const int rc = PutOut(end, 2); rc < 0) return Fail(rc);
    SetState(tf1PageEnd);
    return;
  }
  if (Common.ClassInUse == fcClass2_0)
    end[1] = !Modem.MorePages ? '.' : (Modem.ResChar != Modem.PrevResChar ? ';' : ',');
  if (const int rc = PutOut(end, 2); rc < 0) return Fail(rc);
  SetState(tf2SendEOP);
  SetProgress(fpSendPage);
}

int TFaxSender::PageSent() {
  // The sent page is kept for a re-send after a refusal (WaitPageOK). PrevResChar takes the sent
  // page's resolution before ReadFaxPage sets ResChar to the next page's, so the two differ
  // exactly when the resolution changes.
  sentPage_ = Common.CurrentPage;
  sentCover_ = coverActive_;
  sentRes_ = Modem.ResChar;
  ++pagesSent_;
  Modem.PrevResChar = Modem.ResChar;
  // Only the fax file has further pages, so a cover-only job ends after the cover. Example: a
  // cover and 3 pages: after the cover CurrentPage stays 1, and after page 3 MorePages is false.
  Modem.MorePages = !Common.FaxFileName.empty() && (coverActive_ || Common.CurrentPage < Common.TotalPages);
  if (Modem.MorePages) {
    if (coverActive_) {
      coverActive_ = coverPending_ = false;
      cover_.Close();
    } else {
      ++Common.CurrentPage;
    }
    return ReadFaxPage(Common.CurrentPage);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Post-page dialogue

void TFaxSender::AfterPageAccepted() {
  Modem.PageRetries = 0;
  // New parameters go out only when the next page's resolution differs.
  SetState(Modem.MorePages && Modem.ResChar != Modem.PrevResChar ? tf2SndNwPrm : tf2NextPage);
}

// The modem's page status (+FPTS/+FPS): 1 and 3 (MCF, RTP) the page is good,
// 2 (RTN) it goes again after the modem's OK, 4 and 5 (PIN, PIP) the remote
// interrupts the call.
void TFaxSender::TakePageStatus(const std::string& line) {
  switch (CharAfterColon(line)) {
    case '1': case '3': SetProgress(fpPageOK); break;
    case '2':
      SetProgress(fpPageError);
      SetState(tf2WaitPgOK);
      break;
    case '4': case '5': Fail(-ecFaxCancel); break;
    default: Fail(-ecFaxPageError); break;
  }
}

void TFaxSender::WaitFET() {
  const std::string& line = Line();
  // After a status of 2 the state is already tf2WaitPgOK, so the OK that follows reaches
  // WaitPageOK instead of AfterPageAccepted; any unexpected line fails the page.
  if (Holds(line, TClass2Table::Response(Modem.Table.PageStatus) + ":")) {
    TakePageStatus(line);
  } else if (Holds(line, Modem.Table.Hangup)) {
    Modem.HangupCode = HangupCodeOf(line);
  } else if (Holds(line, "OK")) {
    AfterPageAccepted();
  } else {
    Fail(-ecFaxPageError);
  }
}

void TFaxSender::WaitPageOK() {
  const std::string& line = Line();
  // A Class 2.0 modem answers AT+FPS? with the page status before its OK.
  if (Holds(line, TClass2Table::Response(Modem.Table.PageStatus) + ":")) return;
  if (!Holds(line, "OK")) return Fail(-ecFaxSessionError);
  // A refusal past PageRetryLimit ends the call: AT+FKS goes straight to the port through PutOut
  // before the failure.
  if (++Modem.PageRetries > PageRetryLimit) {
    const std::string fks = "AT+FKS\r";
    PutOut(reinterpret_cast<const uint8_t*>(fks.data()), fks.size());
    return Fail(-ecFaxSessionError);
  }
  SendCommand("AT+FDT");
  // The refused page goes again.
  --pagesSent_;
  // CurrentPage and ResChar return to the refused page's; a cover becomes pending again, a fax
  // page has its flags read again.
  Common.CurrentPage = sentPage_;
  Modem.ResChar = sentRes_;
  if (sentCover_) {
    coverActive_ = coverPending_ = true;
  } else if (const int rc = ReadFaxPage(Common.CurrentPage); rc < 0) {
    return Fail(rc);
  }
  // tf2GetParams waits for the CONNECT to the AT+FDT sent above.
  SetState(tf2GetParams);
}

void TFaxSender::CheckPage20() {
  const std::string& line = Line();
  if (Holds(line, TClass2Table::Response(Modem.Table.PageStatus) + ":")) {
    // Modems that report the page status before their OK or ERROR.
    TakePageStatus(line);
  } else if (Holds(line, "ERROR")) {
    // ERROR means the page was refused: AT+FPS? asks for the status, and WaitPageOK waits for the
    // OK after it.
    SendCommand("AT+FPS?");
    SetProgress(fpPageError);
    SetState(tf2WaitPgOK);
  } else if (Holds(line, Modem.Table.Hangup)) {
    Modem.HangupCode = HangupCodeOf(line);
  } else if (Holds(line, "OK")) {
    SetProgress(fpPageOK);
    AfterPageAccepted();
  } else {
    Fail(-ecFaxPageError);
  }
}

// ---------------------------------------------------------------------------
// Ending a job

void TFaxSender::CloseFiles() {
  // Closing also clears the cover flags, so the next job starts without one.
  fax_.Close();
  cover_.Close();
  text_.Close();
  coverActive_ = coverPending_ = false;
}

void TFaxSender::Close() {
  CloseFiles();
  Common.BytesTransferred = Common.PageLength = 0;
  SetProgress(fpFinished);
  LogCode(lfaxTransmitOk);
  SetState(tfGetEntry);
  // A finished job leads back to GetEntry for the next one.
  SwitchBack();
}

void TFaxSender::HangUp() {
  // Page data still queued is dropped; a command (AT+FKS) still goes out.
  switch (failedState_) {
    case tfWaitFrHead: case tfSndPgeHdr: case tfOpenCover: case tfSendCover: case tfPrepPage:
    case tfSendPage: case tfDrainPage:
      D().FlushOutBuffer();
      break;
    case tf1EcmData: {
      // Frames at the page rate: the modem would take what follows for
      // frame data.  DLE ETX ends a frame cut short, a second one (an empty
      // frame) the transmission.
      D().FlushOutBuffer();
      const uint8_t end[4] = {kDle, kEtx, kDle, kEtx};
      PutOut(end, 4);
      Delay(500);
      break;
    }
    default:
      DrainOutput(2000);
      break;
  }
  StopOutTriggers();
  const std::string ath = "ATH0\r";
  // With carrier: one second of silence around +++, then ATH0; if carrier is still up, DTR is
  // dropped for half a second. Without carrier ATH0 goes alone.
  if (Carrier()) {
    Delay(1000);
    PutOut(reinterpret_cast<const uint8_t*>("+++"), 3);
    Delay(1000);
    PutOut(reinterpret_cast<const uint8_t*>(ath.data()), ath.size());
    Delay(1000);
    DiscardInput();
    if (Carrier()) {
      D().SetDTR(false);
      Delay(500);
      D().SetDTR(true);
      Delay(500);
    }
  } else {
    PutOut(reinterpret_cast<const uint8_t*>(ath.data()), ath.size());
    Delay(1000);
    DiscardInput();
  }
}

void TFaxSender::Abort() {
  CloseFiles();
  StopMain();
  LogCode(lfaxTransmitFail);
  HangUp();
  // The session stops on foExitOnError, foAbortNoConnect or a cancel; otherwise the failed job is
  // left and the next one taken.
  if ((Common.Options & (foExitOnError | foAbortNoConnect)) || cancelled_) {
    SetProgress(fpCancel);
    SendStatus(false, true);
    SetState(tfDone);
    SwitchBack();
    FinishFax();
    return;
  }
  SetState(tfGetEntry);
  SwitchBack();
}

}  // namespace qv
