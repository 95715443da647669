// The receive state machine for Class 2 and Class 2.0 modems: modem set-up,
// waiting for rings, answering, accepting or refusing the caller, page data
// into APF receive files (bad pages cut off again), documents and hang-up.
// The Class 1 states are run by RunClass1State, which a Class 1 engine
// supplies.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "faxdoc/apffile.h"
#include "fax/engine/hdlc.h"
#include "fax/engine/ecmframes.h"
#include "fax/engine/faxsession.h"
#include "fax/engine/pagecoding.h"

namespace qv {

class TFaxReceiver : public TFaxSession {
 public:
  TFaxReceiver();
  ~TFaxReceiver() override;

  // File state: 2 a file is open for the next page, 3 a new file is needed,
  // 4 the call ends after this page.
  int FileState() const { return fileState_; }
  int RingCount() const { return rings_; }
  // Largest page the engine takes before it gives the call up: a modem
  // that floods the port must not fill the disk.
  uint32_t MaxPageBytes = 8u << 20;
  // Class 1: how long the receiver waits for the sender's frames before it
  // asks again (T.30's T4, 3 s), in ticks.
  int32_t FrameWaitTicks = 54;

 protected:
  int InitProc() override;
  void RunState() override;
  Wait StateWait(int state) const override;
  void OnTimeout() override;
  bool CheckLine() override;
  void OnCancel() override { SetState(rfAbort); }
  uint8_t LogSubtype() const override { return ReceiveLogSubtype(State()); }
  int AbortState() const override { return rfAbort; }

  virtual bool HasClass1() const { return true; }
  virtual void RunClass1State();

 private:
  void Init();
  void Waiting();
  void GetSenderID();
  void StartPage();
  void GetPageData();
  void PageResult();
  void GetHangup();
  void Complete();
  void Abort();
  void HangUp();
  int OpenReceiveFile();
  int CloseReceiveFile();
  void CutPage();
  int FlushPageBuffer();
  // The page's data in the session's coding: MR and MMR are turned into MH
  // as they come (pagecoding.h).
  void StartPageData();
  // The end-of-page code has come (always true for a Class 2 MH page).
  bool PageDataEnded() const;
  // Ends the page in the file.
  int EndPage();
  void LastStatus();
  // Class 1 (class1receive.cpp).
  void LearnClass1Speeds();
  void Class1Line(const std::string& line);
  void Class1Frame(const THdlcFrame& frame);
  void Class1Timeout();
  void Class1SendCsiDis();
  void Class1Training();
  void Class1Retry();
  // Closes the page the sender's post-page message ended: finished in the
  // file, or cut off and not counted when `keep` is false.  0 or the error.
  int Class1ClosePage(bool keep);
  // Class 1 error correction (class1ecmrecv.cpp).
  enum class TEcmNext : uint8_t { Data, DataLong, AfterPage };
  static bool IsEcmState(int state);
  void Class1EcmListen(bool longTrain);
  void Class1EcmFrame(const THdlcFrame& frame);
  void Class1EcmKeepFrame();
  void Class1EcmRespond(const THdlcFrame& response, TEcmNext next);
  int Class1EcmCommitBlock();
  void Class1EcmPageEnd(uint8_t postPage);
  void Class1EcmCommand(const THdlcFrame& frame);
  void Class1EcmListenForCommand();
  void Class1EcmAfterResponse();
  void Class1EcmLine(const std::string& line);
  void Class1EcmTimeout();

  TApfWriter writer_;
  TDleUnstuffer unstuff_;
  std::vector<uint8_t> buf_;
  uint32_t pageBytes_ = 0;
  int fileState_ = 3;
  int rings_ = 0;
  int pagesInFile_ = 0;
  bool hungUp_ = false;
  // Class 1 session state.
  TSpeedSet modemSpeeds_ = kBaseSpeeds;
  TDcsParams dcs1_;
  bool dcsSeen1_ = false;  // a DCS came since the receiver last sent DIS or FTT
  bool final1_ = false;
  uint8_t fcf1_ = 0;
  bool firstPass1_ = true;
  int retries1_ = 0;
  uint32_t trainBytes_ = 0, trainNonZero_ = 0;
  bool trainDle_ = false, trainGood_ = false;
  bool morePages1_ = false, newParams1_ = false;
  // MCF went out as a non-final frame (after EOM): CSI and DIS follow.
  bool mcfBeforeCsi1_ = false;
  // ERROR answers in a row while waiting for one frame.
  int badFrames1_ = 0;
  // The page on its way into the file as MH (pagecoding.h), in MR or MMR,
  // and in Class 1 also in MH: it follows the data to its end-of-page code,
  // since a Class 1 modem reports a carrier lost mid-page just like the end
  // of a page, so a page whose data stops before that code arrived cut short.
  std::optional<TReceivedPage> received_;
  // Class 1: the modem carries HDLC frames at the page rates (AT+FRH=?).
  bool modemEcm1_ = false;
  THdlcFrame lastFrame1_;  // the frame received last
  // Class 1 error correction.
  TEcmReceiveBlock ecmBlock_;      // the frames of the partial page
  THdlcFrame ecmPending_;          // a frame waiting for the modem's verdict
  bool ecmHasPending_ = false;
  bool ecmInPage_ = false;         // a page has begun in the file
  bool ecmPageBad_ = false;        // a partial page of it was given up (EOR)
  std::string ecmCode_;            // the modulation of the frames
  THdlcFrame ecmResp_;             // the response being sent (again after RR)
  TEcmNext ecmNext_ = TEcmNext::Data;
  bool ecmConfirmed_ = false;      // a partial page has been confirmed in this call...
  TPps ecmLastPps_;                // ...by this PPS...
  TEcmNext ecmLastNext_ = TEcmNext::Data;  // ...and this came after it
  int postWaits1_ = 0;             // silences while waiting for the sender's command
  // The page was cut short: RTN goes out instead of MCF.
  bool rejectPage1_ = false;
};

}  // namespace qv
