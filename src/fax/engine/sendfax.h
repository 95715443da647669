// The send state machine for Class 2 and Class 2.0 modems: jobs, modem
// set-up, dialling with redial, page data from APF files (with header line
// and cover page), post-page dialogue, page retries and hang-up.  The Class 1
// states are run by RunClass1State, which a Class 1 engine supplies.
#pragma once

#include <string>
#include <vector>

#include "faxdoc/apffile.h"
#include "fax/engine/ecmframes.h"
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
  // Class 1 error correction: frames of 64 octets instead of 256.
  bool EcmFrame64 = false;
  bool CoverActive() const { return coverActive_; }

 protected:
  int InitProc() override;
  void RunState() override;
  Wait StateWait(int state) const override;
  void OnTimeout() override;
  bool CheckLine() override;
  void OnCancel() override { SetState(tfAbort); }
  uint8_t LogSubtype() const override { return SendLogSubtype(State()); }
  int AbortState() const override { return tfAbort; }

  // Class 1 hooks: whether a Class 1 engine is present, and its states.
  virtual bool HasClass1() const { return true; }
  virtual void RunClass1State();

 private:
  // Every page starts with kWhiteLines white lines and the header line, whose
  // text starts kLeftMargin pixels in, whether it goes out as stored or coded
  // by the engine (sendcoded.cpp); page data waits for kFrameRoom bytes of
  // output room.
  static constexpr uint32_t kWhiteLines = 8;
  static constexpr uint32_t kLeftMargin = 50;
  static constexpr uint16_t kFrameRoom = 4096;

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
  // Class 1 error correction (class1ecmsend.cpp).
  static bool IsEcmState(int state);
  void Class1EcmStartPage(int gapMs);
  void Class1EcmStartBlock(int gapMs);
  void Class1EcmTransmit(int gapMs);
  void Class1EcmNextFrame();
  void Class1EcmCommand(const THdlcFrame& command, int gapMs);
  void Class1EcmRetry();
  void Class1EcmAfterData();
  void Class1EcmBlockConfirmed();
  void Class1EcmResponse();
  void Class1EcmLine(const std::string& line);
  void Class1EcmTimeout();
  void GetParams();
  void WaitXon();
  void SendPageHeader();
  void OpenCover();
  void SendCover();
  void PrepPage();
  void SendPage();
  void DrainPage();
  void TakePageStatus(const std::string& line);
  void WaitFET();
  void WaitPageOK();
  void CheckPage20();
  void Close();
  void Abort();
  void HangUp();
  void CloseFiles();
  void GoWaitFrameHead();
  void AfterPageAccepted();
  // The page has gone out: counts it and moves on to the next page (cover
  // first), whose header is read.  0 or the error.
  int PageSent();
  // Reads the header of fax page `page`; 0 or the error.
  int ReadFaxPage(int page);
  void TakePageFlags(uint16_t flags);
  int SendWhiteLines();
  int LoadPage();
  int SendTextLine(const TFaxFontCells& font, const std::string& text);
  int SendCoded(const std::vector<uint8_t>& coded);
  bool CoverIsApf() const;
  // Pages coded by the engine (sendcoded.cpp): the session codes in MR or
  // MMR, or corrects errors.
  bool CodesPages() const;
  // Codes the current page (or the cover) whole, with its white lines and
  // header line, in the session's coding.  0 or the error.
  int CodePage(std::vector<uint8_t>& out);
  // Codes the page and sends it as page data.
  void SendCodedPage();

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
  TDisCaps remoteCaps1_;
  // The modem carries HDLC frames at the page rates (AT+FTH=? lists them).
  bool modemEcm1_ = false;
  int speed1_ = 1;
  int scanCode1_ = 0;
  bool final1_ = false, cfr1_ = false, carrier1_ = false;
  uint8_t fcf1_ = 0;
  int tries1_ = 0;
  // The next page has another resolution: EOM went out instead of MPS, and
  // the receiver's DIS is waited for again (a new DCS and training follow).
  bool newParams1_ = false;
  bool phaseB1_ = false;  // waiting for that DIS
  // The remote's DIS was refused (its error code): DCN goes out, then the
  // call fails with it.
  int refused1_ = 0;
  THdlcFrame lastFrame1_;  // the frame received last (a PPR's map)
  // Class 1 error correction.
  TEcmSendPage ecmPage_;
  int ecmBlock_ = 0;               // the partial page being sent
  int ecmPageCount_ = 0;           // pages confirmed in this call (PPS page counter)
  std::vector<int> ecmToSend_;     // frames of this transmission
  size_t ecmNext_ = 0;             // the next of them; then RCP and the end
  int ecmRcps_ = 0;
  bool ecmEnded_ = false;          // the transmission's end went to the modem
  bool ecmPageDone_ = false;       // the page's last partial page has gone out once
  bool ecmLong_ = false;           // the next transmission trains long (after CTC)
  uint8_t ecmPostPage_ = 0;        // MPS, EOP or EOM after the page
  THdlcFrame ecmCmd_;              // the command after a transmission
  int ecmPprs_ = 0;                // PPRs for this partial page since the last CTC
  int ecmTries_ = 0;               // commands that got no answer
  int ecmCtcSpeed_ = 0;            // the rate CTC offered
  int64_t ecmRnrSince_ = 0;        // the first RNR of a row (ms), 0: none
};

}  // namespace qv
