// Class 2 / 2.0 DCE over spandsp's T.30 (see class2.h).
#include "class2.h"

#include "images.h"
#include "platform/asciicase.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace qvmodem {
namespace {

constexpr uint8_t kDle = 0x10, kEtx = 0x03, kSub = 0x1A, kDc1 = 0x11, kDc2 = 0x12, kCan = 0x18;

int PhaseBCallback(t30_state_t* s, void* user, int result) {
  return static_cast<Class2Dce*>(user)->PhaseB(s, result);
}
int PhaseDCallback(t30_state_t* s, void* user, int result) {
  return static_cast<Class2Dce*>(user)->PhaseD(s, result);
}
void PhaseECallback(t30_state_t* s, void* user, int completion) {
  static_cast<Class2Dce*>(user)->PhaseE(s, completion);
}
int GetBitCallback(void* user) { return static_cast<Class2Dce*>(user)->NextBit(); }
void FrameCallback(t30_state_t*, void* user, int incoming, const uint8_t* msg, int len) {
  static_cast<Class2Dce*>(user)->Frame(incoming != 0, msg, len);
}
void LogToStderr(int, const char* text) { std::fputs(text, stderr); }

// T.30's phase while it sends a page without ECM (its phase numbering).
constexpr int kPhaseCNonEcmTx = 6;

// The DIS fields a Class 2 DTE sees (vr,br,wd,ln,df,ec,bf,st) from a DIS frame
// (address, control and FCF octets first, then the FIF with bit 1 = 0x01).
std::vector<int> DisFields(const uint8_t* frame, int len) {
  std::vector<int> v(8, 0);
  if (len < 6) return v;
  const uint8_t o2 = frame[4], o3 = frame[5];
  v[0] = (o2 & 0x40) ? 1 : 0;
  v[1] = (o2 & 0x20) ? 5 : (o2 & 0x04) ? 3 : (o2 & 0x08) ? 1 : 0;
  v[2] = o3 & 0x03;
  v[3] = (o3 & 0x04) ? 2 : (o3 & 0x08) ? 1 : 0;
  v[4] = (o2 & 0x80) ? 1 : 0;
  static const int kScan[8] = {5, 7, 3, 1, 6, 0, 4, 0};  // bits 21-23 -> st code
  v[7] = kScan[(o3 >> 4) & 0x07];
  // The fourth octet (after the extension bit): error correction (bit 27)
  // and T.6 coding (bit 31), which needs error correction.
  if (len >= 7 && (o3 & 0x80)) {
    const uint8_t o4 = frame[6];
    if (o4 & 0x04) {
      v[5] = 1;
      if (o4 & 0x40) v[4] = 3;
    }
  }
  return v;
}

// The session's data format (df) and error correction (ec) as Class 2 codes,
// from the coding and error correction T.30 settled on.
int DataFormatOf(int line_encoding) {
  return line_encoding == T4_COMPRESSION_ITU_T6 ? 3 : line_encoding == T4_COMPRESSION_ITU_T4_2D ? 1 : 0;
}

}  // namespace

Class2Dce::Class2Dce(Class2Host* host, std::string work_prefix, std::string fclass_answer,
                     int log_level)
    : host_(host),
      work_prefix_(std::move(work_prefix)),
      fclass_answer_(std::move(fclass_answer)),
      log_level_(log_level) {
  s_regs_[3] = '\r';
  s_regs_[4] = '\n';
  s_regs_[5] = '\b';
  standin_file_ = work_prefix_ + "-out.tif";
  rx_file_ = work_prefix_ + "-in.tif";
}

Class2Dce::~Class2Dce() {
  EndCall();
  unlink(standin_file_.c_str());
  unlink(rx_file_.c_str());
}

bool Class2Dce::SelectsClass2(const std::string& line) {
  std::string u;
  for (char c : qv::AsciiUpper(line))
    if (c != ' ') u += c;
  return u.rfind("AT", 0) == 0 && u.find("+FCLASS=2") != std::string::npos;
}

void Class2Dce::Result(const char* verbose, int numeric) {
  if (quiet_) return;
  if (verbose_)
    host_->ToDte(std::string("\r\n") + verbose + "\r\n");
  else
    host_->ToDte(std::to_string(numeric) + "\r");
}

void Class2Dce::Info(const std::string& text) {
  host_->ToDte(verbose_ ? "\r\n" + text + "\r\n" : text + "\r\n");
}

// +FHNG gives the hang-up status in decimal; Class 2.0's +FHS writes the same
// code as two hex digits, its table numbered so that they read alike (50 is
// the unspecified phase D transmit error in both).
void Class2Dce::Hangup(int completion) {
  const int code = HangupCode(completion);
  char b[8];
  std::snprintf(b, sizeof b, class20_ ? "%02d" : "%d", code);
  Report("+FHNG:", "+FHS:", b);
}

void Class2Dce::Report(const char* class2, const char* class20, const std::string& value) {
  Info(std::string(class20_ ? class20 : class2) + value);
}

std::string Class2Dce::Caps(const std::vector<int>& v) const {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  if (class20_) s += ",0";  // JP: no JPEG
  return s;
}

std::vector<int>& Class2Dce::Param(const std::string& name) {
  return (name == "+FDIS" || name == "+FIS") ? dis_ : dcc_;
}

// Phase C data from the DTE goes in line order (first bit = least significant)
// unless +FBOR/+FBO bit 0 asks for reversal.  Towards the DTE, Class 2 modems
// deliver the most significant bit first by default (what Class 2 DTEs expect),
// Class 2.0 ones the least significant bit first.
bool Class2Dce::ReversedToLine() const { return (bor_ & 1) != 0; }
bool Class2Dce::ReversedToDte() const { return class20_ ? (bor_ & 1) != 0 : (bor_ & 1) == 0; }

int Class2Dce::PageInRate() const {
  if (state_ != State::kPageIn) return 0;
  static const int kBps[6] = {2400, 4800, 7200, 9600, 12000, 14400};
  return kBps[std::clamp(session_[1], 0, 5)] / 8;
}

void Class2Dce::Input(const uint8_t* data, size_t len) {
  input_bytes_ += len;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t c = data[i];
    if (state_ == State::kPageIn) {
      PageData(&c, 1);
      continue;
    }
    if (state_ == State::kPageOut) {
      // The DTE starts a page transfer with DC2 (or DC1 on a few modems).
      if (c == kDc2 || c == kDc1) SendPageToDte();
      continue;
    }
    if (c == kCan && state_ == State::kFdrWait) continue;  // the DTE cancels a wait
    if (c == s_regs_[5] || c == 0x7F) {
      if (!line_.empty()) line_.pop_back();
      if (echo_) host_->ToDte(std::string(1, static_cast<char>(c)));
      continue;
    }
    if (echo_) host_->ToDte(std::string(1, static_cast<char>(c)));
    if (c == s_regs_[3]) {
      std::string l;
      l.swap(line_);
      Line(l);
      if (!active_) return;
    } else if (c != '\n' && line_.size() < 256) {
      line_ += static_cast<char>(c);
    }
  }
}

void Class2Dce::Line(const std::string& raw) {
  delivering_ = false;
  // A command starts at "AT"; what comes before it is ignored, as by any
  // modem (a DTE that hangs up sends "+++" and then "ATH" on one line).
  const size_t at = qv::AsciiUpper(raw).find("AT");
  if (at == std::string::npos) return;
  const std::string u = raw.substr(at);
  const std::string up = qv::AsciiUpper(u);
  if (!active_) active_ = true;
  const std::string cmd = u.substr(2);
  const std::string ucmd = up.substr(2);
  // A line that leaves Class 2 goes whole to the Class 1 modem.
  if (ucmd.find("+FCLASS=0") != std::string::npos || ucmd.find("+FCLASS=1") != std::string::npos) {
    // The Class 1 modem takes the line silently (its echo and result would
    // repeat ours) and this layer answers for it.
    active_ = false;
    host_->ToClass1(raw + "\r");
    Result("OK", 0);
    return;
  }
  size_t i = 0;
  auto number = [&](int def) {
    int v = 0;
    bool any = false;
    while (i < ucmd.size() && std::isdigit(static_cast<unsigned char>(ucmd[i])) && v < 1000) {
      v = v * 10 + (ucmd[i++] - '0');
      any = true;
    }
    return any ? v : def;
  };
  while (i < ucmd.size()) {
    const char c = ucmd[i++];
    switch (c) {
      case ' ':
      case ';':
        break;
      case 'E':
        echo_ = number(0) != 0;
        break;
      case 'Q':
        quiet_ = number(0) != 0;
        break;
      case 'V':
        verbose_ = number(0) != 0;
        break;
      case 'X': case 'L': case 'M': case 'B': case 'W': case 'N':
        number(0);
        break;
      case '&':
        if (i < ucmd.size() && ucmd[i] == 'F') {
          echo_ = verbose_ = true;
          quiet_ = false;
        }
        ++i;
        number(0);
        break;
      case 'Z':
        number(0);
        echo_ = verbose_ = true;
        quiet_ = false;
        HangUpCall();
        break;
      case 'I': {
        const int n = number(0);
        Info(n == 3 ? "qvmodem virtual fax modem" : "qvmodem");
        break;
      }
      case 'S': {
        const int reg = number(-1);
        if (reg < 0 || reg >= 100 || i >= ucmd.size()) return Result("ERROR", 4);
        if (ucmd[i] == '?') {
          ++i;
          char b[8];
          std::snprintf(b, sizeof b, "%03d", s_regs_[reg]);
          Info(b);
        } else if (ucmd[i] == '=') {
          ++i;
          const int v = number(-1);
          if (v < 0 || v > 255) return Result("ERROR", 4);
          s_regs_[reg] = static_cast<uint8_t>(v);
        } else {
          return Result("ERROR", 4);
        }
        break;
      }
      case 'H':
        number(0);
        HangUpCall();
        break;
      case 'A':
        state_ = State::kReceiving;
        host_->Answer();
        return;  // the result comes with the call
      case 'D': {
        std::string num;
        while (i < cmd.size() && cmd[i] != ';') {
          const char d = qv::AsciiUpper(cmd[i++]);
          if (std::isdigit(static_cast<unsigned char>(d)) || d == '*' || d == '#' || d == '+' ||
              (d >= 'A' && d <= 'D' && d != 'P'))
            num += d;  // T, P, W, commas, spaces and '!' only shape the dialling
        }
        state_ = State::kDialling;
        connected_reported_ = false;
        host_->Dial(num);
        return;
      }
      case '+': {
        size_t j = i;
        while (j < ucmd.size() && (std::isalnum(static_cast<unsigned char>(ucmd[j])) ||
                                   ucmd[j] == '.'))
          ++j;
        const std::string name = "+" + ucmd.substr(i, j - i);
        std::string op, value;
        if (j < ucmd.size() && ucmd[j] == '=') {
          op = "=";
          ++j;
          if (j < ucmd.size() && ucmd[j] == '?') {
            op = "=?";
            ++j;
          }
        } else if (j < ucmd.size() && ucmd[j] == '?') {
          op = "?";
          ++j;
        }
        if (op == "=") {
          bool quoted = false;
          while (j < cmd.size() && (quoted || cmd[j] != ';')) {
            if (cmd[j] == '"') quoted = !quoted;
            value += cmd[j++];
          }
        }
        i = j;
        if (!Extended(name, op, value)) return Result("ERROR", 4);
        if (state_ != State::kCommand && state_ != State::kWaitPages &&
            state_ != State::kReceiving)
          return;  // a data command answers by itself
        break;
      }
      default:
        return Result("ERROR", 4);
    }
  }
  Result("OK", 0);
}

bool Class2Dce::Extended(const std::string& name, const std::string& op, const std::string& value) {
  auto parse_list = [&](std::vector<int>* v) {
    std::vector<int> out = *v;
    size_t k = 0;
    size_t pos = 0;
    while (pos <= value.size() && k < out.size()) {
      size_t comma = value.find(',', pos);
      if (comma == std::string::npos) comma = value.size();
      const std::string f = value.substr(pos, comma - pos);
      if (!f.empty()) {
        char* end = nullptr;
        const long n = std::strtol(f.c_str(), &end, class20_ ? 16 : 10);
        if (*end != '\0' || n < 0 || n > 255) return false;
        out[k] = static_cast<int>(n);
      }
      ++k;
      pos = comma + 1;
    }
    *v = out;
    return true;
  };
  auto int_param = [&](int* p, int max) {
    if (op == "?") {
      Info(std::to_string(*p));
      return true;
    }
    if (op == "=?") {
      Info("(0-" + std::to_string(max) + ")");
      return true;
    }
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (op != "=" || value.empty() || *end != '\0' || n < 0 || n > max) return false;
    *p = static_cast<int>(n);
    return true;
  };
  if (name == "+FCLASS") {
    if (op == "?") {
      Info(class20_ ? "2.0" : "2");
    } else if (op == "=?") {
      Info(fclass_answer_.empty() ? "0,1,2,2.0" : fclass_answer_);
    } else if (value == "2" || value == "2.0") {
      class20_ = value == "2.0";
    } else {
      return false;
    }
    return true;
  }
  if (name == "+FDIS" || name == "+FIS" || name == "+FDCC" || name == "+FCC") {
    std::vector<int>& v = Param(name);
    if (op == "?") {
      Info(Caps(v));
      return true;
    }
    if (op == "=?") {
      // MH, MR and (with error correction) MMR; error correction with 64- or
      // 256-octet frames (Class 2.0: on or off).
      Info(std::string("(0,1),(0-5),(0-2),(0-2),(0,1,3),") + (class20_ ? "(0,1)" : "(0-2)") + ",(0),(0-7)");
      return true;
    }
    if (op != "=" || !parse_list(&v)) return false;
    // New capabilities also become the session parameters offered.
    if (&v == &dcc_) dis_ = dcc_;
    return true;
  }
  if (name == "+FLID" || name == "+FLI") {
    if (op == "?") {
      Info("\"" + local_id_ + "\"");
    } else if (op == "=?") {
      Info("(20)(32-127)");
    } else {
      std::string id = value;
      if (id.size() >= 2 && id.front() == '"' && id.back() == '"') id = id.substr(1, id.size() - 2);
      if (id.size() > 20) return false;
      local_id_ = id;
    }
    return true;
  }
  if (name == "+FIP") {  // back to the initial fax parameters
    dis_ = dcc_ = {1, 5, 0, 2, 0, 0, 0, 0};
    fcr_ = 1;
    faa_ = bor_ = lo_ = 0;
    local_id_.clear();
    return true;
  }
  if (name == "+FCR") return int_param(&fcr_, 1);
  if (name == "+FAA") return int_param(&faa_, 1);
  if (name == "+FBOR" || name == "+FBO") return int_param(&bor_, 3);
  if (name == "+FNR") return true;  // which reports to give: all of them are given
  if (name == "+FLO") return int_param(&lo_, 2);
  if (name == "+FPTS" || name == "+FPS") return int_param(&pts_, 5);
  if (name == "+FBUG" || name == "+FCQ" || name == "+FIE" || name == "+FPHCTO" ||
      name == "+FCT" || name == "+FCIG" || name == "+FSPL" || name == "+FAXERR" ||
      name == "+FMS" || name == "+FPP" || name == "+FLP" || name == "+FSP" || name == "+FRQ" ||
      name == "+FAP" || name == "+FTBC" || name == "+FEA") {
    int dummy = 0;
    return op == "=" ? true : int_param(&dummy, 1);
  }
  if (name == "+FMFR" || name == "+FMI") {
    Info("qvmodem");
    return true;
  }
  if (name == "+FMDL" || name == "+FMM") {
    Info("virtual Class 2 fax modem");
    return true;
  }
  if (name == "+FREV" || name == "+FMR") {
    Info("1.0");
    return true;
  }
  if (name == "+FK" || name == "+FKS") {
    aborted_ = true;  // Tick ends the call outside spandsp's callbacks
    return true;
  }
  if (name == "+FDT") {
    if (state_ != State::kWaitPages) return false;
    // This DCE sends pages at the DTE's resolution and speed, within what
    // the remote offered, in the coding T.30 chose from the DTE's and the
    // remote's (the DTE's rows pass through, so MR at most: without error
    // correction).
    session_ = remote_dis_;
    session_[0] = std::min(dis_[0], remote_dis_[0]);
    session_[1] = std::min(dis_[1], remote_dis_[1]);
    session_[2] = 0;
    session_[3] = std::min(dis_[3], remote_dis_[3]);
    session_[4] = fax_ ? DataFormatOf(fax_get_t30_state(fax_)->line_encoding) : 0;
    session_[5] = 0;
    session_[6] = 0;
    Report("+FDCS:", "+FCS:", Caps(session_));
    fdt_seen_ = true;
    bits_.clear();
    bit_pos_ = bit_safe_ = zero_run_ = 0;
    page_in_ = false;
    page_ppm_ = -1;
    dle_ = false;
    state_ = State::kPageIn;
    Result("CONNECT", 1);
    host_->ToDte(std::string(1, static_cast<char>(kDc1)));  // ready for data
    return true;
  }
  if (name == "+FET") {
    if (state_ != State::kWaitPages || op != "=" || !page_in_ || page_ppm_ >= 0) return false;
    const int ppm = std::atoi(value.c_str());
    if (ppm < 0 || ppm > 2) return false;
    EndOfPage(ppm);
    return true;
  }
  if (name == "+FDR") {
    if (state_ != State::kReceiving) return false;
    // Tick answers once the next page has arrived or the call has ended.
    state_ = State::kFdrWait;
    return true;
  }
  return false;
}

// The DTE has said what follows its page: the page may now end on the line,
// and the DTE's answer waits for the remote's (PhaseD, or PhaseE after EOP).
// EOM is sent as MPS: this modem keeps one session for the whole call.
void Class2Dce::EndOfPage(int ppm) {
  page_ppm_ = ppm;
  if (ppm == 2) eop_pending_ = true;
  state_ = State::kSending;
}

// Page data in line order, one bit per entry.  Bits before the latest EOL
// belong to whole rows; the modem may wait (send fill) only there.
void Class2Dce::QueueBits(uint8_t byte) {
  if (bit_pos_ > 65536 && bit_pos_ == bit_safe_) {
    bits_.erase(bits_.begin(), bits_.begin() + static_cast<std::ptrdiff_t>(bit_pos_));
    bit_safe_ -= bit_pos_;
    bit_pos_ = 0;
  }
  for (int i = 0; i < 8; ++i) {
    const uint8_t bit = (byte >> i) & 1;
    bits_.push_back(bit);
    if (!bit) {
      ++zero_run_;
      continue;
    }
    // Fill goes just before the EOL's last eleven zeros: earlier zeros may
    // end the code word before it.
    if (zero_run_ >= 11) bit_safe_ = bits_.size() - 12;
    zero_run_ = 0;
  }
}

int Class2Dce::NextBit() {
  t30_state_t* t30 = fax_get_t30_state(fax_);
  if (t30->phase != kPhaseCNonEcmTx || training_check_) return t30_non_ecm_get_bit(t30);
  if (bit_pos_ < bit_safe_) return bits_[bit_pos_++];
  if (!page_in_ || page_ppm_ < 0) return 0;  // fill before the next EOL
  // The page is on the line.  The stand-in document gets one more page after
  // this one, or none, so T.30 sends MPS or EOP.
  t30->t4.tx.current_page = 0;
  t30->t4.tx.tiff.stop_page = page_ppm_ == 2 ? 0 : 1;
  page_in_ = false;
  return SIG_STATUS_END_OF_DATA;
}

// T.30 sends its training check in the same phase as a page: after our DCS
// the high-speed carrier carries the check, after the remote's CFR a page.
void Class2Dce::Frame(bool incoming, const uint8_t* msg, int len) {
  if (len < 3) return;
  const int fcf = msg[2] & 0xFE;
  if (fcf == T30_DCS) host_->SawDcs(msg, len);
  if (!calling_) return;
  if (!incoming && fcf == T30_DCS) training_check_ = true;
  if (incoming && fcf == T30_CFR) training_check_ = false;
}

bool Class2Dce::AwaitingDte() const {
  if (!fax_ || !calling_) return false;
  if (state_ == State::kWaitPages) return true;
  // About half a second of page data at 14400 bit/s, as a T.31 modem's low tide.
  constexpr size_t kReserveBits = 8192;
  return state_ == State::kPageIn && !page_in_ && bits_.size() - bit_pos_ < kReserveBits;
}

bool Class2Dce::SendingPage() const {
  return fax_ && calling_ && !training_check_ && fax_->t30.phase == kPhaseCNonEcmTx;
}

// T.30 takes the session's resolution and width from the document it sends;
// the page data itself comes from the DTE.
bool Class2Dce::WriteStandIn() {
  Bitmap page;
  page.width = session_[2] == 2 ? 2432 : session_[2] == 1 ? 2048 : 1728;
  page.height = 4;
  page.rows.assign(static_cast<size_t>((page.width + 7) / 8 * page.height), 0);
  std::string error;
  return WriteFaxTiff(standin_file_, {page, page}, session_[0] ? 196 : 98, &error);
}

void Class2Dce::PageData(const uint8_t* data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    uint8_t c = data[i];
    if (dle_) {
      dle_ = false;
      if (c == kEtx || (class20_ && (c == ',' || c == ';' || c == '.'))) {
        page_in_ = true;
        bit_safe_ = bits_.size();
        state_ = State::kWaitPages;
        if (c == kEtx)
          Result("OK", 0);
        else  // Class 2.0 ends a page with its post-page message: MPS, EOM or EOP.
          EndOfPage(c == '.' ? 2 : c == ';' ? 1 : 0);
        continue;
      }
      if (c == kSub && class20_) {
        for (int k = 0; k < 2; ++k) QueueBits(ReversedToLine() ? bit_reverse8(kDle) : kDle);
        continue;
      }
      if (c != kDle) continue;  // other DLE pairs carry no data
    } else if (c == kDle) {
      dle_ = true;
      continue;
    }
    if (ReversedToLine()) c = bit_reverse8(c);
    QueueBits(c);
  }
}

// The page's coded data ends with RTC (six EOLs) and some fill bits.  A
// receiving DTE that counts the empty lines between EOLs sees only five, so
// the stream gets one more EOL after the last one, then zero fill.
static void AddEol(std::vector<uint8_t>* data) {
  std::vector<int> bits;
  for (uint8_t b : *data)
    for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
  int end = static_cast<int>(bits.size());
  // Find the last EOL (eleven zeros, then a one) and cut what follows it.
  int last = -1;
  for (int i = end - 1; i >= 11 && end - i < 64; --i) {
    bool eol = bits[i] == 1;
    for (int k = 1; eol && k <= 11; ++k) eol = bits[i - k] == 0;
    if (eol) {
      last = i;
      break;
    }
  }
  if (last < 0) return;
  bits.resize(last + 1);
  for (int k = 0; k < 11; ++k) bits.push_back(0);
  bits.push_back(1);
  while (bits.size() % 8) bits.push_back(0);
  data->assign(bits.size() / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) (*data)[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
}

void Class2Dce::SendPageToDte() {
  // Re-encode the next received page for the DTE in the session's coding.
  t4_tx_state_t* t4 = t4_tx_init(nullptr, rx_file_.c_str(), rx_pages_given_, rx_pages_given_);
  std::vector<uint8_t> coded;
  if (t4) {
    const int df = session_[4];
    t4_tx_set_tx_encoding(t4, df == 3   ? T4_COMPRESSION_ITU_T6
                              : df == 1 ? T4_COMPRESSION_ITU_T4_2D
                                        : T4_COMPRESSION_ITU_T4_1D);
    t4_tx_set_min_bits_per_row(t4, 0);
    t4_tx_start_page(t4);
    uint8_t buf[1024];
    for (;;) {
      const int n = t4_tx_get_chunk(t4, buf, sizeof buf);
      if (n <= 0) break;
      coded.insert(coded.end(), buf, buf + n);
    }
    t4_tx_free(t4);
    if (df == 0) AddEol(&coded);
  }
  std::string out;
  for (uint8_t c : coded) {
    const uint8_t b = ReversedToDte() ? bit_reverse8(c) : c;
    out += static_cast<char>(b);
    if (b == kDle) out += static_cast<char>(kDle);
  }
  out += static_cast<char>(kDle);
  out += static_cast<char>(kEtx);
  static const int kBps[6] = {2400, 4800, 7200, 9600, 12000, 14400};
  host_->ToDtePaced(out, kBps[std::clamp(session_[1], 0, 5)] / 8);
  ++rx_pages_given_;
  delivering_ = true;
  Report("+FPTS:", "+FPS:", "1");
  const bool last = rx_pages_given_ >= rx_pages_ && !rx_more_;
  Report("+FET:", "+FET:", last ? "2" : "0");
  state_ = State::kReceiving;
  Result("OK", 0);
}

void Class2Dce::StartCall(bool calling) {
  EndCall();
  calling_ = calling;
  completion_ = -1;
  aborted_ = eop_pending_ = false;
  tx_file_set_ = fdt_seen_ = page_in_ = false;
  page_ppm_ = -1;
  pages_sent_ = 0;
  bits_.clear();
  bit_pos_ = bit_safe_ = zero_run_ = 0;
  rx_pages_ = rx_pages_given_ = 0;
  rx_more_ = true;
  fax_ = fax_init(nullptr, calling ? 1 : 0);
  if (!fax_) return;
  fax_set_transmit_on_idle(fax_, 1);
  t30_state_t* t30 = fax_get_t30_state(fax_);
  t30_set_tx_ident(t30, local_id_.c_str());
  const int br = dis_[1];
  t30_set_supported_modems(t30, br >= 4   ? T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17
                                : br >= 2 ? T30_SUPPORT_V27TER | T30_SUPPORT_V29
                                          : T30_SUPPORT_V27TER);
  // Error correction only on receiving: a sending modem passes the DTE's
  // coded rows straight onto the line.
  const bool ecm = !calling && dis_[5] > 0;
  t30_set_ecm_capability(t30, ecm ? 1 : 0);
  t30_set_phase_b_handler(t30, PhaseBCallback, this);
  t30_set_phase_d_handler(t30, PhaseDCallback, this);
  t30_set_phase_e_handler(t30, PhaseECallback, this);
  t30_set_real_time_frame_handler(t30, FrameCallback, this);
  // The codings the DTE takes or sends (+FDIS df): MH always, MR from 1,
  // MMR at 3 with error correction.
  t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION |
                                          (dis_[4] >= 1 ? T30_SUPPORT_T4_2D_COMPRESSION : 0) |
                                          (dis_[4] >= 3 && ecm ? T30_SUPPORT_T6_COMPRESSION : 0));
  training_check_ = false;
  if (!calling) {
    unlink(rx_file_.c_str());
    t30_set_rx_file(t30, rx_file_.c_str(), -1);
  }
  if (log_level_) {
    logging_state_t* log = t30_get_logging_state(t30);
    span_log_set_level(log, SPAN_LOG_SHOW_TAG | SPAN_LOG_SHOW_SAMPLE_TIME | log_level_);
    span_log_set_tag(log, "class2");
    span_log_set_message_handler(log, LogToStderr);
  }
}

void Class2Dce::Activate(bool echo, bool verbose, bool quiet, const uint8_t s_regs[100]) {
  std::memcpy(s_regs_, s_regs, sizeof s_regs_);
  echo_ = echo;
  verbose_ = verbose;
  quiet_ = quiet;
  active_ = true;
}

// spandsp points the high-speed modem at T.30's bit source each time it starts
// one; a sending modem takes its page data from the DTE instead.  The modem
// trains for longer than one line step before it asks for data bits.
template <typename Tx>
static void TakeBits(Tx* tx, Class2Dce* dce) {
  if (tx->get_bit == t30_non_ecm_get_bit) {
    tx->get_bit = GetBitCallback;
    tx->get_bit_user_data = dce;
  }
  if (tx->current_get_bit == t30_non_ecm_get_bit) {
    tx->current_get_bit = GetBitCallback;
    tx->get_bit_user_data = dce;
  }
}

void Class2Dce::Tick() {
  if (fax_ && calling_) {
    TakeBits(&fax_->modems.fast_modems.v17_tx, this);
    TakeBits(&fax_->modems.fast_modems.v29_tx, this);
    TakeBits(&fax_->modems.fast_modems.v27ter_tx, this);
  }
  if (in_callback_) return;
  if (aborted_ && fax_) {
    // +FK, a hang-up inside spandsp's callback or a DTE gone quiet: the
    // modem leaves the line.
    host_->OnHook();
    EndCall();
    state_ = State::kCommand;
    return;
  }
  if (state_ != State::kFdrWait) return;
  if (rx_pages_given_ < rx_pages_) {
    state_ = State::kPageOut;
    Result("CONNECT", 1);
  } else if (completion_ >= 0 || !fax_) {
    // After the last page the call ends once the remote has had its answer
    // and said goodbye (or T.30 gave up on it).
    Hangup(completion_ < 0 ? 0 : completion_);
    state_ = State::kCommand;
    Result("OK", 0);
    host_->OnHook();
  }
}

void Class2Dce::HangUpCall() {
  if (fax_ || state_ != State::kCommand) host_->OnHook();
  // The DTE ended the call itself: T.30's outcome answers none of its
  // commands, so only the hang-up command's own result follows.
  state_ = State::kCommand;
  eop_pending_ = false;
  EndCall();
}

void Class2Dce::DtrDropped() {
  HangUpCall();
  line_.clear();
  dle_ = false;
}

bool Class2Dce::Escape() {
  if (!fax_) return false;
  switch (state_) {
    case State::kPageIn:
      dle_ = false;
      state_ = State::kWaitPages;
      break;
    case State::kPageOut:
    case State::kFdrWait:
      state_ = State::kReceiving;
      break;
    case State::kReceiving:
      // The page data and its status reports are still on their way.
      if (!delivering_ || !host_->OutputPending()) return false;
      host_->DropOutput();
      --rx_pages_given_;
      break;
    default:
      return false;
  }
  delivering_ = false;
  line_.clear();
  Result("OK", 0);
  return true;
}

void Class2Dce::EndCall() {
  if (in_callback_) {
    aborted_ = true;  // freed after spandsp's callback has returned
    return;
  }
  rings_ = 0;
  if (fax_) {
    fax_state_t* f = fax_;
    fax_ = nullptr;
    t30_terminate(fax_get_t30_state(f));
    fax_free(f);
  }
}

void Class2Dce::CallEvent(int event) {
  switch (event) {
    case AT_CALL_EVENT_ALERTING:
      Result("RING", 2);
      if (s_regs_[0] && (faa_ || fcr_)) {
        if (++rings_ >= s_regs_[0]) {
          rings_ = 0;
          state_ = State::kReceiving;
          host_->Answer();
        }
      }
      break;
    case AT_CALL_EVENT_CONNECTED:  // our dial was answered
      StartCall(true);
      break;
    case AT_CALL_EVENT_ANSWERED:  // we answered an incoming call
      StartCall(false);
      Report("+FCON", "+FCO", "");
      connected_reported_ = true;
      break;
    case AT_CALL_EVENT_BUSY:
      state_ = State::kCommand;
      Result("BUSY", 7);
      break;
    case AT_CALL_EVENT_NO_DIALTONE:
      state_ = State::kCommand;
      Result("NO DIALTONE", 6);
      break;
    case AT_CALL_EVENT_NO_ANSWER:
      state_ = State::kCommand;
      Result("NO ANSWER", 8);
      break;
    case AT_CALL_EVENT_HANGUP:
      if (state_ != State::kCommand) {
        Hangup(T30_ERR_CALLDROPPED);
        Result("NO CARRIER", 3);
      }
      EndCall();
      state_ = State::kCommand;
      break;
    default:
      break;
  }
}

int Class2Dce::PhaseB(t30_state_t* t30, int result) {
  const char* ident = t30_get_rx_ident(t30);
  // Frame codes arrive with the X bit (who sent first) set or not.
  result &= 0xFE;
  if (calling_ && result == T30_DIS) {
    if (!connected_reported_) Report("+FCON", "+FCO", "");
    connected_reported_ = true;
    if (ident && *ident) Report("+FCSI:", "+FCI:", std::string("\"") + ident + "\"");
    remote_dis_ = DisFields(t30->far_dis_dtc_frame, t30->far_dis_dtc_len);
    Report("+FDIS:", "+FIS:", Caps(remote_dis_));
    if (tx_file_set_) return T30_ERR_OK;  // a DIS repeated
    state_ = State::kWaitPages;
    Result("OK", 0);
    // DCS follows as soon as the DTE asks for its first page (its +FDIS may
    // still change the resolution before that); line time stands still for
    // the DTE's answer.
    in_callback_ = true;
    // A DTE that goes quiet for a minute of wall time has gone away: give up
    // rather than hold the line still for ever.
    int idle = 0;
    while (!fdt_seen_ && !aborted_ && state_ != State::kCommand) {
      const uint64_t before = input_bytes_;
      if (!host_->ServeDteFrozen(50) || (input_bytes_ == before && ++idle > 1200)) {
        aborted_ = true;
        break;
      }
      if (input_bytes_ != before) idle = 0;
    }
    in_callback_ = false;
    if (fdt_seen_ && !aborted_ && WriteStandIn()) {
      t30_set_tx_file(t30, standin_file_.c_str(), -1, -1);
      tx_file_set_ = true;
    }
    return T30_ERR_OK;
  }
  if (!calling_ && result == T30_DCS) {
    if (ident && *ident) Report("+FTSI:", "+FTI:", std::string("\"") + ident + "\"");
    // The session as T.30 took it from the DCS; pages reach the DTE in the
    // same coding (error correction stays on the line).
    t30_stats_t st{};
    t30_get_transfer_statistics(t30, &st);
    session_ = {t30->y_resolution >= T4_Y_RESOLUTION_FINE ? 1 : 0,
                st.bit_rate >= 14400  ? 5
                : st.bit_rate >= 12000 ? 4
                : st.bit_rate >= 9600  ? 3
                : st.bit_rate >= 7200  ? 2
                : st.bit_rate >= 4800  ? 1
                                       : 0,
                t30->image_width >= 2432 ? 2 : t30->image_width >= 2048 ? 1 : 0,
                2, DataFormatOf(t30->line_encoding), t30->error_correcting_mode ? 1 : 0, 0, 0};
    Report("+FDCS:", "+FCS:", Caps(session_));
    Result("OK", 0);  // the answer to ATA
  }
  return T30_ERR_OK;
}

int Class2Dce::PhaseD(t30_state_t*, int result) {
  if (calling_) {
    last_page_result_ = result;
    ++pages_sent_;
    if (!eop_pending_ && state_ == State::kSending) {
      // The remote's answer to a page with more to come: the DTE's next page.
      const int fcf = result & 0xFE;
      const int pts = fcf == T30_MCF ? 1 : fcf == T30_RTN ? 2 : fcf == T30_RTP ? 3
                    : fcf == T30_PIN ? 4 : fcf == T30_PIP ? 5 : 2;
      Report("+FPTS:", "+FPS:", std::to_string(pts));
      Result("OK", 0);
      state_ = State::kWaitPages;
    }
  } else {
    ++rx_pages_;
    result &= 0xFE;
    rx_more_ = result == T30_MPS || result == T30_PRI_MPS || result == T30_EOM ||
               result == T30_PRI_EOM;
    HoldForDte();
  }
  return T30_ERR_OK;
}

// A page is in and T.30 is about to answer it.  Line time stands still while
// the page goes to the DTE (its +FDR gets CONNECT, its DC2 the data, then the
// page status) and until the DTE asks for the next page with +FDR, which
// releases the answer.  A DTE that hangs up, sends +FK, drops DTR or stays
// silent for a minute of wall time ends the call with the page unanswered.
void Class2Dce::HoldForDte() {
  in_callback_ = true;
  int idle = 0;
  for (;;) {
    if (aborted_ || state_ == State::kCommand || !fax_) break;
    if (state_ == State::kFdrWait) {
      if (rx_pages_given_ >= rx_pages_) break;
      state_ = State::kPageOut;
      Result("CONNECT", 1);
    }
    const uint64_t before = input_bytes_;
    if (!host_->ServeDteFrozen(50) ||
        (input_bytes_ == before && !host_->OutputPending() && ++idle > 1200)) {
      aborted_ = true;
      break;
    }
    if (input_bytes_ != before) idle = 0;
  }
  in_callback_ = false;
}

void Class2Dce::PhaseE(t30_state_t*, int completion) {
  completion_ = completion;
  if (!calling_) {
    rx_more_ = false;
    return;
  }
  if (eop_pending_) {
    eop_pending_ = false;
    const bool ok = completion == T30_ERR_OK;
    Report("+FPTS:", "+FPS:", ok ? "1" : "2");
    // Class 2.0 puts the hang-up status before the final result; Class 2
    // DTEs take a +FHNG there as a call that ended before the page status,
    // so it follows the OK as the call's last report.
    if (class20_) Hangup(completion);
    Result(ok ? "OK" : "ERROR", ok ? 0 : 4);
    if (!class20_) Hangup(completion);
    host_->OnHook();  // the call is over: the modem hangs up by itself
  } else if (state_ == State::kDialling || state_ == State::kWaitPages ||
             state_ == State::kPageIn || state_ == State::kSending) {
    Hangup(completion);
    Result("ERROR", 4);
    host_->OnHook();
  }
  state_ = State::kCommand;
}

// Hang-up status codes as Class 2 DTEs know them (0 = normal end).
int Class2Dce::HangupCode(int completion) const {
  switch (completion) {
    case T30_ERR_OK:
      return 0;
    case T30_ERR_CALLDROPPED:
      return 1;
    case T30_ERR_T0_EXPIRED:
    case T30_ERR_T1_EXPIRED:
      return 11;
    case T30_ERR_INCOMPATIBLE:
    case T30_ERR_RX_INCAPABLE:
    case T30_ERR_TX_INCAPABLE:
      return 21;
    case T30_ERR_CANNOT_TRAIN:
      return 27;
    case T30_ERR_TX_NODIS:
    case T30_ERR_TX_PHBDEAD:
      return 20;
    case T30_ERR_TX_PHDDEAD:  // no answer to the post-page message, three times
      return page_ppm_ == 2 ? 54 : 52;
    case T30_ERR_TX_INVALRSP:
      return 50;
    case T30_ERR_TX_BADPG:
      return 54;
    case T30_ERR_TX_GOTDCN:
      return 52;
    default:
      return calling_ ? 50 : 70;
  }
}

}  // namespace qvmodem
