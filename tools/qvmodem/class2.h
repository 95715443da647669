// The Class 2 and Class 2.0 command layer of a virtual modem.  spandsp has no
// such DCE, so this one parses the DTE's AT commands itself and runs the line
// side with spandsp's T.30 fax terminal.
//
// spandsp's T.30 sends pages from a TIFF file that must be set when the remote
// DIS has arrived (its phase B handler).  So on a send the modem reports the
// remote's real identity and DIS, then holds line time still while the DTE
// hands over every page (+FDT ... +FET), decoding them into one multi-page TIFF
// with spandsp's T.4 decoder; T.30 then sends them as one document with MPS
// between pages, and the DTE's final +FET gets the real outcome (+FPTS/+FPS,
// +FHNG/+FHS).  On a receive T.30 stores the pages in a TIFF, and each +FDR
// hands the next page to the DTE, re-encoded one-dimensionally.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct fax_state_s;
struct t30_state_s;
struct t4_state_s;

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
  // A Class 0/1 command line for the T.31 modem (the DTE left Class 2).
  virtual void ToClass1(const std::string& line) = 0;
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
  // Line bytes per second of page data the DTE is handing over now (0: none);
  // the host takes the data no faster than a real modem would.
  int PageInRate() const;
  // True while the DTE only waits for the line (its last page is in and T.30
  // sends the document, or +FDR waits for a page): no DTE measures wall time
  // then, so the line may run as fast as it can.
  bool AwaitingLine() const { return state_ == State::kSending || state_ == State::kFdrWait; }
  // The line side while a call is on, else null.
  fax_state_s* Fax() const { return fax_; }

  // spandsp callbacks
  int PhaseB(t30_state_s* t30, int result);
  int PhaseD(t30_state_s* t30, int result);
  void PhaseE(t30_state_s* t30, int completion);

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
  void EndOfPage(int ppm, bool by_fet);
  void SendPageToDte();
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
  int fcr_ = 1, faa_ = 0, bor_ = 0, pts_ = 1, nr_ = 0, lo_ = 0;
  fax_state_s* fax_ = nullptr;
  bool calling_ = false;
  bool connected_reported_ = false;
  t4_state_s* collect_ = nullptr;  // pages the DTE hands over
  std::string collect_file_, rx_file_;
  int pages_in_ = 0;
  bool pages_done_ = false, aborted_ = false;
  bool dle_ = false;
  bool eop_pending_ = false;   // the DTE's +FET=2 awaits the call's outcome
  int last_page_result_ = 0;   // remote's answer to the last page (MCF, RTN ...)
  int completion_ = -1;        // T.30 outcome once the call is over
  int rx_pages_ = 0, rx_pages_given_ = 0;
  bool rx_more_ = true;        // the remote sends more pages
  int rings_ = 0;
  uint64_t input_bytes_ = 0;   // everything the DTE has sent, to notice silence
  bool in_phase_b_ = false;    // inside spandsp's callback: the call must not be freed
};

}  // namespace qvmodem
