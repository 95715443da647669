// qvmodem: virtual Class 1 fax modems on pseudo-terminals, joined to a
// simulated phone line whose far end is a spandsp fax terminal or a second
// virtual modem.  Fax programs (DTEs) open the printed pty path as if it were
// the serial port of a real fax modem.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "images.h"
#include "line.h"

namespace {

const char kUsage[] =
    "usage: qvmodem [options]\n"
    "  --modems N          1 (default) or 2; two modems share one line and ring each other\n"
    "  --link PATH         symlink to the next modem's pty (repeat for modem 2)\n"
    "  --answer DIR        far end answers calls, stores DIR/rx-NNN.tif and -pN.pbm\n"
    "  --send FILE         far end calls in (RING) and sends FILE (PBM, fax TIFF or APF)\n"
    "  --call-after S      line seconds before that call (default 1; <0: only on SIGUSR1)\n"
    "  --rings N           rings before an unanswered incoming call gives up (10)\n"
    "  --ring-time S       line seconds before the far end answers a dial (2)\n"
    "  --on NUMBER=WHAT    outcome of dialling NUMBER (* = any): answer, busy,\n"
    "                      no-answer, no-dialtone, voice, data\n"
    "  --hangup-at S       far end hangs up S line seconds after connecting\n"
    "  --drop-at S         line goes dead S line seconds after connecting ...\n"
    "  --drop-for S        ... for S seconds (default 3)\n"
    "  --snr DB            white noise DB below the fax signal, while a signal is on the\n"
    "                      line (both ways)\n"
    "  --ftt N             the far end rejects the first N trainings (FTT); a sending\n"
    "                      far end has its first N training checks spoiled instead\n"
    "  --rtn N             the far end rejects the first N pages (RTN)\n"
    "  --delay-ms N        one-way delay between two modems (default 20)\n"
    "  --speed-cap X       at most X line seconds per wall second (default 8; 0 = none)\n"
    "  --data-cap X        the cap while page data flows (default: --speed-cap)\n"
    "  --freeze-ms N       longest wall wait for a DTE per 20 ms step (default 20)\n"
    "  --watchdog S        give up after S wall seconds (exit code 3)\n"
    "  --calls N           exit after N calls\n"
    "  --ident ID          far end's fax identity (default QVREMOTE)\n"
    "  --codings LIST      codings the far end offers and takes: mh, mr, mmr,\n"
    "                      comma-separated (default all; MH is always among them)\n"
    "  --ecm on|off        the far end offers error correction (default on)\n"
    "  --fclass-answer S   reply to AT+FCLASS=? (default: the modem's own)\n"
    "  --transcript FILE   DTE dialogue (--> from the DTE, <-- to it; - = stderr)\n"
    "  --turnaround FILE   per DTE turn, the wall-clock ms from the modem's last byte\n"
    "                      to the DTE's answer, with the transition (Class 1)\n"
    "  --port-ini FILE     point [Ports] COM1 of this QV.INI at modem 1 while running\n"
    "  --port COMn         the key to use instead of COM1\n"
    "  --spandsp-log N     spandsp log level (debugging)\n"
    "  --make-page FILE [ROWS]  write a 1728-pixel test page as PBM and exit\n"
    "Signals: SIGUSR1 makes the far end call in with the --send file; SIGTERM ends.\n";

// "mh,mr,mmr" -> bits 1, 2, 4 (MH always); 0 for a word that is none of them.
int ParseCodings(const std::string& list) {
  int bits = 1;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    const std::string word = list.substr(pos, comma - pos);
    if (word == "mr") bits |= 2;
    else if (word == "mmr") bits |= 4;
    else if (word != "mh") return 0;
    pos = comma + 1;
  }
  return bits;
}

bool Number(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0';
}

// A test page: a frame, bars of every width, a checkerboard and diagonals, so
// that lost or shifted rows and pixels show in a comparison.
int MakePage(const std::string& path, int rows) {
  qvmodem::Bitmap b;
  b.width = 1728;
  b.height = rows;
  const int stride = b.width / 8;
  b.rows.assign(static_cast<size_t>(stride) * rows, 0);
  auto set = [&](int x, int y) { b.rows[y * stride + x / 8] |= 0x80 >> (x % 8); };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < b.width; ++x) {
      bool black = x < 8 || x >= b.width - 8 || y < 8 || y >= rows - 8;
      if (y >= 40 && y < 120) black = black || (x / (1 + (x / 64) % 16)) % 2 == 0;
      if (y >= 140 && y < 140 + 256) black = black || ((x / 16) + (y / 16)) % 2 == 0;
      if (y >= 420) black = black || (x + y) % 97 < 3 || (x - y + 100000) % 131 < 2;
      if (black) set(x, y);
    }
  }
  std::string error;
  if (!qvmodem::WritePbm(path, b, &error)) {
    std::fprintf(stderr, "qvmodem: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qvmodem::Config c;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--make-page") {
      if (i + 1 >= argc) break;
      int rows = 2200;
      if (i + 2 < argc) rows = std::atoi(argv[i + 2]);
      if (rows < 16 || rows > 20000) {
        std::fprintf(stderr, "qvmodem: rows must be 16 to 20000\n");
        return 1;
      }
      return MakePage(argv[i + 1], rows);
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "qvmodem: %s needs a value\n%s", a.c_str(), kUsage);
      return 1;
    }
    const char* v = argv[++i];
    double n = 0;
    const bool numeric = Number(v, &n);
    auto need_number = [&]() {
      if (!numeric) std::fprintf(stderr, "qvmodem: %s needs a number, not \"%s\"\n", a.c_str(), v);
      return numeric;
    };
    if (a == "--link") {
      c.links.push_back(v);
    } else if (a == "--answer") {
      c.answer_dir = v;
    } else if (a == "--send") {
      c.send_file = v;
    } else if (a == "--ident") {
      c.ident = v;
    } else if (a == "--codings") {
      c.far_codings = ParseCodings(v);
      if (c.far_codings == 0) {
        std::fprintf(stderr, "qvmodem: --codings wants mh, mr and mmr, not \"%s\"\n", v);
        return 1;
      }
    } else if (a == "--ecm") {
      const std::string on = v;
      if (on != "on" && on != "off") {
        std::fprintf(stderr, "qvmodem: --ecm wants on or off, not \"%s\"\n", v);
        return 1;
      }
      c.far_ecm = on == "on";
    } else if (a == "--fclass-answer") {
      c.fclass_answer = v;
    } else if (a == "--port-ini") {
      c.port_ini = v;
    } else if (a == "--port") {
      c.port_name = v;
    } else if (a == "--transcript") {
      c.transcript = v;
    } else if (a == "--turnaround") {
      c.turnaround = v;
    } else if (a == "--on") {
      const char* eq = std::strchr(v, '=');
      qvmodem::Outcome o;
      if (!eq || !qvmodem::ParseOutcome(eq + 1, &o)) {
        std::fprintf(stderr, "qvmodem: --on wants NUMBER=OUTCOME, not \"%s\"\n", v);
        return 1;
      }
      c.outcomes[std::string(v, eq)] = o;
    } else if (!need_number()) {
      return 1;
    } else if (a == "--modems" && (n == 1 || n == 2)) {
      c.modems = static_cast<int>(n);
    } else if (a == "--call-after") {
      c.call_after = n;
    } else if (a == "--rings" && n >= 1) {
      c.max_rings = static_cast<int>(n);
    } else if (a == "--ring-time" && n >= 0) {
      c.ring_time = n;
    } else if (a == "--hangup-at" && n >= 0) {
      c.hangup_at = n;
    } else if (a == "--drop-at" && n >= 0) {
      c.drop_at = n;
    } else if (a == "--drop-for" && n > 0) {
      c.drop_for = n;
    } else if (a == "--ftt" && n >= 0 && n <= 10) {
      c.ftt = static_cast<int>(n);
    } else if (a == "--rtn" && n >= 0 && n <= 10) {
      c.rtn = static_cast<int>(n);
    } else if (a == "--snr" && n >= 0) {
      c.snr_db = n;
    } else if (a == "--delay-ms" && n >= 0 && n <= 2000) {
      c.delay_ms = static_cast<int>(n);
    } else if (a == "--speed-cap" && n >= 0) {
      c.speed_cap = n;
    } else if (a == "--data-cap" && n >= 0) {
      c.data_cap = n;
    } else if (a == "--freeze-ms" && n >= 0 && n <= 1000) {
      c.freeze_ms = static_cast<int>(n);
    } else if (a == "--watchdog" && n >= 0) {
      c.watchdog = n;
    } else if (a == "--calls" && n >= 0) {
      c.calls = static_cast<int>(n);
    } else if (a == "--spandsp-log" && n >= 0) {
      c.spandsp_log = static_cast<int>(n);
    } else {
      std::fprintf(stderr, "qvmodem: bad option or value: %s %s\n%s", a.c_str(), v, kUsage);
      return 1;
    }
  }
  return qvmodem::Run(c);
}
