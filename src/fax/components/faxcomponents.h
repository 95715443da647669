// The fax components the application places beside a serial port:
// TQvSendFax and TQvReceiveFax (over their abstract bases), which own an
// engine session, check and start it, and turn the engine's messages into
// events on the component's thread; TQvFaxLog, the fax history file; and
// TQvAbstractFaxStatus, the hooks a status display implements.
//
// Threads: properties and operations belong to the component's thread.  The
// engine runs on the port's dispatch thread and reaches the component
// through the CallTarget given to SetEventTarget (waiting at most 1000 ms per
// message; the finish is posted).  Without a target the events run on the
// dispatch thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fax/components/faxexceptions.h"
#include "fax/engine/recvfax.h"
#include "fax/engine/sendfax.h"
#include "fax/port/comport.h"

namespace qv {

class CallTarget;
class TQvAbstractFax;
class TQvFaxLog;

// What a status display does; TQvFaxStatus (the window) implements it.
class TQvAbstractFaxStatus : public TQvBaseComponent {
 public:
  TQvAbstractFax* Fax() const { return fax_; }
  void SetFax(TQvAbstractFax* f) { fax_ = f; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c) { caption_ = c; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  virtual void CreateDisplay() {}
  virtual void DestroyDisplay() {}
  virtual void UpdateDisplay(bool first, bool last) = 0;

 private:
  TQvAbstractFax* fax_ = nullptr;
  std::string caption_ = "Fax Status";
  bool visible_ = false;
};

using TFaxStatusEvent = std::function<void(TQvAbstractFax& cp, bool first, bool last)>;
using TFaxLogEvent = std::function<void(TQvAbstractFax& cp, TFaxLogCode code)>;
using TFaxErrorEvent = std::function<void(TQvAbstractFax& cp, int errorCode)>;
using TFaxFinishEvent = std::function<void(TQvAbstractFax& cp, int errorCode)>;
using TFaxAcceptEvent = std::function<void(TQvAbstractFax& cp, bool& accept)>;
using TFaxNameEvent = std::function<void(TQvAbstractFax& cp, std::string& name)>;
using TFaxNextEvent = std::function<void(TQvAbstractFax& cp, std::string& phoneNumber, std::string& faxFile,
                                         std::string& coverFile)>;

// What a component's handler answers to one of the engine's messages.  It is
// filled on the component's thread and taken over by the engine only when
// the answer came in time, so a handler that runs late writes into a reply
// nobody reads instead of into the session the engine is using.
struct TFaxAnswer {
  int32_t Result = 0;
  std::string PhoneNumber, FaxFile, CoverFile;  // a send job (0x7EA1)
  std::string Name;                              // the receive file (0x7EA4)
};

class TQvCustomAbstractFax : public TQvBaseComponent {
 public:
  virtual std::string GetFaxFile() const = 0;
  virtual void SetFaxFile(const std::string& name) = 0;
  // The event dispatchers, in this order.
  virtual void FaxStatus(bool first, bool last) = 0;
  virtual void FaxLog(TFaxLogCode code) = 0;
  virtual void FaxError(int errorCode) = 0;
  virtual void FaxFinish(int errorCode) = 0;
};

class TQvAbstractFax : public TQvCustomAbstractFax {
 public:
  ~TQvAbstractFax() override;

  // --- published properties ---------------------------------------------
  int32_t InitBaud() const { return s_->Modem.InitBaud; }
  void SetInitBaud(int32_t v);
  int32_t NormalBaud() const { return s_->Modem.NormalBaud; }
  void SetNormalBaud(int32_t v) { s_->Modem.NormalBaud = v; }
  TFaxClass FaxClass() const { return s_->Common.FaxClass; }
  void SetFaxClass(TFaxClass v) { s_->Common.FaxClass = v; }
  const std::string& ModemInit() const { return s_->Modem.ModemInit; }
  // Stored upper-cased with "AT" in front when missing (empty stays empty).
  void SetModemInit(const std::string& v);
  const std::string& StationID() const { return s_->Common.StationID; }
  void SetStationID(const std::string& v) { s_->Common.StationID = v.substr(0, 20); }
  TQvComPort* ComPort() const { return port_; }
  // Takes the port and sets it up for fax: 8N1, 19200, 8192-byte rings,
  // RTS/CTS flow control.
  void SetComPort(TQvComPort* port);
  TQvAbstractFaxStatus* StatusDisplay() const { return status_; }
  void SetStatusDisplay(TQvAbstractFaxStatus* s);
  TQvFaxLog* FaxLogger() const { return log_; }
  void SetFaxLogger(TQvFaxLog* l);
  std::string GetFaxFile() const override { return faxFile_; }
  void SetFaxFile(const std::string& name) override { faxFile_ = name; }
  bool AbortNoConnect() const { return s_->Common.Options & foAbortNoConnect; }
  void SetAbortNoConnect(bool v) { SetOption(foAbortNoConnect, v); }
  bool ExitOnError() const { return s_->Common.Options & foExitOnError; }
  void SetExitOnError(bool v) { SetOption(foExitOnError, v); }
  bool SoftwareFlow() const { return s_->Common.Options & foSoftwareFlow; }
  void SetSoftwareFlow(bool v) { SetOption(foSoftwareFlow, v); }
  int32_t StatusInterval() const { return s_->Common.StatusInterval; }
  void SetStatusInterval(int32_t v) { s_->Common.StatusInterval = v > 0 ? v : 1; }
  int32_t DesiredBPS() const { return s_->Modem.DesiredBPS; }
  void SetDesiredBPS(int32_t v) { s_->Modem.DesiredBPS = v; }
  bool DesiredECM() const { return s_->Modem.ECMChar == '1'; }
  void SetDesiredECM(bool v) { s_->Modem.ECMChar = v ? '1' : '0'; }
  const std::string& FaxFileExt() const { return s_->Common.FaxFileExt; }
  void SetFaxFileExt(const std::string& v) { s_->Common.FaxFileExt = v; }

  void SetOnFaxStatus(TFaxStatusEvent e) { onStatus_ = std::move(e); }
  void SetOnFaxLog(TFaxLogEvent e) { onLog_ = std::move(e); }
  void SetOnFaxError(TFaxErrorEvent e) { onError_ = std::move(e); }
  void SetOnFaxFinish(TFaxFinishEvent e) { onFinish_ = std::move(e); }

  // Where events run (the component's thread); null: the dispatch thread.
  // While the modem is set up synchronously (the start, SupportedFaxClasses)
  // the component's thread runs the port's yield hook, so that its windows
  // stay responsive and a Cancel gets through.
  void SetEventTarget(CallTarget* t) { target_ = t; }
  // Time source of the engine's pauses (tests); null: the real clock.
  void SetClock(TFaxClock* c) { s_->SetClock(c); }

  // --- run-time values ----------------------------------------------------
  void CancelFax() { s_->Cancel(); }
  bool InProgress() const { return s_->Running(); }
  const std::string& RemoteID() const { return s_->Common.RemoteID; }
  // Classes the modem offers (bits 1 << fcClass1, fcClass2, fcClass2_0).
  uint8_t SupportedFaxClasses();
  int32_t FaxProgress() const { return s_->Common.FaxProgress; }
  int32_t FaxError() const { return s_->Common.FaxError; }
  int32_t TotalPages() const { return s_->Common.TotalPages; }
  int32_t CurrentPage() const { return s_->Common.CurrentPage; }
  uint32_t PageLength() const { return s_->Common.PageLength; }
  uint32_t BytesTransferred() const { return s_->Common.BytesTransferred; }
  int32_t SessionBPS() const { return s_->Modem.Session.BPS; }
  bool SessionResolution() const { return s_->Modem.Session.Fine; }
  bool SessionWidth() const { return s_->Modem.Session.Wide; }
  bool SessionECM() const { return s_->Modem.Session.ECM; }
  int HangupCode() const { return s_->Modem.HangupCode; }
  std::string StatusMsg(int code) const;
  virtual bool Sending() const = 0;
  // The phone number of a send (empty for a receive).
  virtual std::string PhoneNumberShown() const { return ""; }
  // The engine's session (tests look into it).
  TFaxSession& Session() { return *s_; }

  // --- dispatchers ----------------------------------------------------------
  void FaxStatus(bool first, bool last) override;
  void FaxLog(TFaxLogCode code) override;
  void FaxError(int errorCode) override;
  void FaxFinish(int errorCode) override;

 protected:
  explicit TQvAbstractFax(std::unique_ptr<TFaxSession> session);
  // Start-up checks (1005, 1009, 3006) and binding the session to the port.
  void PrepareStart();
  // A message of the engine, on the component's thread: events run, and
  // what the engine asked for goes into `answer`.
  virtual void HandleMessage(uint16_t msg, int32_t param, TFaxAnswer& answer);
  // On the engine's thread: the answer (or, when none came in time, the
  // reply a missing handler gives) goes into the session; returns the reply.
  virtual int32_t TakeAnswer(uint16_t msg, const TFaxAnswer& answer) { (void)msg; return answer.Result; }
  virtual void SessionEnded() {}
  void SetOption(uint32_t flag, bool on);

  std::unique_ptr<TFaxSession> s_;
  TQvComPort* port_ = nullptr;
  TQvAbstractFaxStatus* status_ = nullptr;
  TQvFaxLog* log_ = nullptr;
  std::string faxFile_;
  CallTarget* target_ = nullptr;
  uint8_t classes_ = 0;
  bool classesKnown_ = false;
  TFaxStatusEvent onStatus_;
  TFaxLogEvent onLog_;
  TFaxErrorEvent onError_;
  TFaxFinishEvent onFinish_;
  // Lets a posted finish find out that the component is gone.
  std::shared_ptr<TQvAbstractFax*> self_;
};

class TQvCustomReceiveFax : public TQvAbstractFax {
 public:
  TQvCustomReceiveFax();
  ~TQvCustomReceiveFax() override;
  int32_t AnswerOnRing() const { return s_->Modem.AnswerOnRing; }
  void SetAnswerOnRing(int32_t v) { s_->Modem.AnswerOnRing = v > 0 ? v : 1; }
  bool FaxAndData() const { return s_->Modem.FaxAndDataChar == '1'; }
  void SetFaxAndData(bool v) { s_->Modem.FaxAndDataChar = v ? '1' : '0'; }
  bool OneFax() const { return s_->OneFax; }
  void SetOneFax(bool v) { s_->OneFax = v; }
  bool ConstantStatus() const { return s_->ConstantStatus; }
  void SetConstantStatus(bool v) { s_->ConstantStatus = v; }
  const std::string& DestinationDir() const { return s_->Common.DestinationDir; }
  void SetDestinationDir(const std::string& v) { s_->Common.DestinationDir = v; }
  int32_t NamingMode() const { return s_->NamingMode; }
  void SetNamingMode(int32_t v) { s_->NamingMode = v; }
  void SetOnFaxAccept(TFaxAcceptEvent e) { onAccept_ = std::move(e); }
  void SetOnFaxName(TFaxNameEvent e) { onName_ = std::move(e); }

  void StartReceive();
  bool Sending() const override { return false; }
  virtual void FaxAccept(bool& accept);
  virtual void FaxName(std::string& name);
  // The name a receive gets without an OnFaxName handler.
  std::string DefaultFaxName() const;

 protected:
  void HandleMessage(uint16_t msg, int32_t param, TFaxAnswer& answer) override;
  int32_t TakeAnswer(uint16_t msg, const TFaxAnswer& answer) override;
  TFaxAcceptEvent onAccept_;
  TFaxNameEvent onName_;
};

class TQvReceiveFax : public TQvCustomReceiveFax {};

class TQvCustomSendFax : public TQvAbstractFax {
 public:
  TQvCustomSendFax();
  ~TQvCustomSendFax() override;

  bool EnhTextEnabled() const { return enhText_; }
  void SetEnhTextEnabled(bool v) { enhText_ = v; }
  const std::string& EnhHeaderFont() const { return enhHeaderFont_; }
  void SetEnhHeaderFont(const std::string& v) { enhHeaderFont_ = v; }
  const std::string& EnhFont() const { return enhFont_; }
  void SetEnhFont(const std::string& v) { enhFont_ = v; }
  std::vector<std::string>& FaxFileList() { return fileList_; }
  bool BlindDial() const { return s_->Modem.BlindDial; }
  void SetBlindDial(bool v);
  bool DetectBusy() const { return s_->Modem.DetectBusy; }
  void SetDetectBusy(bool v);
  bool ToneDial() const { return s_->Modem.ToneDial; }
  void SetToneDial(bool v) { s_->Modem.ToneDial = v; }
  const std::string& DialPrefix() const { return s_->Modem.DialPrefix; }
  void SetDialPrefix(const std::string& v) { s_->Modem.DialPrefix = v.substr(0, 40); }
  int32_t DialWait() const { return dialWait_; }
  void SetDialWait(int32_t secs);
  int32_t DialAttempts() const { return s_->Common.DialAttempts; }
  void SetDialAttempts(int32_t v) { s_->Common.DialAttempts = v < 0 ? 0 : v; }
  int32_t DialRetryWait() const { return retryWait_; }
  void SetDialRetryWait(int32_t secs);
  int32_t MaxSendCount() const { return s_->MaxSendCount; }
  void SetMaxSendCount(int32_t v) { s_->MaxSendCount = v > 0 ? v : 1; }
  int32_t BufferMinimum() const { return s_->BufferMinimum; }
  void SetBufferMinimum(int32_t v) { s_->BufferMinimum = v < 0 ? 0 : v; }
  const std::string& HeaderLine() const { return s_->HeaderLine; }
  void SetHeaderLine(const std::string& v) { s_->HeaderLine = v; }
  const std::string& CoverFile() const { return coverFile_; }
  void SetCoverFile(const std::string& v) { coverFile_ = v; }
  const std::string& PhoneNumber() const { return phone_; }
  void SetPhoneNumber(const std::string& v) { phone_ = v; }
  int32_t DialAttempt() const { return s_->Common.DialAttempt; }
  const std::string& HeaderSender() const { return s_->Common.HeaderSender; }
  void SetHeaderSender(const std::string& v) { s_->Common.HeaderSender = v; }
  const std::string& HeaderRecipient() const { return s_->Common.HeaderRecipient; }
  void SetHeaderRecipient(const std::string& v) { s_->Common.HeaderRecipient = v; }
  const std::string& HeaderTitle() const { return s_->Common.HeaderTitle; }
  void SetHeaderTitle(const std::string& v) { s_->Common.HeaderTitle = v; }
  void SetOnFaxNext(TFaxNextEvent e) { onNext_ = std::move(e); }

  void StartTransmit();
  bool Sending() const override { return true; }
  std::string PhoneNumberShown() const override { return s_->Common.PhoneNumber; }
  virtual void FaxNext(std::string& phoneNumber, std::string& faxFile, std::string& coverFile);
  // The joined temporary file of the running send ("" when none).
  const std::string& TempFile() const { return tempFile_; }

 protected:
  void HandleMessage(uint16_t msg, int32_t param, TFaxAnswer& answer) override;
  int32_t TakeAnswer(uint16_t msg, const TFaxAnswer& answer) override;
  void SessionEnded() override;

 private:
  bool enhText_ = false;
  std::string enhHeaderFont_, enhFont_;
  std::vector<std::string> fileList_;
  int32_t dialWait_ = 60, retryWait_ = 60;
  std::string coverFile_, phone_;
  TFaxNextEvent onNext_;
  std::string tempFile_;
  bool jobGiven_ = false;
};

class TQvSendFax : public TQvCustomSendFax {};

// The fax history file: lines appended at the start and end of every fax.
class TQvFaxLog : public TQvBaseComponent {
 public:
  const std::string& FaxHistoryName() const { return name_; }
  void SetFaxHistoryName(const std::string& v) { name_ = v.substr(0, 255); }
  TQvAbstractFax* Fax() const { return fax_; }
  void SetFax(TQvAbstractFax* f) { fax_ = f; }
  // Appends the lines of `code` for `fax` (nothing without a name; I/O
  // errors are ignored).
  virtual void UpdateLog(TFaxLogCode code);
  // The lines UpdateLog writes, for `now` as the date and time text.
  static std::string LogText(TQvAbstractFax& fax, TFaxLogCode code, const std::string& now);

 private:
  std::string name_ = "QVFAX.HIS";
  TQvAbstractFax* fax_ = nullptr;
};

}  // namespace qv
