// Modem response collector, the Class 2 / 2.0 table and the parsers of
// reported parameters.
#include "fax/engine/responses.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qv {

namespace {

// Drops every byte up to and including the blank from both ends, so CR, LF, tabs and NUL go too;
// the cast keeps bytes from 0x80 up from counting as controls.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The text after the first colon, trimmed; an empty view when the line has no colon, so a caller
// cannot tell a missing colon from an empty value.
std::string_view AfterColon(std::string_view line) {
  const size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view{} : Trim(line.substr(colon + 1));
}

}  // namespace

bool TResponseCollector::Add(uint8_t c) {
  // A line longer than kLineMax keeps only its last 128 characters.
  if (buf_.size() >= kLineMax) buf_.erase(0, 1);
  buf_.push_back(static_cast<char>(c));
  // The end-of-line matcher restarts at the first character on a mismatch.
  static constexpr char kEol[2] = {'\r', '\n'};
  if (c == static_cast<uint8_t>(kEol[matched_])) {
    ++matched_;
  } else {
    // A CR that breaks the match still counts as a fresh start, so CR CR LF completes a line.
    matched_ = c == static_cast<uint8_t>(kEol[0]) ? 1 : 0;
  }
  if (matched_ < 2) return false;
  matched_ = 0;
  // Trim also strips the CR LF itself, so a bare CR LF gives an empty line and Add returns false
  // for it.
  line_ = std::string(Trim(buf_));
  buf_.clear();
  return !line_.empty();
}

void TResponseCollector::Clear() {
  buf_.clear();
  line_.clear();
  matched_ = 0;
}

// Fields go in the struct's order; each class uses one suffix for both SessionParams and
// RemoteCaps (IS or DIS), so a Class 2 set-up command reads AT+FDIS=.
TClass2Table TClass2Table::For(TFaxClass cls) {
  TClass2Table t;
  if (cls == fcClass2_0) {
    t = {"CLASS=2.0", "IS", "LI", "CC", "CO", "IS", "CS", "TI", "CI", "PS", "FHS"};
  } else {
    t = {"CLASS=2", "DIS", "LID", "DCC", "CON", "DIS", "DCS", "TSI", "CSI", "PTS", "FHNG"};
  }
  return t;
}

// 9600 has no case of its own and comes from the default, like any unlisted rate.
char BitRateCode(int32_t bps) {
  switch (bps) {
    case 2400: return '0';
    case 4800: return '1';
    case 7200: return '2';
    case 12000: return '4';
    case 14400: return '5';
    default: return '3';
  }
}

int32_t BitRateOfCode(char code) {
  switch (code) {
    case '0': return 2400;
    case '1': return 4800;
    case '2': return 7200;
    case '4': return 12000;
    case '5': return 14400;
    default: return 9600;
  }
}

// Codes outside 0 to 7 give 0 ms. Example: code 4 is 20 ms at normal and 10 ms at fine resolution.
int ScanTimeMs(int code, bool fine) {
  // T.30 minimum scan-line times (normal, fine) by code.
  static constexpr std::array<std::array<int, 2>, 8> kTimes = {
      {{0, 0}, {5, 5}, {10, 5}, {10, 10}, {20, 10}, {20, 20}, {40, 20}, {40, 40}}};
  if (code < 0 || code > 7) return 0;
  return kTimes[size_t(code)][fine ? 1 : 0];
}

// Only the first character of each of the first eight fields is read; fields 3 and 6 are skipped,
// Frame64 stays false, and missing fields keep the defaults (MH, 9600, no ECM).
TSessionParams ParseSessionParams(std::string_view line) {
  TSessionParams p;
  std::string_view rest = AfterColon(line);
  std::array<std::string_view, 8> fields{};
  for (size_t i = 0; i < fields.size() && !rest.empty(); ++i) {
    const size_t comma = rest.find(',');
    fields[i] = Trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  auto first = [&](size_t i) { return fields[i].empty() ? '\0' : fields[i].front(); };
  p.Fine = first(0) == '1';
  p.BPS = BitRateOfCode(first(1));
  p.Wide = first(2) == '1';
  p.ECM = first(5) == '1' || first(5) == '2';
  p.Coding = first(4) == '1' ? TFaxCoding::MR : first(4) == '3' ? TFaxCoding::MMR : TFaxCoding::MH;
  const char st = first(7);
  p.ScanCode = st >= '0' && st <= '7' ? st - '0' : 0;
  // Example: fine, bit-rate code '5' (14400) and scan code 4 give 10 ms x 14400 / 8000 = 18 bytes
  // per line.
  p.MinBytesPerLine = ScanTimeMs(p.ScanCode, p.Fine) * p.BPS / 8000;
  return p;
}

uint16_t AllowedValues(std::string_view list, size_t field) {
  // Fields are split at commas outside parentheses.
  size_t index = 0, start = 0;
  int depth = 0;
  std::string_view item;
  bool found = false;
  // The loop runs one step past the end with a virtual comma, so the last field closes like the
  // others; only a comma outside parentheses ends a field.
  for (size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (c == '(') ++depth;
    else if (c == ')') depth = std::max(0, depth - 1);
    if (c != ',' || depth > 0) continue;
    if (index++ == field) {
      item = list.substr(start, i - start);
      found = true;
      break;
    }
    start = i + 1;
  }
  if (!found) return 0;
  uint16_t bits = 0;
  // Values and ranges inside: "0", "(0,1)", "(0-3)".
  int from = -1, value = -1;
  bool range = false;
  auto flush = [&] {
    if (value < 0) return;
    const int lo = range && from >= 0 ? from : value;
    // Example: "(0-5)" sets bits 0 to 5 (0x3F); a range with no lower bound such as "-3" sets bit
    // 3 only, values of 16 and up set nothing, and numbers are capped at 255.
    for (int v = std::max(lo, 0); v <= value && v < 16; ++v) bits = uint16_t(bits | (1u << v));
    value = from = -1;
    range = false;
  };
  for (char c : item) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 255) value = 255;
    } else if (c == '-') {
      from = value;
      value = -1;
      range = true;
    } else {
      flush();
    }
  }
  flush();
  return bits;
}

TClass2Coding ChooseClass2Coding(std::string_view capabilities, bool wantEcm) {
  TClass2Coding c;
  const uint16_t df = AllowedValues(capabilities, 4), ec = AllowedValues(capabilities, 5);
  // Error correction counts as offered when field 5 allows any value but 0; the choice is then 2
  // when 2 is allowed, else 1.
  const bool ecm = wantEcm && (ec & ~1u) != 0;
  if (ecm) c.ErrorCorrection = (ec & (1u << 2)) ? '2' : '1';
  // MMR only goes with error correction; without it MR when field 4 allows 1, else the default '0'
  // (MH).
  if (ecm && (df & (1u << 3))) c.DataFormat = '3';
  else if (df & (1u << 1)) c.DataFormat = '1';
  return c;
}

// Example: for the line +FTSI:"ABC 12 " the leading quote turns into a blank, the trailing quote
// and blank are dropped, and trimming leaves ABC 12.
std::string StripID(std::string_view line) {
  std::string id(AfterColon(line));
  if (!id.empty() && id.front() == '"') id.front() = ' ';
  while (!id.empty() && !std::isalnum(static_cast<unsigned char>(id.back()))) id.pop_back();
  std::string out(Trim(id));
  if (out.size() > 20) out.resize(20);
  return out;
}

char CharAfterColon(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon + 1 >= line.size()) return 0;
  // Modems put a blank after the colon now and then.
  size_t i = colon + 1;
  while (i < line.size() && line[i] == ' ') ++i;
  return i < line.size() ? line[i] : 0;
}

int HangupCodeOf(std::string_view line) {
  std::string_view rest = AfterColon(line);
  int code = 0;
  for (char c : rest) {
    // Only the leading digits are read; the check stops before a sixth digit, so the result stays
    // below 100000, and a line with no digits after the colon gives 0.
    if (c < '0' || c > '9' || code > 9999) break;
    code = code * 10 + (c - '0');
  }
  return code;
}

uint8_t ReverseBits(uint8_t b) {
  // Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 goes to 0x10, then 0x40, then
  // 0x80.
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

// The DLE state survives between calls, so a DLE at the end of one read pairs with the first byte
// of the next; Reset drops a pending DLE.
TDleUnstuffer::Result TDleUnstuffer::Feed(uint8_t c, uint8_t& out) {
  constexpr uint8_t kDle = 0x10, kEtx = 0x03;
  if (!afterDle_) {
    if (c == kDle) {
      afterDle_ = true;
      return Result::Nothing;
    }
    out = c;
    return Result::Stored;
  }
  afterDle_ = false;
  if (c == kEtx) return Result::PageEnd;
  out = c;  // DLE DLE stores one DLE; DLE x stores x
  return Result::Stored;
}

void AppendDleStuffed(std::string& out, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<char>(data[i]));
    if (data[i] == 0x10) out.push_back(static_cast<char>(0x10));
  }
}

// A line without a colon is taken whole, for an answer that is the bare list; with a colon only
// the text after it counts.
uint8_t ParseClassList(std::string_view line) {
  const std::string_view list = AfterColon(line).empty() && line.find(':') == std::string_view::npos
                                    ? Trim(line)
                                    : AfterColon(line);
  uint8_t set = 0;
  // Take the list item by item so that "2.0" does not count as "2" (and
  // "2.1" not as either).
  size_t pos = 0;
  // pos <= size lets a trailing empty item be checked; the loop ends once pos passes the end by
  // one. Example: "(0,1,2,2.0)" sets the class 1, 2 and 2.0 bits once the parentheses are
  // stripped.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = Trim(list.substr(pos, comma - pos));
    while (!item.empty() && (item.front() == '(')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ')')) item.remove_suffix(1);
    if (item == "1" || item == "1.0") set |= 1u << fcClass1;
    if (item == "2") set |= 1u << fcClass2;
    if (item == "2.0") set |= 1u << fcClass2_0;
    pos = comma + 1;
  }
  return set;
}

}  // namespace qv
