// The virtual phone line (see line.h): modems on pseudo-terminals, calls,
// the far-end fax terminal, faults and pacing.
#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "class2.h"
#include "fasthdlc.h"
#include "images.h"
#include "platform/inifile.h"
#include "turnaround.h"

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "faxdoc/apffile.h"
#include "faxdoc/tiff/interchange.h"
#include "platform/asciicase.h"

namespace qvmodem {

bool ParseOutcome(const std::string& name, Outcome* outcome) {
  static const std::map<std::string, Outcome> names = {
      {"answer", Outcome::kAnswer},         {"busy", Outcome::kBusy},
      {"no-answer", Outcome::kNoAnswer},    {"no-dialtone", Outcome::kNoDialTone},
      {"voice", Outcome::kVoice},           {"data", Outcome::kData}};
  auto it = names.find(name);
  if (it == names.end()) return false;
  *outcome = it->second;
  return true;
}

namespace {

constexpr int kChunk = 160;  // samples per 20 ms step
constexpr int kRate = 8000;
constexpr double kRingCycle = 6.0;        // line seconds from one RING to the next
constexpr double kLineDeadHangup = 10.0;  // far end gone: the line drops after this
constexpr double kClass2LineDeadHangup = 120.0;
constexpr size_t kMaxOutQueue = 1 << 20;  // bytes kept for a DTE that does not read

// A DTE's command line as it is compared: blanks and line ends dropped,
// letters in upper case.
std::string Squeezed(const std::string& command) {
  std::string squeezed;
  for (char c : command)
    if (c != ' ' && c != '\r' && c != '\n') squeezed += qv::AsciiUpper(c);
  return squeezed;
}

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_call_request = 0;

void OnStop(int) { g_stop = 1; }
void OnCallRequest(int) { g_call_request = 1; }

int64_t Samples(double seconds) { return std::llround(seconds * kRate); }
double Seconds(int64_t samples) { return static_cast<double>(samples) / kRate; }

using Clock = std::chrono::steady_clock;

// A one-way audio delay of a fixed number of samples.
class DelayLine {
 public:
  explicit DelayLine(int samples = 0) : q_(samples, 0) {}
  void Pass(int16_t* amp, int len) {
    if (q_.empty()) return;
    for (int i = 0; i < len; ++i) {
      q_.push_back(amp[i]);
      amp[i] = q_.front();
      q_.pop_front();
    }
  }

 private:
  std::deque<int16_t> q_;
};

// The DTE dialogue, one line per command, response or block of binary data.
class Transcript {
 public:
  explicit Transcript(const std::string& path) {
    if (path == "-") {
      f_ = stderr;
    } else if (!path.empty()) {
      f_ = std::fopen(path.c_str(), "w");
      own_ = f_ != nullptr;
    }
  }
  ~Transcript() {
    Flush();
    if (own_) std::fclose(f_);
  }
  bool ok(const std::string& path) const { return path.empty() || f_ != nullptr; }

  // dir: "-->" bytes from the DTE, "<--" bytes to the DTE.
  void Add(double t, int modem, const char* dir, const uint8_t* buf, size_t len) {
    if (!f_) return;
    for (size_t i = 0; i < len; ++i) {
      const uint8_t c = buf[i];
      const bool text = (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n';
      if (dir != dir_ || modem != modem_ || (binary_ && text && binary_bytes_ == 0)) Flush();
      dir_ = dir;
      modem_ = modem;
      if (t_ < 0) t_ = t;
      if (!text) binary_ = true;
      if (binary_) {
        // Binary runs (frames, page data) end with DLE ETX from either side.
        if (binary_bytes_ < 40) hex_ += Hex(c);
        ++binary_bytes_;
        if (prev_ == 0x10 && c == 0x03) Flush();
      } else if (c == '\r' || c == '\n') {
        if (!text_.empty()) Flush();
      } else {
        text_ += static_cast<char>(c);
      }
      prev_ = c;
    }
  }
  void Note(double t, const std::string& what) {
    if (!f_) return;
    Flush();
    std::fprintf(f_, "[%8.2f] -- %s\n", t, what.c_str());
    std::fflush(f_);
  }

 private:
  static std::string Hex(uint8_t c) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", c);
    return b;
  }
  void Flush() {
    if (!f_) return;
    if (binary_ && binary_bytes_ > 0) {
      std::fprintf(f_, "[%8.2f] %d %s <%zu bytes> %s%s\n", t_, modem_, dir_, binary_bytes_,
                   hex_.c_str(), binary_bytes_ > 40 ? "..." : "");
    } else if (!text_.empty()) {
      std::fprintf(f_, "[%8.2f] %d %s %s\n", t_, modem_, dir_, text_.c_str());
    }
    std::fflush(f_);
    text_.clear();
    hex_.clear();
    binary_ = false;
    binary_bytes_ = 0;
    t_ = -1;
  }

  FILE* f_ = nullptr;
  bool own_ = false;
  const char* dir_ = "";
  int modem_ = 0;
  double t_ = -1;
  std::string text_, hex_;
  bool binary_ = false;
  size_t binary_bytes_ = 0;
  uint8_t prev_ = 0;
};

class Line;

// Finds DCS frames in the bytes between a Class 1 modem and its DTE: HDLC
// frames end with DLE ETX (after the modem's result text), DLE DLE is one DLE.
class DcsScanner {
 public:
  // Takes bytes; true when they completed a DCS frame (then Frame() holds it).
  bool Add(const uint8_t* buf, size_t len) {
    bool found = false;
    for (size_t i = 0; i < len; ++i) {
      const uint8_t c = buf[i];
      if (dle_) {
        dle_ = false;
        if (c == 0x03) {
          found = Check() || found;
          run_.clear();
          continue;
        }
        if (c != 0x10) continue;
      } else if (c == 0x10) {
        dle_ = true;
        continue;
      }
      if (run_.size() < 96) run_.push_back(c);
    }
    return found;
  }
  const std::vector<uint8_t>& Frame() const { return frame_; }

 private:
  bool Check() {
    for (size_t i = 0; i + 3 < run_.size() && i < 48; ++i) {
      if (run_[i] == 0xFF && (run_[i + 1] == 0x03 || run_[i + 1] == 0x13) &&
          (run_[i + 2] & 0xFE) == T30_DCS) {
        frame_.assign(run_.begin() + static_cast<std::ptrdiff_t>(i), run_.end());
        return true;
      }
    }
    return false;
  }
  std::vector<uint8_t> run_, frame_;
  bool dle_ = false;
};

// What a DCS frame (address, control, FCF, FIF; bit 1 = 0x01 of the first FIF
// octet) asks for: bit rate and modulation, resolution, coding and ECM.
std::string DescribeDcs(const std::vector<uint8_t>& f) {
  if (f.size() < 5) return "DCS ?";
  const uint8_t o2 = f[4];
  const uint8_t o3 = f.size() > 5 ? f[5] : 0;
  const uint8_t o4 = f.size() > 6 && (o3 & 0x80) ? f[6] : 0;
  const char* rate = "?";
  switch ((o2 >> 2) & 0x0F) {  // bits 11-14
    case 0: rate = "2400 V.27ter"; break;
    case 2: rate = "4800 V.27ter"; break;
    case 1: rate = "9600 V.29"; break;
    case 3: rate = "7200 V.29"; break;
    case 8: rate = "14400 V.17"; break;
    case 10: rate = "12000 V.17"; break;
    case 9: rate = "9600 V.17"; break;
    case 11: rate = "7200 V.17"; break;
  }
  const char* coding = (o4 & 0x40) ? "MMR" : (o2 & 0x80) ? "MR" : "MH";
  return std::string("DCS ") + rate + " " + ((o2 & 0x40) ? "fine" : "normal") + " " + coding +
         ((o4 & 0x04) ? " ECM" : " no ECM");
}

struct Modem {
  Line* line = nullptr;
  int index = 0;  // 0-based; messages say index + 1
  int master = -1;
  int slave = -1;
  std::string pty, link;
  t31_state_t* t31 = nullptr;
  bool cts = true;
  bool dtr = true;    // the DTE holds DTR up (its port's speed is not B0)
  bool mute = false;  // drop what the T.31 modem says (a Class 2 line handed over)
  uint64_t out_seq = 0, in_seq = 0;  // when the modem last spoke / the DTE last spoke
  uint64_t seq = 0;
  std::string out_queue;  // bytes for the DTE not yet taken by the pty
  std::string paced;      // Class 2 page data (and what follows it) metered into out_queue
  int paced_rate = 0;     // its line bytes per second
  std::chrono::steady_clock::time_point paced_clock;
  double paced_tokens = 0;
  std::string command;    // command line being collected (only for AT+FCLASS=? replies)
  DcsScanner dcs_from_dte, dcs_to_dte;  // Class 1 frames in either direction
  struct Op {
    int op;
    std::string number;
  };
  std::vector<Op> ops;  // modem control requests, handled outside spandsp's callbacks
  std::unique_ptr<FastHdlc> fast;  // HDLC frames at the page rates (Class 1)
  std::unique_ptr<Class2Host> c2_host;
  std::unique_ptr<Class2Dce> c2;  // the Class 2 / 2.0 command layer
  std::chrono::steady_clock::time_point page_clock;  // pacing of Class 2 page data
  double page_tokens = 0;
  // The escape "+++": the '+' bytes after a guard time of silence, and when
  // the DTE last sent anything (wall time, which is what a DTE times).
  int escape_plus = 0;
  std::chrono::steady_clock::time_point dte_spoke;

  bool Class2() const { return c2 && c2->Active(); }
  fax_state_t* Class2Fax() const { return c2 ? c2->Fax() : nullptr; }

  int Mode() const { return t31->at_state.at_rx_mode; }
  bool OffHook() const { return Mode() != AT_MODE_ONHOOK_COMMAND; }
};

enum class CallState { kDialling, kRinging, kConnected };

struct Call {
  int id = 0;
  int caller = -1;  // modem that dialled; -1: the far end called in
  int callee = -1;  // modem that was called; -1: the far end answers
  std::string number;
  Outcome outcome = Outcome::kAnswer;
  CallState state = CallState::kDialling;
  int64_t next_event = 0;
  int rings = 0;
  int64_t connected_at = -1;
  bool on_call[2] = {false, false};    // modem still holds the line
  int64_t modem_left_at = -1;          // first modem hung up (two-modem calls)
  fax_state_t* fax = nullptr;          // the far-end terminal
  modem_connect_tones_tx_state_t* tone = nullptr;  // a data modem's answer tone
  bool far_gone = false;               // far end hung up or finished
  int64_t far_gone_at = -1;
  int completion = -1;                 // far end's T.30 completion code
  int pages = 0;
  std::string rx_file, tx_file;
  DelayLine delay[2];                  // modem 1 -> 2 and 2 -> 1 (two-modem calls)
  int dcs_seen = 0;                    // DCS frames the far end has received
  int64_t spoil_from = -1, spoil_to = -1;  // noise drowns what the far end hears
  int dcs_sent = 0;                    // DCS frames the far end has sent
  int tcf_top = 0;                     // the far end's training check length, in bits
  std::string result;                  // what the modem was told, for the report
  std::string frames;                  // the far end's T.30 frames: "<" heard, ">" sent
  int64_t started_at = 0;              // the dial (or the far end's call) in line time
  std::vector<uint8_t> dcs;            // the last DCS on the line
};

class Line {
 public:
  explicit Line(const Config& c) : cfg_(c), transcript_(c.transcript), turnaround_(c.turnaround) {}
  ~Line();
  int Run();

  // spandsp callbacks; `direct`: the fast HDLC layer speaks for the modem
  int AtTx(Modem* m, const uint8_t* buf, size_t len, bool paced = false, bool direct = false);
  // the Class 2 layer's view of the line
  bool ServeDteFrozen(Modem* m, int ms);
  void ToClass1(Modem* m, const std::string& line);
  int ModemControl(Modem* m, int op, const char* num);
  void PhaseE(int completion);
  void PhaseB(int result);
  void PhaseD(int result);
  void SpoilSentTraining(Call& c, int16_t* far);
  void AddLineNoise(int16_t* amp);
  void Frame(bool incoming, const uint8_t* msg, int len);
  void SawDcs(const uint8_t* frame, int len) {
    if (call_) call_->dcs.assign(frame, frame + len);
  }

 private:
  bool Setup();
  bool OpenModem(Modem* m);
  void ReadDte(Modem* m);
  void WatchDtr(Modem* m);
  void TrackEscape(Modem* m, const uint8_t* buf, size_t len);
  void CheckEscape(Modem* m);
  void FeedDte(Modem* m, const uint8_t* buf, size_t len);
  void FlushDte(Modem* m);
  bool WaitingForDte(const Modem& m) const;
  bool PageDataFlows() const;
  void Step();
  void HandleOps(Modem* m);
  void Timers();
  void StartIncoming(int callee, int caller);
  void Connect();
  bool StartTerminal(bool calling);
  void Event(int modem, int event, const char* what);
  void FarGone(const char* why);
  void EndCall();
  void Watchdog();
  double Now() const { return Seconds(sample_); }
  void Note(const std::string& s) { transcript_.Note(Now(), s); }

  const Config& cfg_;
  Transcript transcript_;
  TurnaroundLog turnaround_;
  std::vector<std::unique_ptr<Modem>> modems_;
  std::unique_ptr<Call> call_;
  int calls_started_ = 0;
  int calls_done_ = 0;
  int64_t sample_ = 0;
  int64_t incoming_at_ = -1;  // when the far end next calls in
  std::string send_tiff_;     // the far end's outgoing fax as TIFF
  awgn_state_t* noise_ = nullptr;
  awgn_state_t* spoil_noise_ = nullptr;  // for scripted FTT and RTN
  std::optional<std::string> old_port_;  // the [Ports] entry before we set it
  bool port_set_ = false;
  Clock::time_point start_;
  Clock::time_point step_started_;
  Clock::time_point last_input_;  // when a DTE last sent anything
  Clock::time_point last_output_;  // when a DTE last took anything
  int exit_code_ = 0;
  bool frozen_ = false;  // serving a DTE inside a spandsp callback
};

class Class2Port : public Class2Host {
 public:
  Class2Port(Line* line, Modem* m) : line_(line), m_(m) {}
  void ToDte(const std::string& bytes) override {
    line_->AtTx(m_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  void ToDtePaced(const std::string& bytes, int bytes_per_second) override {
    if (m_->paced.empty()) {
      m_->paced_clock = std::chrono::steady_clock::now();
      m_->paced_tokens = 0;
    }
    m_->paced_rate = bytes_per_second;
    line_->AtTx(m_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
  }
  void Dial(const std::string& number) override {
    m_->ops.push_back({AT_MODEM_CONTROL_CALL, number});
  }
  void Answer() override { m_->ops.push_back({AT_MODEM_CONTROL_ANSWER, ""}); }
  void OnHook() override { m_->ops.push_back({AT_MODEM_CONTROL_HANGUP, ""}); }
  bool ServeDteFrozen(int ms) override { return line_->ServeDteFrozen(m_, ms); }
  bool OutputPending() const override { return !m_->paced.empty() || !m_->out_queue.empty(); }
  void DropOutput() override {
    m_->paced.clear();
    m_->out_queue.clear();
  }
  void ToClass1(const std::string& line) override { line_->ToClass1(m_, line); }
  void SawDcs(const uint8_t* frame, int len) override { line_->SawDcs(frame, len); }

 private:
  Line* line_;
  Modem* m_;
};

int AtTxCallback(at_state_t*, void* user, const uint8_t* buf, size_t len) {
  auto* m = static_cast<Modem*>(user);
  return m->line->AtTx(m, buf, len);
}

int ModemControlCallback(t31_state_t*, void* user, int op, const char* num) {
  auto* m = static_cast<Modem*>(user);
  return m->line->ModemControl(m, op, num);
}

int PhaseBCallback(t30_state_t*, void* user, int result) {
  static_cast<Line*>(user)->PhaseB(result);
  return T30_ERR_OK;
}

int PhaseDCallback(t30_state_t*, void* user, int result) {
  static_cast<Line*>(user)->PhaseD(result);
  return T30_ERR_OK;
}

void FrameCallback(t30_state_t*, void* user, int incoming, const uint8_t* msg, int len) {
  static_cast<Line*>(user)->Frame(incoming != 0, msg, len);
}

void PhaseECallback(t30_state_t*, void* user, int completion) {
  static_cast<Line*>(user)->PhaseE(completion);
}

void LogToStderr(int, const char* text) { std::fputs(text, stderr); }

Line::~Line() {
  if (call_) {
    if (call_->fax) fax_free(call_->fax);
    if (call_->tone) modem_connect_tones_tx_free(call_->tone);
  }
  for (auto& m : modems_) {
    m->c2.reset();
    if (m->t31) {
      // t31_free leaves the receive queue behind in this spandsp version.
      queue_free(m->t31->rx_queue);
      t31_free(m->t31);
    }
    if (m->master >= 0) close(m->master);
    if (m->slave >= 0) close(m->slave);
    if (!m->link.empty()) unlink(m->link.c_str());
  }
  if (noise_) awgn_free(noise_);
  if (spoil_noise_) awgn_free(spoil_noise_);
  if (port_set_) {
    // Put the port entry back as it was, so no stale pty path stays behind.
    qv::IniFile ini(cfg_.port_ini);
    if (old_port_)
      ini.WriteString("Ports", cfg_.port_name, *old_port_);
    else
      ini.DeleteKey("Ports", cfg_.port_name);
    if (!ini.Save()) std::fprintf(stderr, "qvmodem: cannot restore %s\n", cfg_.port_ini.c_str());
  }
}

bool Line::OpenModem(Modem* m) {
  m->master = posix_openpt(O_RDWR | O_NOCTTY);
  if (m->master < 0 || grantpt(m->master) != 0 || unlockpt(m->master) != 0) {
    std::fprintf(stderr, "qvmodem: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
    return false;
  }
  m->pty = ptsname(m->master);
  // The slave stays open here so the pty survives DTE programs opening and
  // closing it; raw mode keeps the line discipline from echoing our output back.
  m->slave = open(m->pty.c_str(), O_RDWR | O_NOCTTY);
  if (m->slave < 0) {
    std::fprintf(stderr, "qvmodem: cannot open %s: %s\n", m->pty.c_str(), std::strerror(errno));
    return false;
  }
  termios tio{};
  tcgetattr(m->slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(m->slave, TCSANOW, &tio);
  fcntl(m->master, F_SETFL, fcntl(m->master, F_GETFL) | O_NONBLOCK);
  if (static_cast<size_t>(m->index) < cfg_.links.size() && !cfg_.links[m->index].empty()) {
    const std::string& link = cfg_.links[m->index];
    struct stat st{};
    if (lstat(link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "qvmodem: %s exists and is not a symlink\n", link.c_str());
        return false;
      }
      unlink(link.c_str());
    }
    if (symlink(m->pty.c_str(), link.c_str()) != 0) {
      std::fprintf(stderr, "qvmodem: cannot create %s: %s\n", link.c_str(), std::strerror(errno));
      return false;
    }
    m->link = link;
  }
  m->t31 = t31_init(nullptr, AtTxCallback, m, ModemControlCallback, m, nullptr, nullptr);
  if (!m->t31) {
    std::fprintf(stderr, "qvmodem: cannot start the T.31 modem\n");
    return false;
  }
  t31_set_transmit_on_idle(m->t31, 1);
  FastHdlcHost fast_host;
  fast_host.to_dte = [this, m](const std::string& b) {
    AtTx(m, reinterpret_cast<const uint8_t*>(b.data()), b.size(), false, true);
  };
  fast_host.to_t31 = [m](const std::string& b) { t31_at_rx(m->t31, b.data(), static_cast<int>(b.size())); };
  fast_host.t31_tx_fill = [m] { return (m->t31->tx.in_bytes - m->t31->tx.out_bytes) & (T31_TX_BUF_LEN - 1); };
  fast_host.echo = [m] { return m->t31->at_state.p.echo != 0; };
  fast_host.verbose = [m] { return m->t31->at_state.p.verbose != 0; };
  m->fast = std::make_unique<FastHdlc>(fast_host);
  m->c2_host = std::make_unique<Class2Port>(this, m);
  m->c2 = std::make_unique<Class2Dce>(
      m->c2_host.get(),
      "/tmp/qvmodem-" + std::to_string(getpid()) + "-" + std::to_string(m->index + 1),
      cfg_.fclass_answer, cfg_.spandsp_log);
  if (cfg_.spandsp_log) {
    logging_state_t* log = t31_get_logging_state(m->t31);
    span_log_set_level(log, SPAN_LOG_SHOW_TAG | SPAN_LOG_SHOW_SAMPLE_TIME | cfg_.spandsp_log);
    span_log_set_tag(log, m->index == 0 ? "modem1" : "modem2");
    span_log_set_message_handler(log, LogToStderr);
    span_log_set_message_handler(&m->t31->at_state.logging, LogToStderr);
    span_log_set_level(&m->t31->at_state.logging, SPAN_LOG_SHOW_TAG | cfg_.spandsp_log);
  }
  std::printf("modem %d: %s%s%s\n", m->index + 1, m->pty.c_str(), m->link.empty() ? "" : " link ",
              m->link.c_str());
  return true;
}

bool Line::Setup() {
  if (!transcript_.ok(cfg_.transcript)) {
    std::fprintf(stderr, "qvmodem: cannot create %s\n", cfg_.transcript.c_str());
    return false;
  }
  if (!turnaround_.ok(cfg_.turnaround)) {
    std::fprintf(stderr, "qvmodem: cannot create %s\n", cfg_.turnaround.c_str());
    return false;
  }
  if (!cfg_.send_file.empty()) {
    std::string error;
    std::vector<Bitmap> pages;
    if (qv::IsAPFFile(cfg_.send_file)) {
      // An APF fax file goes out as the TIFF Class F file our own export writes.
      std::vector<qv::TFaxPageImage> apfPages;
      char tmpl[] = "/tmp/qvmodem-send-XXXXXX";
      int fd = mkstemp(tmpl);
      if (fd < 0) return false;
      close(fd);
      send_tiff_ = tmpl;
      if (qv::ReadApfPages(cfg_.send_file, 0, apfPages) != 0 || apfPages.empty() ||
          qv::WriteTiffClassF(send_tiff_, apfPages) != 0) {
        std::fprintf(stderr, "qvmodem: cannot read the APF file %s\n", cfg_.send_file.c_str());
        return false;
      }
    } else if (ReadPbm(cfg_.send_file, &pages, &error)) {
      char tmpl[] = "/tmp/qvmodem-send-XXXXXX";
      int fd = mkstemp(tmpl);
      if (fd < 0) return false;
      close(fd);
      send_tiff_ = tmpl;
      if (!WriteFaxTiff(send_tiff_, pages, 196, &error)) {
        std::fprintf(stderr, "qvmodem: %s\n", error.c_str());
        return false;
      }
    } else if (ReadTiffPages(cfg_.send_file, &pages, &error)) {
      send_tiff_ = cfg_.send_file;
    } else {
      std::fprintf(stderr, "qvmodem: %s is neither a PBM nor a fax TIFF file\n",
                   cfg_.send_file.c_str());
      return false;
    }
    if (cfg_.call_after >= 0) incoming_at_ = Samples(cfg_.call_after);
  }
  if (cfg_.snr_db >= 0) {
    // Fax modems send at about -13 dBm0; the noise sits snr_db below that.
    noise_ = awgn_init_dbm0(nullptr, 1234567, static_cast<float>(-13.0 - cfg_.snr_db));
  }
  for (int i = 0; i < cfg_.modems; ++i) {
    auto m = std::make_unique<Modem>();
    m->line = this;
    m->index = i;
    if (!OpenModem(m.get())) return false;
    modems_.push_back(std::move(m));
  }
  if (!cfg_.port_ini.empty()) {
    qv::IniFile ini(cfg_.port_ini);
    old_port_ = ini.Value("Ports", cfg_.port_name);
    const Modem& m = *modems_[0];
    ini.WriteString("Ports", cfg_.port_name, m.link.empty() ? m.pty : m.link);
    if (!ini.SaveAs(cfg_.port_ini)) {
      std::fprintf(stderr, "qvmodem: cannot write %s\n", cfg_.port_ini.c_str());
      return false;
    }
    port_set_ = true;
  }
  std::fflush(stdout);
  return true;
}

int Line::AtTx(Modem* m, const uint8_t* buf, size_t len, bool paced, bool direct) {
  if (m->mute) return 0;
  if (!direct && m->fast && m->fast->Active()) {
    // What the T.31 modem says while it carries HDLC at a page rate is
    // the fast layer's to read.
    m->fast->FromT31(buf, len);
    return 0;
  }
  transcript_.Add(Now(), m->index + 1, "<--", buf, len);
  if (!m->Class2() && m->dcs_to_dte.Add(buf, len)) SawDcs(m->dcs_to_dte.Frame().data(), int(m->dcs_to_dte.Frame().size()));
  turnaround_.ModemSaid(m->index, buf, len);
  if (paced || !m->paced.empty()) {
    // Behind metered page data everything waits its turn.
    if (m->paced.size() + len > kMaxOutQueue) return 0;
    m->paced.append(reinterpret_cast<const char*>(buf), len);
    m->out_seq = ++m->seq;
    return 0;
  }
  if (m->out_queue.size() + len > kMaxOutQueue) return 0;  // nobody is reading: drop
  m->out_queue.append(reinterpret_cast<const char*>(buf), len);
  m->out_seq = ++m->seq;
  return 0;
}

int Line::ModemControl(Modem* m, int op, const char* num) {
  switch (op) {
    case AT_MODEM_CONTROL_CTS:
      m->cts = num != nullptr;
      break;
    case AT_MODEM_CONTROL_CALL:
    case AT_MODEM_CONTROL_ANSWER:
    case AT_MODEM_CONTROL_HANGUP:
    case AT_MODEM_CONTROL_ONHOOK:
      m->ops.push_back({op, op == AT_MODEM_CONTROL_CALL && num ? num : ""});
      break;
    default:
      break;
  }
  return 0;
}

void Line::PhaseE(int completion) {
  if (!call_) return;
  call_->completion = completion;
  t30_stats_t stats{};
  t30_get_transfer_statistics(fax_get_t30_state(call_->fax), &stats);
  call_->pages = call_->caller >= 0 ? stats.pages_rx : stats.pages_tx;
  Note("far end: fax done, " + std::string(t30_completion_code_to_str(completion)) + ", " +
       std::to_string(call_->pages) + " page(s)");
  if (!call_->far_gone) {
    call_->far_gone = true;
    call_->far_gone_at = sample_;
  }
}

// Scripted rejections by a receiving far end: noise drowns the training check
// after the first --ftt DCS frames (so it answers FTT), or the middle of the
// page after the first --rtn good trainings (so the page has bad rows and it
// answers RTN).
void Line::PhaseB(int result) {
  if (!call_ || (result & 0xFE) != T30_DCS) return;
  Call& c = *call_;
  ++c.dcs_seen;
  if (c.dcs_seen <= cfg_.ftt) {
    c.spoil_from = sample_;
    c.spoil_to = sample_ + Samples(2.5);
    Note("far end: spoils training " + std::to_string(c.dcs_seen));
  } else if (c.dcs_seen - cfg_.ftt <= cfg_.rtn) {
    // Training (1.5 s), CFR and the start of the page pass; then 3 s of noise.
    c.spoil_from = sample_ + Samples(5.0);
    c.spoil_to = sample_ + Samples(8.0);
    Note("far end: spoils page after training " + std::to_string(c.dcs_seen));
  }
}

// Scripted rejections by a sending far end: the first --ftt training checks
// it sends reach our modem with their later part drowned in noise, so the
// receiver answers FTT and the far end steps down.  The modem has trained by
// then and holds the carrier; only the check's bits go wrong.
void Line::SpoilSentTraining(Call& c, int16_t* far) {
  if (c.dcs_sent < 1 || c.dcs_sent > cfg_.ftt) return;
  const int bits = fax_get_t30_state(c.fax)->tcf_test_bits;
  c.tcf_top = std::max(c.tcf_top, bits);
  if (bits <= 0 || bits > c.tcf_top * 3 / 4) return;
  if (!spoil_noise_) spoil_noise_ = awgn_init_dbm0(nullptr, 7654321, -12.0f);
  for (int i = 0; i < kChunk; ++i)
    far[i] = static_cast<int16_t>(std::clamp(far[i] + awgn(spoil_noise_), -32768, 32767));
}

void Line::PhaseD(int result) {
  if (call_) Note("far end: answered page with " + std::string(t30_frametype(result & 0xFF)));
}

// The far end's own session log: every frame it heard or sent, in order, so
// a test can tell a clean session from one with retries, FTT, RTN or RTP.
void Line::Frame(bool incoming, const uint8_t* msg, int len) {
  if (!call_ || len < 3) return;
  if ((msg[2] & 0xFE) == T30_DCS) SawDcs(msg, len);
  if (!incoming && (msg[2] & 0xFE) == T30_DCS) {
    ++call_->dcs_sent;
    call_->tcf_top = 0;
  }
  const char* name = t30_frametype(msg[2]);
  call_->frames += (call_->frames.empty() ? "" : " ") + std::string(incoming ? "<" : ">") + (name ? name : "?");
}

void Line::FeedDte(Modem* m, const uint8_t* buf, size_t len) {
  transcript_.Add(Now(), m->index + 1, "-->", buf, len);
  m->in_seq = ++m->seq;
  if (!m->Class2() && m->dcs_from_dte.Add(buf, len))
    SawDcs(m->dcs_from_dte.Frame().data(), int(m->dcs_from_dte.Frame().size()));
  if (m->Class2()) {
    m->c2->Input(buf, len);
    return;
  }
  if (m->fast->Active()) {
    if (m->fast->Transmitting()) {
      m->fast->FromDte(buf, len);
      return;
    }
    // Commands while a reception at a page rate goes on.
    for (size_t i = 0; i < len; ++i) {
      m->command += static_cast<char>(buf[i]);
      if (buf[i] != '\r' && m->command.size() < 256) continue;
      const std::string squeezed = Squeezed(m->command);
      m->command.clear();
      if (!m->fast->Command(squeezed)) t31_at_rx(m->t31, (squeezed + "\r").data(), int(squeezed.size() + 1));
      if (m->fast->Active() && m->fast->Transmitting() && i + 1 < len) {
        m->fast->FromDte(buf + i + 1, len - i - 1);
        return;
      }
    }
    return;
  }
  const int mode = m->Mode();
  if (mode != AT_MODE_ONHOOK_COMMAND && mode != AT_MODE_OFFHOOK_COMMAND) {
    t31_at_rx(m->t31, reinterpret_cast<const char*>(buf), static_cast<int>(len));
    return;
  }
  // Whole command lines: one may switch to Class 2, and AT+FCLASS=? may have
  // a configured reply.
  for (size_t i = 0; i < len; ++i) {
    m->command += static_cast<char>(buf[i]);
    if (buf[i] != '\r' && m->command.size() < 256) continue;
    const std::string squeezed = Squeezed(m->command);
    if (Class2Dce::SelectsClass2(m->command)) {
      const at_state_t& at = m->t31->at_state;
      m->c2->Activate(at.p.echo, at.p.verbose, false, at.p.s_regs);
      std::string line;
      line.swap(m->command);
      m->c2->Input(reinterpret_cast<const uint8_t*>(line.data()), line.size());
      if (m->Class2() && i + 1 < len) m->c2->Input(buf + i + 1, len - i - 1);
      if (m->Class2()) return;
      continue;
    }
    if (m->fast->Command(squeezed)) {
      m->command.clear();
      if (m->fast->Transmitting() && i + 1 < len) {
        m->fast->FromDte(buf + i + 1, len - i - 1);
        return;
      }
      continue;
    }
    if (squeezed == "AT+FCLASS=?" && !cfg_.fclass_answer.empty()) {
      const at_state_t& at = m->t31->at_state;
      std::string reply;
      if (at.p.echo) reply += m->command;
      reply += at.p.verbose ? "\r\n" + cfg_.fclass_answer + "\r\n\r\nOK\r\n"
                            : cfg_.fclass_answer + "\r\n0\r";
      AtTx(m, reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    } else {
      t31_at_rx(m->t31, m->command.data(), static_cast<int>(m->command.size()));
    }
    m->command.clear();
  }
}

void Line::ReadDte(Modem* m) {
  // While the modem drops CTS the bytes stay in the pty, which holds the DTE back.
  while (m->cts || m->Class2()) {
    uint8_t buf[512];
    size_t want = sizeof buf;
    if (m->Class2() && m->c2->PageInRate() > 0) {
      // Page data goes in at the line's bit rate times the data cap.
      const auto now = Clock::now();
      const double cap = cfg_.data_cap >= 0 ? cfg_.data_cap : cfg_.speed_cap;
      const double dt = std::chrono::duration<double>(now - m->page_clock).count();
      m->page_clock = now;
      m->page_tokens = cap > 0 ? std::min(m->page_tokens + dt * cap * m->c2->PageInRate(), 4096.0)
                               : 4096.0;
      want = std::min(want, static_cast<size_t>(m->page_tokens));
      if (want == 0) break;
    }
    const ssize_t n = read(m->master, buf, want);
    if (n <= 0) break;
    if (m->Class2() && m->c2->PageInRate() > 0) m->page_tokens -= static_cast<double>(n);
    last_input_ = Clock::now();
    turnaround_.DteSaid(m->index, call_ ? call_->id : 0, Now(), buf, static_cast<size_t>(n),
                        last_input_, m->out_queue.empty() && m->paced.empty());
    TrackEscape(m, buf, static_cast<size_t>(n));
    FeedDte(m, buf, static_cast<size_t>(n));
    if (!frozen_) HandleOps(m);
  }
  CheckEscape(m);
}

// The escape to command state is "+++" with a guard time of silence before
// and after it (S12, a second; a little less counts, for the slack of a
// DTE's own timers).  The bytes still reach the modem as they came.
constexpr auto kEscapeGuard = std::chrono::milliseconds(900);

void Line::TrackEscape(Modem* m, const uint8_t* buf, size_t len) {
  const auto now = Clock::now();
  bool quiet_before = now - m->dte_spoke >= kEscapeGuard;
  for (size_t i = 0; i < len; ++i) {
    if (buf[i] != '+')
      m->escape_plus = 0;
    else if (quiet_before)
      m->escape_plus = 1;
    else if (m->escape_plus > 0)
      m->escape_plus = m->escape_plus < 3 ? m->escape_plus + 1 : 0;
    quiet_before = false;
  }
  m->dte_spoke = now;
}

// Once the guard time after "+++" has passed: a Class 2 modem in a data state
// goes to command state and answers OK.  (A Class 1 modem that delivers data
// has already stopped at the first '+', as T.31 has it; while it transmits,
// the DTE's bytes are data up to DLE ETX.)
void Line::CheckEscape(Modem* m) {
  if (m->escape_plus != 3 || Clock::now() - m->dte_spoke < kEscapeGuard) return;
  m->escape_plus = 0;
  if (!m->Class2() || !m->c2->Escape()) return;
  Note("modem " + std::to_string(m->index + 1) + ": escape to command state");
  if (!frozen_) HandleOps(m);
}

// A DTE drops DTR on a pseudo-terminal by setting its speed to B0, which the
// master side sees in the terminal settings.  The modem then hangs up at
// once, as a real one set to &D2 does: the far side hears the line go dead.
void Line::WatchDtr(Modem* m) {
  termios tio{};
  if (tcgetattr(m->master, &tio) != 0) return;
  const bool up = cfgetospeed(&tio) != B0;
  if (up == m->dtr) return;
  m->dtr = up;
  if (up) return;
  Note("modem " + std::to_string(m->index + 1) + ": DTR dropped");
  // What the modem had still to give the DTE (page data, reports) stops.
  m->paced.clear();
  m->out_queue.clear();
  m->fast->Reset();
  if (m->Class2())
    m->c2->DtrDropped();
  else if (m->OffHook())
    t31_call_event(m->t31, AT_CALL_EVENT_HANGUP);  // goes on hook through ModemControl
  if (!frozen_) HandleOps(m);
}

bool Line::ServeDteFrozen(Modem* m, int ms) {
  if (g_stop) return false;
  if (cfg_.watchdog > 0 &&
      Clock::now() - start_ > std::chrono::duration<double>(cfg_.watchdog)) {
    return false;
  }
  FlushDte(m);
  pollfd p{m->master, static_cast<short>(POLLIN | (m->out_queue.empty() ? 0 : POLLOUT)), 0};
  poll(&p, 1, m->c2->PageInRate() > 0 ? std::min(ms, 5) : ms);
  frozen_ = true;
  WatchDtr(m);
  ReadDte(m);
  frozen_ = false;
  FlushDte(m);
  return true;
}

void Line::ToClass1(Modem* m, const std::string& line) {
  m->mute = true;  // its echo and result are the Class 2 layer's to give
  t31_at_rx(m->t31, line.data(), static_cast<int>(line.size()));
  m->mute = false;
}

void Line::FlushDte(Modem* m) {
  if (!m->paced.empty()) {
    // Page data reaches the DTE at the line's bit rate times the data cap.
    const auto now = Clock::now();
    const double cap = cfg_.data_cap >= 0 ? cfg_.data_cap : cfg_.speed_cap;
    const double dt = std::chrono::duration<double>(now - m->paced_clock).count();
    m->paced_clock = now;
    m->paced_tokens = cap > 0 ? std::min(m->paced_tokens + dt * cap * m->paced_rate, 4096.0)
                              : static_cast<double>(m->paced.size());
    const size_t n = std::min(m->paced.size(), static_cast<size_t>(m->paced_tokens));
    if (n > 0 && m->out_queue.size() < 8192) {
      m->out_queue.append(m->paced, 0, n);
      m->paced.erase(0, n);
      m->paced_tokens -= static_cast<double>(n);
    }
  }
  while (!m->out_queue.empty()) {
    const ssize_t n = write(m->master, m->out_queue.data(), m->out_queue.size());
    if (n <= 0) break;
    last_output_ = Clock::now();
    m->out_queue.erase(0, static_cast<size_t>(n));
    if (m->out_queue.empty()) turnaround_.ModemWritten(m->index, Clock::now());
  }
}

bool Line::WaitingForDte(const Modem& m) const {
  if (m.Class2()) return m.c2->Fax() && (!m.out_queue.empty() || m.c2->AwaitingDte());
  if (!m.OffHook()) return false;
  if (!m.out_queue.empty()) return true;  // the DTE has not taken what it was sent
  // HDLC at a page rate: a frame or a command is owed.
  if (m.fast->Active()) return m.fast->WaitingForDte() || (!m.fast->Transmitting() && m.out_seq > m.in_seq);
  switch (m.Mode()) {
    case AT_MODE_OFFHOOK_COMMAND:
    case AT_MODE_HDLC:
      return m.out_seq > m.in_seq;  // a result code or CONNECT awaits the DTE's reply
    case AT_MODE_STUFFED: {
      if (m.out_seq > m.in_seq) return true;
      const int fill = (m.t31->tx.in_bytes - m.t31->tx.out_bytes) & (T31_TX_BUF_LEN - 1);
      return !m.t31->tx.final && fill < T31_TX_BUF_LOW_TIDE;
    }
    default:
      return false;
  }
}

// True while a high-speed carrier (training check or page data) runs
// between a modem and its DTE.
bool Line::PageDataFlows() const {
  for (const auto& m : modems_) {
    const int modem = m->t31->modem;
    if (m->Class2() && m->c2->SendingPage()) return true;
    if (m->Mode() == AT_MODE_STUFFED) return true;
    if (m->Mode() == AT_MODE_DELIVERY &&
        (modem == FAX_MODEM_V17_RX || modem == FAX_MODEM_V29_RX || modem == FAX_MODEM_V27TER_RX))
      return true;
  }
  return false;
}

void Line::Event(int modem, int event, const char* what) {
  Note(std::string("modem ") + std::to_string(modem + 1) + ": " + what);
  if (call_ && call_->result.empty() && event != AT_CALL_EVENT_ALERTING) call_->result = what;
  Modem& m = *modems_[modem];
  if (m.Class2())
    m.c2->CallEvent(event);
  else
    t31_call_event(m.t31, event);
}

bool Line::StartTerminal(bool calling) {
  Call& c = *call_;
  c.fax = fax_init(nullptr, calling ? 1 : 0);
  if (!c.fax) return false;
  fax_set_transmit_on_idle(c.fax, 1);
  t30_state_t* t30 = fax_get_t30_state(c.fax);
  t30_set_tx_ident(t30, cfg_.ident.c_str());
  t30_set_supported_modems(t30, T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
  t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION |
                                          ((cfg_.far_codings & 2) ? T30_SUPPORT_T4_2D_COMPRESSION : 0) |
                                          ((cfg_.far_codings & 4) ? T30_SUPPORT_T6_COMPRESSION : 0));
  t30_set_ecm_capability(t30, cfg_.far_ecm);
  t30_set_phase_e_handler(t30, PhaseECallback, this);
  t30_set_phase_b_handler(t30, PhaseBCallback, this);
  t30_set_phase_d_handler(t30, PhaseDCallback, this);
  t30_set_real_time_frame_handler(t30, FrameCallback, this);
  if (calling) {
    c.tx_file = send_tiff_;
    t30_set_tx_file(t30, send_tiff_.c_str(), -1, -1);
  } else {
    char name[32];
    std::snprintf(name, sizeof name, "/rx-%03d.tif", c.id);
    c.rx_file = (cfg_.answer_dir.empty() ? std::string(".") : cfg_.answer_dir) + name;
    t30_set_rx_file(t30, c.rx_file.c_str(), -1);
  }
  if (cfg_.spandsp_log) {
    logging_state_t* log = t30_get_logging_state(t30);
    span_log_set_level(log, SPAN_LOG_SHOW_TAG | SPAN_LOG_SHOW_SAMPLE_TIME | cfg_.spandsp_log);
    span_log_set_tag(log, "far");
    span_log_set_message_handler(log, LogToStderr);
  }
  return true;
}

// The far end (or the called modem) has answered: both sides go on line.
void Line::Connect() {
  Call& c = *call_;
  c.state = CallState::kConnected;
  c.connected_at = sample_;
  if (c.callee >= 0 && c.caller >= 0) {
    const int d = cfg_.delay_ms * kRate / 1000;
    c.delay[0] = DelayLine(d);
    c.delay[1] = DelayLine(d);
    Event(c.callee, AT_CALL_EVENT_ANSWERED, "answered");
    Event(c.caller, AT_CALL_EVENT_CONNECTED, "connected");
    return;
  }
  if (c.callee >= 0) {  // the far end called in
    if (!send_tiff_.empty() && !StartTerminal(true)) FarGone("cannot start the far end");
    Event(c.callee, AT_CALL_EVENT_ANSWERED, "answered");
    return;
  }
  if (c.outcome == Outcome::kAnswer && !StartTerminal(false)) FarGone("cannot start the far end");
  if (c.outcome == Outcome::kData)
    c.tone = modem_connect_tones_tx_init(nullptr, MODEM_CONNECT_TONES_ANSAM_PR);
  Event(c.caller, AT_CALL_EVENT_CONNECTED, "connected");
}

void Line::StartIncoming(int callee, int caller) {
  call_ = std::make_unique<Call>();
  call_->id = ++calls_started_;
  call_->started_at = sample_;
  call_->callee = callee;
  call_->caller = caller;
  call_->state = CallState::kRinging;
  call_->next_event = sample_;
  call_->on_call[callee] = true;
  if (caller >= 0) call_->on_call[caller] = true;
  Note("call " + std::to_string(call_->id) + ": ringing modem " + std::to_string(callee + 1));
}

void Line::FarGone(const char* why) {
  if (!call_ || call_->far_gone) return;
  Note(std::string("far end: ") + why);
  call_->far_gone = true;
  call_->far_gone_at = sample_;
}

void Line::HandleOps(Modem* m) {
  while (!m->ops.empty()) {
    const Modem::Op op = m->ops.front();
    m->ops.erase(m->ops.begin());
    const int i = m->index;
    if (op.op == AT_MODEM_CONTROL_CALL) {
      if (call_) {  // a call is already on this line
        Event(i, AT_CALL_EVENT_BUSY, "busy");
        continue;
      }
      call_ = std::make_unique<Call>();
      Call& c = *call_;
      c.id = ++calls_started_;
      c.started_at = sample_;
      c.caller = i;
      c.on_call[i] = true;
      c.number = op.number;
      auto it = cfg_.outcomes.find(op.number);
      if (it == cfg_.outcomes.end()) it = cfg_.outcomes.find("*");
      c.outcome = it == cfg_.outcomes.end() ? Outcome::kAnswer : it->second;
      Note("call " + std::to_string(c.id) + ": modem " + std::to_string(i + 1) + " dials \"" +
           op.number + "\"");
      if (cfg_.modems == 2 && c.outcome == Outcome::kAnswer) {
        c.callee = 1 - i;
        c.on_call[c.callee] = true;
        c.state = CallState::kRinging;
        c.next_event = sample_ + Samples(1.0);
        continue;
      }
      double after = cfg_.ring_time;
      if (c.outcome == Outcome::kNoDialTone) after = 0.5;
      if (c.outcome == Outcome::kBusy) after = 1.0;
      if (c.outcome == Outcome::kNoAnswer) after = cfg_.no_answer_time;
      c.next_event = sample_ + Samples(after);
    } else if (op.op == AT_MODEM_CONTROL_ANSWER) {
      if (!call_ && incoming_at_ >= 0) {
        // The far end was about to call: an early ATA picks that call up.
        incoming_at_ = -1;
        StartIncoming(i, -1);
      }
      if (call_ && call_->state == CallState::kRinging && call_->callee == i) {
        Connect();
      } else if (!call_) {
        // Off hook onto a silent line: a real modem would answer nobody too.
        call_ = std::make_unique<Call>();
        call_->id = ++calls_started_;
        call_->callee = i;
        call_->on_call[i] = true;
        call_->state = CallState::kConnected;
        call_->connected_at = sample_;
        call_->far_gone = true;
        call_->far_gone_at = sample_;
        Event(i, AT_CALL_EVENT_ANSWERED, "answered a silent line");
      }
    } else {  // hang-up or on-hook
      if (!call_ || !call_->on_call[i]) continue;
      Note("modem " + std::to_string(i + 1) + ": on hook");
      call_->on_call[i] = false;
      if (call_->on_call[0] || call_->on_call[1]) {
        call_->modem_left_at = sample_;
        if (call_->state != CallState::kConnected) {
          // The caller gave up before the answer: the other modem stops ringing.
          call_->on_call[0] = call_->on_call[1] = false;
          EndCall();
        }
      } else {
        EndCall();
      }
    }
  }
}

// Scheduled call progress: rings, answers, outcomes, faults and line drops.
void Line::Timers() {
  if (!call_ && incoming_at_ >= 0 && sample_ >= incoming_at_) {
    incoming_at_ = -1;
    StartIncoming(0, -1);
  }
  if (!call_ && g_call_request) {
    g_call_request = 0;
    if (!send_tiff_.empty()) StartIncoming(0, -1);
  }
  if (!call_) return;
  Call& c = *call_;
  switch (c.state) {
    case CallState::kDialling:
      if (sample_ < c.next_event) break;
      switch (c.outcome) {
        case Outcome::kBusy:
          Event(c.caller, AT_CALL_EVENT_BUSY, "busy");
          break;
        case Outcome::kNoDialTone:
          Event(c.caller, AT_CALL_EVENT_NO_DIALTONE, "no dial tone");
          break;
        case Outcome::kNoAnswer:
          Event(c.caller, AT_CALL_EVENT_NO_ANSWER, "no answer");
          break;
        default:
          Connect();
          return;
      }
      c.on_call[c.caller] = false;
      EndCall();
      return;
    case CallState::kRinging:
      if (sample_ < c.next_event) break;
      if (c.rings >= cfg_.max_rings) {
        Note("call " + std::to_string(c.id) + ": caller gives up after " +
             std::to_string(c.rings) + " rings");
        if (c.caller >= 0) Event(c.caller, AT_CALL_EVENT_NO_ANSWER, "no answer");
        c.result = "not answered";
        c.on_call[0] = c.on_call[1] = false;
        EndCall();
        return;
      }
      ++c.rings;
      c.next_event = sample_ + Samples(kRingCycle);
      Event(c.callee, AT_CALL_EVENT_ALERTING, "ring");
      break;
    case CallState::kConnected: {
      const int64_t since = sample_ - c.connected_at;
      if (cfg_.hangup_at >= 0 && !c.far_gone && since >= Samples(cfg_.hangup_at)) {
        FarGone("hangs up");
      }
      // A modem left alone on a dead line gets dropped, as a real line would be.
      // A Class 2 modem hangs up by itself once its DTE has every page, so it
      // gets longer: it may still be handing received pages over.
      const int64_t gone = c.modem_left_at >= 0 ? c.modem_left_at : c.far_gone_at;
      bool class2 = false;
      for (auto& m : modems_) class2 = class2 || (c.on_call[m->index] && m->Class2());
      if (gone >= 0 && (c.caller < 0 || c.callee < 0 || c.modem_left_at >= 0) &&
          sample_ - gone >= Samples(class2 ? kClass2LineDeadHangup : kLineDeadHangup)) {
        for (int i = 0; i < cfg_.modems; ++i) {
          if (!c.on_call[i]) continue;
          c.on_call[i] = false;
          Event(i, AT_CALL_EVENT_HANGUP, "line dropped");
        }
        if (call_) EndCall();
      }
      break;
    }
  }
}

void Line::EndCall() {
  for (auto& m : modems_) m->fast->Reset();
  // Terminating T.30 closes the received file and reports through PhaseE.
  if (call_->fax) t30_terminate(fax_get_t30_state(call_->fax));
  std::unique_ptr<Call> c = std::move(call_);
  if (c->fax) {
    fax_free(c->fax);
    c->fax = nullptr;
  }
  if (c->tone) modem_connect_tones_tx_free(c->tone);
  std::string who = c->caller >= 0 ? "modem " + std::to_string(c->caller + 1) + " dialled \"" +
                                         c->number + "\""
                                   : "far end called modem " + std::to_string(c->callee + 1);
  if (c->caller >= 0 && c->callee >= 0) who += " (modem " + std::to_string(c->callee + 1) + ")";
  std::printf("call %d: %s: %s", c->id, who.c_str(), c->result.empty() ? "-" : c->result.c_str());
  if (c->completion >= 0)
    std::printf(", far end %s %d page(s), result %d (%s)", c->caller >= 0 ? "received" : "sent",
                c->pages, c->completion, t30_completion_code_to_str(c->completion));
  // Line seconds from the dial (or the far end's ring) to the last on-hook,
  // and the session the last DCS set up.
  std::printf(", line %.1f s, %s", Seconds(sample_ - c->started_at),
              c->dcs.empty() ? "no DCS" : DescribeDcs(c->dcs).c_str());
  if (!c->rx_file.empty()) {
    std::vector<Bitmap> pages;
    std::string error;
    if (access(c->rx_file.c_str(), F_OK) == 0 && ReadTiffPages(c->rx_file, &pages, &error)) {
      std::printf(", file %s", c->rx_file.c_str());
      for (size_t p = 0; p < pages.size(); ++p) {
        std::string pbm = c->rx_file.substr(0, c->rx_file.size() - 4) + "-p" +
                          std::to_string(p + 1) + ".pbm";
        if (!WritePbm(pbm, pages[p], &error)) std::fprintf(stderr, "qvmodem: %s\n", error.c_str());
      }
    }
  }
  std::printf("\n");
  if (!c->frames.empty()) std::printf("call %d: far end frames: %s\n", c->id, c->frames.c_str());
  std::fflush(stdout);
  Note("call " + std::to_string(c->id) + " ended");
  ++calls_done_;
}

void Line::Step() {
  int16_t out[2][kChunk] = {};
  int16_t in[2][kChunk] = {};
  for (auto& m : modems_) {
    if (fax_state_t* f = m->Class2Fax())
      fax_tx(f, out[m->index], kChunk);
    else {
      m->fast->BeforeTx();
      t31_tx(m->t31, out[m->index], kChunk);
    }
  }
  Call* c = call_.get();
  if (c && c->state == CallState::kConnected) {
    const int64_t since = sample_ - c->connected_at;
    const bool dropped = cfg_.drop_at >= 0 && since >= Samples(cfg_.drop_at) &&
                         since < Samples(cfg_.drop_at + cfg_.drop_for);
    if (c->caller >= 0 && c->callee >= 0) {
      // Two modems: each hears the other after the one-way delay.
      std::memcpy(in[c->callee], out[c->caller], sizeof in[0]);
      std::memcpy(in[c->caller], out[c->callee], sizeof in[0]);
      c->delay[0].Pass(in[c->callee], kChunk);
      c->delay[1].Pass(in[c->caller], kChunk);
      if (!c->on_call[c->caller]) std::memset(in[c->callee], 0, sizeof in[0]);
      if (!c->on_call[c->callee]) std::memset(in[c->caller], 0, sizeof in[0]);
    } else {
      const int m = c->caller >= 0 ? c->caller : c->callee;
      int16_t far[kChunk] = {};
      if (sample_ >= c->spoil_from && sample_ < c->spoil_to) {
        if (!spoil_noise_) spoil_noise_ = awgn_init_dbm0(nullptr, 7654321, -12.0f);
        for (int i = 0; i < kChunk; ++i)
          out[m][i] = static_cast<int16_t>(
              std::clamp(out[m][i] + awgn(spoil_noise_), -32768, 32767));
      }
      static int16_t silence[kChunk] = {};
      if (c->fax && !c->far_gone) {
        AddLineNoise(out[m]);
        fax_rx(c->fax, dropped ? silence : out[m], kChunk);
        fax_tx(c->fax, far, kChunk);
        if (c->caller < 0) SpoilSentTraining(*c, far);
      } else if (c->fax) {
        // A finished terminal keeps listening; a hung-up one is silent.
        fax_rx(c->fax, out[m], kChunk);
      } else if (c->tone) {
        modem_connect_tones_tx(c->tone, far, kChunk);
      }
      if (cfg_.hangup_at >= 0 && c->far_gone) std::memset(far, 0, sizeof far);
      std::memcpy(in[m], far, sizeof far);
    }
    if (dropped) std::memset(in, 0, sizeof in);
  }
  for (auto& m : modems_) AddLineNoise(in[m->index]);
  for (auto& m : modems_) {
    if (fax_state_t* f = m->Class2Fax())
      fax_rx(f, in[m->index], kChunk);
    else
      t31_rx(m->t31, in[m->index], kChunk);
    if (m->c2) m->c2->Tick();
    HandleOps(m.get());
  }
  sample_ += kChunk;
  Timers();
}

// Line noise (--snr) rides on the signal: a chunk that carries one gets
// white noise at the set distance below the fax signal, a silent chunk
// stays silent.  A noise floor that never ends would keep the receivers'
// carrier detectors on, so that no frame ever ends, long before it spoils
// a page.
void Line::AddLineNoise(int16_t* amp) {
  if (!noise_) return;
  double power = 0;
  for (int i = 0; i < kChunk; ++i) power += static_cast<double>(amp[i]) * amp[i];
  // About -43 dBm0, where a modem's carrier detector lets go.
  if (power / kChunk < 100.0 * 100.0) return;
  for (int i = 0; i < kChunk; ++i)
    amp[i] = static_cast<int16_t>(std::clamp(amp[i] + awgn(noise_), -32768, 32767));
}

void Line::Watchdog() {
  std::fprintf(stderr, "qvmodem: watchdog: no end after %.0f s wall time (%.1f s line time)",
               cfg_.watchdog, Now());
  for (auto& m : modems_)
    std::fprintf(stderr, "; modem %d mode %d%s", m->index + 1, m->Mode(),
                 WaitingForDte(*m) ? " waiting for the DTE" : "");
  std::fprintf(stderr, "; call %s\n",
               !call_ ? "none"
               : call_->state == CallState::kConnected ? "connected"
               : call_->state == CallState::kRinging   ? "ringing"
                                                       : "dialling");
  Note("watchdog fired");
  exit_code_ = 3;
}

int Line::Run() {
  if (!Setup()) return 1;
  start_ = Clock::now();
  for (auto& m : modems_) m->dte_spoke = start_;
  auto wall_per_step = [](double cap) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(cap > 0 ? 0.02 / cap : 0));
  };
  const auto step_wall = wall_per_step(cfg_.speed_cap);
  const auto data_step_wall = wall_per_step(cfg_.data_cap >= 0 ? cfg_.data_cap : cfg_.speed_cap);
  const auto freeze = std::chrono::milliseconds(cfg_.freeze_ms);
  auto next_step = start_;
  std::vector<pollfd> fds(modems_.size());
  last_input_ = last_output_ = start_;
  for (;;) {
    const auto now = Clock::now();
    if (g_stop) break;
    // After the last call, stay until the DTE has been quiet for 3 seconds, so
    // its closing commands (ATH, ATZ) still get their OK, and until what is
    // left for it has been taken, unless it stopped taking it (it hung up).
    bool pending = false;
    for (auto& m : modems_) pending = pending || !m->paced.empty() || !m->out_queue.empty();
    if (cfg_.calls > 0 && calls_done_ >= cfg_.calls && !call_ &&
        now - last_input_ > std::chrono::seconds(3) &&
        (!pending || now - last_output_ > std::chrono::seconds(3)))
      break;
    if (cfg_.watchdog > 0 && now - start_ > std::chrono::duration<double>(cfg_.watchdog)) {
      Watchdog();
      break;
    }
    for (auto& m : modems_) {
      FlushDte(m.get());
      WatchDtr(m.get());
      ReadDte(m.get());
      FlushDte(m.get());
    }
    // Hybrid pacing: hold line time while a modem waits for its DTE (up to
    // freeze_ms of wall time per step), and never run faster than the cap.
    bool waiting = false;
    for (auto& m : modems_) waiting = waiting || WaitingForDte(*m);
    auto until = next_step;
    if (waiting) until = std::max(until, step_started_ + freeze);
    if (now < until) {
      for (size_t i = 0; i < modems_.size(); ++i) {
        fds[i].fd = modems_[i]->master;
        // Page data the token bucket holds back stays in the pty: no wake-up for it.
        const Modem& m = *modems_[i];
        const bool held = m.Class2() && m.c2->PageInRate() > 0 && m.page_tokens < 1;
        fds[i].events = static_cast<short>((m.cts && !held ? POLLIN : 0) |
                                           (m.out_queue.empty() ? 0 : POLLOUT));
        fds[i].revents = 0;
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
      const int ready = poll(fds.data(), fds.size(), static_cast<int>(wait.count()) + 1);
      if (ready > 0) continue;  // the DTE spoke: handle it before line time moves on
      if (Clock::now() < until) continue;
    }
    Step();
    step_started_ = Clock::now();
    // A Class 2 DTE that only waits for the line's outcome needs no cap: with
    // one, a long document could outlast the DTE's timeout for the answer.
    bool uncapped = call_ != nullptr;
    for (auto& m : modems_) {
      if (call_ && call_->on_call[m->index] && !(m->Class2() && m->c2->AwaitingLine()))
        uncapped = false;
    }
    if (uncapped) {
      next_step = step_started_;
      continue;
    }
    // Time lost to freezes is not made up later by running above the cap.
    next_step = std::max(next_step, step_started_ - std::chrono::milliseconds(50)) +
                (PageDataFlows() ? data_step_wall : step_wall);
  }
  for (auto& m : modems_) FlushDte(m.get());
  if (call_ && exit_code_ == 0) {
    call_->on_call[0] = call_->on_call[1] = false;
    EndCall();
  }
  if (!send_tiff_.empty() && send_tiff_ != cfg_.send_file) unlink(send_tiff_.c_str());
  return exit_code_;
}

}  // namespace

int Run(const Config& config) {
  struct sigaction sa{};
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = OnCallRequest;
  sigaction(SIGUSR1, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  Line line(config);
  return line.Run();
}

}  // namespace qvmodem
