// The fax components: properties over the engine session, start-up checks,
// events from the engine's messages, send jobs, receive names and the fax
// history file.
#include "fax/components/faxcomponents.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fax/components/faxstrings.h"
#include "fax/engine/faxtext.h"
#include "faxdoc/apffile.h"
#include "platform/asciicase.h"
#include "platform/crossthread.h"
#include "platform/formats.h"
#include "platform/paths.h"

namespace qv {

namespace {
constexpr int kMessageTimeoutMs = 1000;
}  // namespace

// ---------------------------------------------------------------------------
// TQvAbstractFax

TQvAbstractFax::TQvAbstractFax(std::unique_ptr<TFaxSession> session)
    : s_(std::move(session)), self_(std::make_shared<TQvAbstractFax*>(this)) {
  s_->SetNotifier([this, weak = std::weak_ptr<TQvAbstractFax*>(self_)](uint16_t msg, int32_t param) -> int32_t {
    // A question nobody answers in time counts as "no" for a job and "yes"
    // for a caller: a busy window should not turn callers away.
    TFaxAnswer none;
    none.Result = msg == kFaxMsgAccept ? 1 : 0;
    if (!target_) {
      TFaxAnswer answer = none;
      HandleMessage(msg, param, answer);
      return TakeAnswer(msg, answer);
    }
    if (msg == kFaxMsgFinish) {
      // Posted, not sent: the engine is done with the component.
      target_->PostCall([weak, msg, param] {
        TFaxAnswer unused;
        if (auto self = weak.lock()) (*self)->HandleMessage(msg, param, unused);
      });
      return 0;
    }
    // The handler fills a reply of its own; a late one is left to it.
    auto answer = std::make_shared<TFaxAnswer>(none);
    const CallResult r = target_->Call(
        [weak, answer, msg, param] {
          if (auto self = weak.lock()) (*self)->HandleMessage(msg, param, *answer);
        },
        kMessageTimeoutMs);
    return TakeAnswer(msg, r == CallResult::Answered ? *answer : none);
  });
  s_->SetYield([this] {
    const auto& hook = port_ ? port_->YieldHook() : std::function<bool()>();
    return hook ? hook() : true;
  });
}

TQvAbstractFax::~TQvAbstractFax() {
  self_.reset();
  s_->Detach();
  s_.reset();
}

void TQvAbstractFax::SetInitBaud(int32_t v) {
  s_->Modem.InitBaud = v;
  if (v != 0 && s_->Modem.NormalBaud == 0 && port_) s_->Modem.NormalBaud = port_->Baud();
  if (v != 0 && InProgress() && port_) port_->SetBaud(v);
}

void TQvAbstractFax::SetModemInit(const std::string& v) {
  std::string s = AsciiUpper(v.substr(0, 40));
  if (!s.empty() && s.rfind("AT", 0) != 0) s = ("AT" + s).substr(0, 40);
  s_->Modem.ModemInit = s;
}

void TQvAbstractFax::SetComPort(TQvComPort* port) {
  port_ = port;
  if (!port) return;
  port->SetDataBits(8);
  port->SetStopBits(1);
  port->SetParity(TParity::pNone);
  port->SetBaud(19200);
  port->SetInSize(8192);
  port->SetOutSize(8192);
  port->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
}

void TQvAbstractFax::SetStatusDisplay(TQvAbstractFaxStatus* s) {
  status_ = s;
  if (s) s->SetFax(this);
}

void TQvAbstractFax::SetFaxLogger(TQvFaxLog* l) {
  log_ = l;
  if (l) l->SetFax(this);
}

void TQvAbstractFax::SetOption(uint32_t flag, bool on) {
  if (on) s_->Common.Options |= flag;
  else s_->Common.Options &= ~flag;
}

std::string TQvAbstractFax::StatusMsg(int code) const { return qv::StatusMsg(code); }

void TQvAbstractFax::PrepareStart() {
  if (!port_) RaiseFaxError(-1005);
  if (port_->DeviceLayer() == TDeviceLayer::dlWinsock) RaiseFaxError(-1009);
  if (port_->OutSize() < 8192) RaiseFaxError(-3006);
  if (s_->Running()) RaiseFaxError(-1002);
  s_->Bind(&port_->Dispatcher());
}

uint8_t TQvAbstractFax::SupportedFaxClasses() {
  if (InProgress()) return classes_;
  if (!port_) RaiseFaxError(-1005);
  s_->Bind(&port_->Dispatcher());
  classes_ = s_->QueryClasses();
  classesKnown_ = true;
  return classes_;
}

void TQvAbstractFax::HandleMessage(uint16_t msg, int32_t param, TFaxAnswer&) {
  switch (msg) {
    case kFaxMsgStatus: FaxStatus(param & 1, param & 2); break;
    case kFaxMsgLog: FaxLog(TFaxLogCode(param)); break;
    case kFaxMsgError: FaxError(param); break;
    case kFaxMsgFinish:
      SessionEnded();
      FaxFinish(param);
      break;
    default: break;
  }
}

void TQvAbstractFax::FaxStatus(bool first, bool last) {
  if (status_) {
    if (first) status_->CreateDisplay();
    status_->UpdateDisplay(first, last);
  }
  if (onStatus_) onStatus_(*this, first, last);
  if (status_ && last) status_->DestroyDisplay();
}

void TQvAbstractFax::FaxLog(TFaxLogCode code) {
  if (log_) log_->UpdateLog(code);
  if (onLog_) onLog_(*this, code);
}

void TQvAbstractFax::FaxError(int errorCode) {
  if (onError_) onError_(*this, errorCode);
}

void TQvAbstractFax::FaxFinish(int errorCode) {
  if (onFinish_) onFinish_(*this, errorCode);
}

// ---------------------------------------------------------------------------
// Receiving

TQvCustomReceiveFax::TQvCustomReceiveFax() : TQvAbstractFax(std::make_unique<TFaxReceiver>()) {
  s_->Common.FaxClass = fcDetect;
  s_->Modem.AnswerOnRing = 1;
  s_->Common.FaxFileExt = "APF";
}

// The engine stops reaching this component before any of it goes.
TQvCustomReceiveFax::~TQvCustomReceiveFax() { s_->Detach(); }

void TQvCustomReceiveFax::StartReceive() {
  PrepareStart();
  s_->StartFax();
}

void TQvCustomReceiveFax::FaxAccept(bool& accept) {
  if (onAccept_) onAccept_(*this, accept);
}

void TQvCustomReceiveFax::FaxName(std::string& name) {
  if (onName_) onName_(*this, name);
  else name = DefaultFaxName();
}

std::string TQvCustomReceiveFax::DefaultFaxName() const {
  std::string dir = s_->Common.DestinationDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string ext = s_->Common.FaxFileExt;
  std::string prefix;
  if (NamingMode() == 1) {
    prefix = "FAX";
  } else if (NamingMode() == 2) {
    prefix = FormatDateTime("mmdd", LocalNow());
  } else {
    return dir + "noname.apf";
  }
  for (int n = 1; n <= 9999; ++n) {
    const std::string name = dir + prefix + FormatNumber("%4.4d", n) + "." + ext;
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return name;
  }
  return dir + "NONAME.APF";
}

void TQvCustomReceiveFax::HandleMessage(uint16_t msg, int32_t param, TFaxAnswer& answer) {
  switch (msg) {
    case kFaxMsgAccept: {
      bool accept = true;
      FaxAccept(accept);
      answer.Result = accept ? 1 : 0;
      break;
    }
    case kFaxMsgName:
      FaxName(answer.Name);
      faxFile_ = answer.Name;
      break;
    case kFaxMsgLog:
      if (param == lfaxReceiveStart) faxFile_ = s_->Common.FaxFileName;
      TQvAbstractFax::HandleMessage(msg, param, answer);
      if (param == lfaxReceiveOk || param == lfaxReceiveSkip || param == lfaxReceiveFail) faxFile_.clear();
      break;
    default:
      TQvAbstractFax::HandleMessage(msg, param, answer);
      break;
  }
}

int32_t TQvCustomReceiveFax::TakeAnswer(uint16_t msg, const TFaxAnswer& answer) {
  if (msg != kFaxMsgName) return TQvAbstractFax::TakeAnswer(msg, answer);
  // A name request that was dropped (the window busy past the time-out) or
  // answered with no name still gets a file: the call is not lost.
  s_->ReceiveName = answer.Name.empty() ? DefaultFaxName() : answer.Name;
  return 0;
}

// ---------------------------------------------------------------------------
// Sending

TQvCustomSendFax::TQvCustomSendFax() : TQvAbstractFax(std::make_unique<TFaxSender>()) {
  s_->Common.FaxClass = fcDetect;
  s_->Common.FaxFileExt = "APF";
  s_->Common.DialAttempts = 3;
  s_->Modem.DialWait = SecsToTicks(dialWait_);
  s_->Common.DialRetryWait = SecsToTicks(retryWait_);
}

TQvCustomSendFax::~TQvCustomSendFax() {
  // The engine stops reaching this component before any of it goes.
  s_->Detach();
  if (!tempFile_.empty()) ::unlink(tempFile_.c_str());
}

void TQvCustomSendFax::SetBlindDial(bool v) {
  s_->Modem.BlindDial = v;
  s_->Modem.InitString = ModemInitString(s_->Modem.BlindDial, s_->Modem.DetectBusy);
}

void TQvCustomSendFax::SetDetectBusy(bool v) {
  s_->Modem.DetectBusy = v;
  s_->Modem.InitString = ModemInitString(s_->Modem.BlindDial, s_->Modem.DetectBusy);
}

void TQvCustomSendFax::SetDialWait(int32_t secs) {
  dialWait_ = secs;
  s_->Modem.DialWait = SecsToTicks(secs);
}

void TQvCustomSendFax::SetDialRetryWait(int32_t secs) {
  retryWait_ = secs;
  s_->Common.DialRetryWait = SecsToTicks(secs);
}

void TQvCustomSendFax::StartTransmit() {
  PrepareStart();
  SetEnhancedText({enhText_, ParseFaxFontInfo(enhHeaderFont_), ParseFaxFontInfo(enhFont_)});
  jobGiven_ = false;
  if (!tempFile_.empty()) ::unlink(tempFile_.c_str());
  tempFile_.clear();
  if (fileList_.size() >= 2 && !onNext_) {
    std::string pattern = (std::filesystem::temp_directory_path() / "~APXXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) RaiseFaxError(-errno);
    ::close(fd);
    const int rc = JoinFaxFiles(pattern, fileList_);
    if (rc < 0) {
      ::unlink(pattern.c_str());
      RaiseFaxError(rc);
    }
    tempFile_ = pattern;
  }
  s_->StartFax();
}

void TQvCustomSendFax::FaxNext(std::string& phoneNumber, std::string& faxFile, std::string& coverFile) {
  if (onNext_) {
    onNext_(*this, phoneNumber, faxFile, coverFile);
    return;
  }
  if (jobGiven_) return;
  jobGiven_ = true;
  phoneNumber = phone_;
  faxFile = !tempFile_.empty() ? tempFile_ : faxFile_;
  coverFile = coverFile_;
}

void TQvCustomSendFax::HandleMessage(uint16_t msg, int32_t param, TFaxAnswer& answer) {
  if (msg != kFaxMsgNext) return TQvAbstractFax::HandleMessage(msg, param, answer);
  FaxNext(answer.PhoneNumber, answer.FaxFile, answer.CoverFile);
  answer.Result = answer.PhoneNumber.empty() ? 0 : 1;
}

int32_t TQvCustomSendFax::TakeAnswer(uint16_t msg, const TFaxAnswer& answer) {
  if (msg != kFaxMsgNext) return TQvAbstractFax::TakeAnswer(msg, answer);
  if (answer.Result != 1) return 0;
  s_->Common.PhoneNumber = answer.PhoneNumber;
  s_->Common.FaxFileName = answer.FaxFile;
  s_->Common.CoverFileName = answer.CoverFile;
  return 1;
}

void TQvCustomSendFax::SessionEnded() {
  if (!tempFile_.empty()) ::unlink(tempFile_.c_str());
  tempFile_.clear();
}

// ---------------------------------------------------------------------------
// Fax history

std::string TQvFaxLog::LogText(TQvAbstractFax& fax, TFaxLogCode code, const std::string& now) {
  const std::string hangup = std::to_string(fax.HangupCode());
  const std::string error = ErrorMsg(fax.FaxError());
  std::string out;
  switch (code) {
    case lfaxTransmitStart: {
      auto* send = dynamic_cast<TQvCustomSendFax*>(&fax);
      std::vector<std::string> files;
      if (send && !send->FaxFileList().empty()) files = send->FaxFileList();
      else files.push_back(fax.Session().Common.FaxFileName);
      for (const std::string& f : files)
        out += "Transmit " + f + " to " + fax.Session().Common.PhoneNumber + " started at " + now + "\r\n";
      break;
    }
    case lfaxTransmitOk:
      out = "Transmit to " + fax.RemoteID() + " finished OK at " + now + " " + hangup + "\r\n\r\n";
      break;
    case lfaxTransmitFail:
      out = "Transmit failed at " + now + "\r\n  (" + error + ") " + hangup + "\r\n\r\n";
      break;
    case lfaxReceiveStart:
      out = "Receive " + fax.Session().Common.FaxFileName + " from " + fax.RemoteID() + " started at " + now +
            "\r\n";
      break;
    case lfaxReceiveOk: out = "Receive finished OK at " + now + "\r\n\r\n"; break;
    case lfaxReceiveSkip: out = "Receive skipped at " + now + "\r\n\r\n"; break;
    case lfaxReceiveFail: out = "Receive failed at " + now + "\r\n  (" + error + ")\r\n\r\n"; break;
    default: break;
  }
  return out;
}

void TQvFaxLog::UpdateLog(TFaxLogCode code) {
  if (name_.empty() || !fax_) return;
  const std::string text = LogText(*fax_, code, FormatDateTime("mm/dd/yy hh:nn:ss", LocalNow()));
  if (text.empty()) return;
  std::filesystem::path path(name_);
  if (path.is_relative()) path = DataFile(name_);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;  // a history that cannot be written is skipped
}

}  // namespace qv
