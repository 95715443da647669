// The send state machine for Class 2 and Class 2.0 modems: jobs, modem
// set-up, dialling with redial, page data from APF files (with header line
// and cover page), post-page dialogue, page retries and hang-up.  The Class 1
// states are run by RunClass1State, which a Class 1 engine supplies.
#pragma once

#include <string>
#include <vector>

#include "faxdoc/apffile.h"
#include "fax/engine/hdlc.h"
#include "fax/engine/faxsession.h"
#include "fax/engine/faxtext.h"

namespace qv {

class TFaxSender : public TFaxSession {
 public:
  TFaxSender();
  ~TFaxSender() override;

  // Pages sent so far in this job (the cover counts).
  int PagesSent() const { return pagesSent_; }
  bool CoverActive() const { return coverActive_; }

 protected:
  int InitProc() override;
  void RunState() override;
  Wait StateWait(int state) const override;
  void OnTimeout() override;
  bool CheckLine() override;
  void OnCancel() override { SetState(tfAbort); }
  uint8_t LogSubtype() const override { return uint8_t(kSendLogBase + State()); }
  int AbortState() const override { return tfAbort; }

  // Class 1 hooks: whether a Class 1 engine is present, and its states.
  virtual bool HasClass1() const { return true; }
  virtual void RunClass1State();

 private:
  void GetEntry();
  void Init();
  void Dial();
  void Connect(const std::string& line);
  // Class 1 (class1send.cpp).
  int LearnClass1Speeds();
  void Class1Line(const std::string& line);
  void Class1Frame(const THdlcFrame& frame);
  void Class1Timeout();
  void Class1PrepEOP();
  void Class1SendDCS();
  void GetParams();
  void WaitXon();
  void SendPageHeader();
  void OpenCover();
  void SendCover();
  void PrepPage();
  void SendPage();
  void DrainPage();
  void WaitFET();
  void WaitPageOK();
  void CheckPage20();
  void Close();
  void Abort();
  void HangUp();
  void CloseFiles();
  void GoWaitFrameHead();
  void AfterPageAccepted();
  // Reads the header of fax page `page`; 0 or the error.
  int ReadFaxPage(int page);
  void TakePageFlags(uint16_t flags);
  int SendWhiteLines();
  int LoadPage();
  int SendTextLine(const TFaxFontCells& font, const std::string& text);
  int SendCoded(const std::vector<uint8_t>& coded);
  bool CoverIsApf() const;

  TApfReader fax_, cover_;
  TTextCoverReader text_;
  TFaxPageHeader page_;
  bool lineRecords_ = false, wide_ = false;
  bool coverPending_ = false;
  bool pageLoaded_ = false;  // pageData_ holds the page that follows the header
  std::vector<uint8_t> pageData_;
  std::vector<size_t> pieceEnds_;
  size_t piece_ = 0;
  TFaxFontCells textFont_;
  // The page last sent, for a resend.
  int sentPage_ = 0;
  bool sentCover_ = false;
  char sentRes_ = '0';
  int pagesSent_ = 0;
  // Class 1 session state.
  TSpeedSet modemSpeeds_ = kBaseSpeeds, remoteSpeeds_ = kBaseSpeeds;
  int speed1_ = 1;
  int scanCode1_ = 0;
  bool final1_ = false, cfr1_ = false, carrier1_ = false;
  uint8_t fcf1_ = 0;
  int tries1_ = 0;
  // The next page has another resolution: EOM went out instead of MPS, and
  // the receiver's DIS is waited for again (a new DCS and training follow).
  bool newParams1_ = false;
  bool phaseB1_ = false;  // waiting for that DIS
};

}  // namespace qv
