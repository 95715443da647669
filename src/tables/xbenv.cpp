// Engine options, the program's short date format and the start of the layer.
#include "tables/xbenv.h"

#include <cstdlib>

#include "tables/xbengine.h"
#include "tables/xberrors.h"

namespace qv {

namespace {

// A function-local static, so the text exists before any TXbEnv is built and is shared by all of
// them; ShortDateFormat hands out a reference to it.
std::string& DateFormatText() {
  static std::string text = "mm/dd/yy";
  return text;
}
char& Separator() {
  static char sep = '/';
  return sep;
}
// Only state 1 makes StartTableLayer return early, so after a refusal (99) the next call tries the
// start and the version check again.
int& LayerState() {  // 0 not started, 1 started, 99 refused
  static int state = 0;
  return state;
}

}  // namespace

TXbEnv::TXbEnv() {
  xb_SetDeleted(deleted_);
  xb_SetExact(exact_);
  xb_SetCentury(century_);
  xb_SetDateFormat(dateFormat_);
  xb_SetLockTimeout(lockTimeout_);
  xb_SetMemoBlockSize(memoBlockSize_);
  xb_SetSoftSeek(softSeek_);
}

void TXbEnv::SetDeleted(bool on) {
  deleted_ = on;
  xb_SetDeleted(on);
}
void TXbEnv::SetExact(bool on) {
  exact_ = on;
  xb_SetExact(on);
}
void TXbEnv::SetCentury(bool on) {
  century_ = on;
  xb_SetCentury(on);
  ApplyDateFormat();
}
void TXbEnv::SetDateFormat(int code) {
  dateFormat_ = code;
  xb_SetDateFormat(code);
  ApplyDateFormat();
}
void TXbEnv::SetLockTimeout(int seconds) {
  lockTimeout_ = seconds;
  xb_SetLockTimeout(seconds);
}
void TXbEnv::SetMemoBlockSize(int size) {
  memoBlockSize_ = size;
  xb_SetMemoBlockSize(size);
}
void TXbEnv::SetSoftSeek(bool on) {
  softSeek_ = on;
  xb_SetSoftSeek(on);
}

// Keeps the program's format in step with the engine's date code and century. For example, code 4
// with Century gives "dd.mm.yyyy" and '.'; codes 2 and 3 keep the '/' chosen above.
void TXbEnv::ApplyDateFormat() {
  const char* format = "mm/dd/yy";
  char sep = '/';
  switch (dateFormat_) {
    case 0:
      break;
    case 1:
      format = century_ ? "yyyy.mm.dd" : "yy.mm.dd";
      sep = '.';
      break;
    case 4:
      format = century_ ? "dd.mm.yyyy" : "dd.mm.yy";
      sep = '.';
      break;
    case 5:
    case 6:
      format = century_ ? "dd-mm-yyyy" : "dd-mm-yy";
      sep = '-';
      break;
    case 2:
    case 3:
      format = century_ ? "dd/mm/yyyy" : "dd/mm/yy";
      break;
    default:
      // An unknown code such as 7 still reaches the engine through xb_SetDateFormat, but the
      // program's text and separator keep their previous values.
      return;  // other codes leave the program's format alone
  }
  // Code 0 leaves the switch with the two-digit default, so the century form is chosen here.
  if (dateFormat_ == 0 && century_) format = "mm/dd/yyyy";
  DateFormatText() = format;
  Separator() = sep;
}

const std::string& ShortDateFormat() { return DateFormatText(); }
char DateSeparator() { return Separator(); }

bool EngineVersionAcceptable(const std::string& version) {
  if (version.size() <= 6) return false;
  const std::string number = version.substr(6);
  // strtod would skip leading blanks and accept a sign, so these are refused before parsing.
  if (number.empty() || number[0] == '-' || number[0] == '+' || number[0] == ' ') return false;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // The whole remainder must parse: "1.5" passes, while "1.5x" or "x" fails.
  return end != number.c_str() && *end == '\0' && value >= 0;
}

int StartTableLayer(std::string* message) {
  if (LayerState() == 1) return 0;
  xb_SetStringType(1);
  xb_ErrorLevel(1);
  xb_SetDefaultPath(".");
  if (!EngineVersionAcceptable(xb_Version())) {
    LayerState() = 99;
    if (message) *message = kEngineVersionMessage;
    return xb::kErrVersion;
  }
  // The answer (the number of work areas) is not used.
  xb_SysProp(65010, 0);
  LayerState() = 1;
  return 0;
}

bool TableLayerStarted() { return LayerState() == 1; }

}  // namespace qv
