// The turnaround log (see turnaround.h).
#include "turnaround.h"

namespace qvmodem {

namespace {

constexpr uint8_t kDle = 0x10, kEtx = 0x03;
constexpr size_t kMaxText = 80;  // longer lines are cut: only the start names them
constexpr size_t kMaxSaid = 4;   // modem items kept for one turn

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

bool DteItemSplitter::Add(uint8_t c) {
  if (binary_) {
    if (dle_) {
      dle_ = false;
      if (c == kEtx) {
        item_ = RunSoFar();
        binary_ = false;
        head_.clear();
        return true;
      }
    } else if (c == kDle) {
      dle_ = true;
      return false;
    }
    if (head_.size() < 3) head_.push_back(c);
    return false;
  }
  if (c == '\r' || c == '\n') {
    item_ = Trimmed(text_);
    text_.clear();
    return !item_.empty();
  }
  if (c >= 0x20 && c < 0x7F) {
    if (text_.size() < kMaxText) text_ += static_cast<char>(c);
    return false;
  }
  // A byte no result line or command holds: a frame or data follows.
  text_.clear();
  binary_ = true;
  dle_ = c == kDle;
  if (!dle_) head_.push_back(c);
  return false;
}

std::string DteItemSplitter::RunSoFar() const {
  if (head_.empty() || head_[0] != 0xFF) return "<data>";
  if (head_.size() < 3) return "<frame>";
  char b[24];
  std::snprintf(b, sizeof b, "<frame %02x %02x>", head_[1], head_[2]);
  return b;
}

TurnaroundLog::TurnaroundLog(const std::string& path) {
  if (path.empty()) return;
  f_ = path == "-" ? stderr : std::fopen(path.c_str(), "w");
  if (f_) {
    std::fprintf(f_, "# call\tmodem\tline_s\tgap_ms\tbefore\tmodem_said\tanswer\n");
    std::fflush(f_);
  }
}

TurnaroundLog::~TurnaroundLog() {
  if (f_ && f_ != stderr) std::fclose(f_);
}

TurnaroundLog::Side& TurnaroundLog::At(int modem) {
  if (sides_.size() <= static_cast<size_t>(modem)) sides_.resize(static_cast<size_t>(modem) + 1);
  return sides_[static_cast<size_t>(modem)];
}

void TurnaroundLog::ModemSaid(int modem, const uint8_t* buf, size_t len) {
  if (!f_) return;
  Side& s = At(modem);
  if (s.pending) {
    // The modem spoke again before the DTE's answer was complete.
    Emit(s, s.dte_items.InBinary() ? s.dte_items.RunSoFar() : "<partial>");
  }
  s.modem_spoke = true;
  for (size_t i = 0; i < len; ++i) {
    if (!s.modem_items.Add(buf[i])) continue;
    s.said.push_back(s.modem_items.Item());
    if (s.said.size() > kMaxSaid) s.said.erase(s.said.begin());
  }
}

void TurnaroundLog::ModemWritten(int modem, Clock::time_point when) {
  if (!f_) return;
  At(modem).written = when;
}

void TurnaroundLog::DteSaid(int modem, int call, double line_s, const uint8_t* buf, size_t len,
                            Clock::time_point when, bool drained) {
  if (!f_ || len == 0) return;
  Side& s = At(modem);
  if (s.modem_spoke) {
    s.pending = true;
    s.call = call;
    s.line_s = line_s;
    s.gap_ms = drained ? std::chrono::duration<double, std::milli>(when - s.written).count() : -1;
    s.pending_before = s.before;
    s.pending_said.clear();
    std::vector<std::string> said = s.said;
    if (s.modem_items.InBinary()) said.push_back(s.modem_items.RunSoFar());
    for (const auto& item : said) s.pending_said += (s.pending_said.empty() ? "" : " ") + item;
    s.said.clear();
    s.modem_spoke = false;
  }
  for (size_t i = 0; i < len; ++i) {
    if (!s.dte_items.Add(buf[i])) continue;
    if (s.pending) Emit(s, s.dte_items.Item());
    s.before = s.dte_items.Item();
  }
  // Page data is named at once; a frame once its control and FCF are known.
  if (s.pending && s.dte_items.InBinary()) {
    const std::string run = s.dte_items.RunSoFar();
    if (run != "<frame>") Emit(s, run);
  }
}

void TurnaroundLog::Emit(Side& s, const std::string& answer) {
  s.pending = false;
  auto field = [](const std::string& v) { return v.empty() ? std::string("-") : v; };
  std::fprintf(f_, "%d\t%d\t%.3f\t%.3f\t%s\t%s\t%s\n", s.call, static_cast<int>(&s - sides_.data()) + 1,
               s.line_s, s.gap_ms, field(s.pending_before).c_str(), field(s.pending_said).c_str(),
               field(answer).c_str());
  std::fflush(f_);
}

}  // namespace qvmodem
