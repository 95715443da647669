// The Class 2 and Class 2.0 command layer of a virtual modem.  spandsp has no
// such DCE, so this one parses the DTE's AT commands itself and runs the line
// side with spandsp's T.30 fax terminal.
//
// A send runs the call as a real modem does: once the remote DIS is reported
// and the DTE asks for its first page (+FDT), T.30 sends DCS and trains, and
// each page goes onto the line while the DTE hands it over.  The DTE's coded
// rows pass through unchanged (a bit queue between the DTE and the high-speed
// modem); when the DTE falls behind, the modem sends fill before the next EOL,
// and the page ends once the DTE has said which post-page message follows
// (+FET or a Class 2.0 DLE , ; .).  T.30 itself sends pages from a TIFF file,
// so it is given a small stand-in file whose page count is set just before
// each page ends: that makes it send MPS or EOP as the DTE asked.  Each page's
// +FPTS/+FPS follows the remote's answer; the last one comes with the call's
// outcome (+FHNG/+FHS).  On a receive T.30 stores the pages in a TIFF; once a
// page is in, line time stands still while the page goes to the DTE (after
// its +FDR, re-encoded in the session's coding), and the remote gets its answer
// only when the DTE asks for the next page with +FDR, as from a real modem.
// A DTE that hangs up instead (ATH, DTR dropped, +FK) leaves the page
// unanswered: the line drops at once and the sender sees the failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct fax_state_s;
struct t30_state_s;

namespace qvmodem {

// What the DCE needs from the line it sits on.
class Class2Host {
 public:
  virtual ~Class2Host() = default;
  virtual void ToDte(const std::string& bytes) = 0;
  // Page data for the DTE, delivered no faster than bytes_per_second of line
  // time (what follows it waits its turn).
  virtual void ToDtePaced(const std::string& bytes, int bytes_per_second) = 0;
  virtual void Dial(const std::string& number) = 0;
  virtual void Answer() = 0;
  virtual void OnHook() = 0;
  // Serves the DTE for up to ms of wall time with line time standing still;
  // false when the run must end (watchdog or signal).
  virtual bool ServeDteFrozen(int ms) = 0;
  // True while bytes for the DTE still wait to be taken.
  virtual bool OutputPending() const = 0;
  // Drops what still waits to go to the DTE (page data and what follows it).
  virtual void DropOutput() = 0;
  // A Class 0/1 command line for the T.31 modem (the DTE left Class 2).
  virtual void ToClass1(const std::string& line) = 0;
  // A DCS frame (address, control, FCF, FIF) the modem sent or heard.
  virtual void SawDcs(const uint8_t* frame, int len) = 0;
};

class Class2Dce {
 public:
  Class2Dce(Class2Host* host, std::string work_prefix, std::string fclass_answer, int log_level);
  ~Class2Dce();
  Class2Dce(const Class2Dce&) = delete;
  Class2Dce& operator=(const Class2Dce&) = delete;

  bool Active() const { return active_; }
  // A command line that selects Class 2 or 2.0 switches this layer on.
  static bool SelectsClass2(const std::string& line);
  // Every byte from the DTE while active.
  void Input(const uint8_t* data, size_t len);
  // Takes over the echo and result settings and the S registers the DTE gave
  // the Class 1 modem (S0 = rings before auto-answer among them).
  void Activate(bool echo, bool verbose, bool quiet, const uint8_t s_regs[100]);
  // Call progress from the line (AT_CALL_EVENT_* values).
  void CallEvent(int event);
  // Called after every line step: hands received pages on, finishes aborts.
  void Tick();
  // The DTE dropped DTR: the modem hangs up and goes back to command state.
  void DtrDropped();
  // The DTE sent the escape ("+++" between guard times).  In a data state the
  // modem leaves it, answers OK and keeps the call: a page the DTE was
  // handing over is broken off (T.30 sends fill until the DTE hangs up or
  // starts the page again with +FDT), one the modem was delivering counts as
  // not delivered (the next +FDR delivers it again, and only then is it
  // answered), and a +FDR waiting for a page is given up.  False in command
  // state, where the escape means nothing.
  bool Escape();
  // Line bytes per second of page data the DTE is handing over now (0: none);
  // the host takes the data no faster than a real modem would.
  int PageInRate() const;
  // True while the DTE only waits for the line (its last page is in and T.30
  // sends the document, or +FDR waits for a page): no DTE measures wall time
  // then, so the line may run as fast as it can.
  bool AwaitingLine() const { return state_ == State::kSending || state_ == State::kFdrWait; }
  // True while the modem sends page data from the DTE onto the line.
  bool SendingPage() const;
  // True while a sending modem's call waits on its DTE: for its next command
  // after a page's end or status, or for page data once less than a short
  // reserve of it is queued.  As with Class 1, line time then runs no faster
  // than wall time, so a DTE's pauses cost the line what they would cost with
  // a real modem, whatever the speed cap.
  bool AwaitingDte() const;
  // The line side while a call is on, else null.
  fax_state_s* Fax() const { return fax_; }

  // spandsp callbacks
  int PhaseB(t30_state_s* t30, int result);
  int PhaseD(t30_state_s* t30, int result);
  void PhaseE(t30_state_s* t30, int completion);
  int NextBit();  // the high-speed modem's next bit to send
  void Frame(bool incoming, const uint8_t* msg, int len);

 private:
  enum class State {
    kCommand, kDialling, kWaitPages, kPageIn, kSending, kReceiving, kFdrWait, kPageOut
  };
  void Line(const std::string& line);
  bool Extended(const std::string& name, const std::string& op, const std::string& value);
  void Result(const char* verbose, int numeric);
  void Info(const std::string& text);
  void Report(const char* class2, const char* class20, const std::string& value);
  void Hangup(int completion);
  std::string Caps(const std::vector<int>& v) const;
  std::vector<int>& Param(const std::string& name);
  void StartCall(bool calling);
  void EndCall();
  void PageData(const uint8_t* data, size_t len);
  void EndOfPage(int ppm);
  void QueueBits(uint8_t byte);
  bool WriteStandIn();
  void SendPageToDte();
  void HoldForDte();
  void HangUpCall();
  bool ReversedToLine() const;
  bool ReversedToDte() const;
  int HangupCode(int completion) const;

  Class2Host* host_;
  std::string work_prefix_;
  std::string fclass_answer_;
  int log_level_;
  bool active_ = false;
  bool class20_ = false;
  State state_ = State::kCommand;
  std::string line_;
  bool echo_ = true, verbose_ = true, quiet_ = false;
  uint8_t s_regs_[100] = {};
  std::string local_id_;
  std::vector<int> dis_ = {1, 5, 0, 2, 0, 0, 0, 0};  // vr,br,wd,ln,df,ec,bf,st offered
  std::vector<int> dcc_ = {1, 5, 0, 2, 0, 0, 0, 0};  // capabilities of this DCE
  std::vector<int> remote_dis_ = {0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<int> session_ = {0, 0, 0, 0, 0, 0, 0, 0};
  int fcr_ = 1, faa_ = 0, bor_ = 0, pts_ = 1, lo_ = 0;
  fax_state_s* fax_ = nullptr;
  bool calling_ = false;
  bool connected_reported_ = false;
  std::string standin_file_, rx_file_;
  // The page the DTE is handing over, one bit per entry in line order.
  std::vector<uint8_t> bits_;
  size_t bit_pos_ = 0;         // next bit to send
  size_t bit_safe_ = 0;        // bits before this end whole rows: sent without waiting
  size_t zero_run_ = 0;        // zeros at the end of the queue
  bool page_in_ = false;       // the DTE has handed over the whole page
  int page_ppm_ = -1;          // its post-page message (0 MPS, 1 EOM, 2 EOP); -1 not yet
  bool tx_file_set_ = false;   // T.30 has its stand-in document
  bool fdt_seen_ = false;      // the DTE asked for its first page
  bool training_check_ = false;  // the next high-speed carrier is the training check
  int pages_sent_ = 0;
  bool aborted_ = false;
  bool dle_ = false;
  bool eop_pending_ = false;   // the DTE's +FET=2 awaits the call's outcome
  int last_page_result_ = 0;   // remote's answer to the last page (MCF, RTN ...)
  int completion_ = -1;        // T.30 outcome once the call is over
  int rx_pages_ = 0, rx_pages_given_ = 0;
  bool rx_more_ = true;        // the remote sends more pages
  int rings_ = 0;
  uint64_t input_bytes_ = 0;   // everything the DTE has sent, to notice silence
  bool in_callback_ = false;    // inside spandsp's callback: the call must not be freed
  bool delivering_ = false;     // a page went to the DTE and no command came since
};

}  // namespace qvmodem
