// Message tables: building the "STR0" resources from the texts below,
// checking them and looking texts up.
#include "fax/components/faxstrings.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "fax/components/faxexceptions.h"

namespace qv {

namespace {

using Entries = std::vector<std::pair<uint32_t, std::string>>;

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// UTF-8 to UTF-16 code units (the texts here are Latin-1 and ASCII).
std::vector<uint16_t> ToUtf16(const std::string& s) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      out.push_back(uint16_t((c & 0x1F) << 6 | (uint8_t(s[i + 1]) & 0x3F)));
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
      out.push_back(uint16_t((c & 0x0F) << 12 | (uint8_t(s[i + 1]) & 0x3F) << 6 | (uint8_t(s[i + 2]) & 0x3F)));
      i += 3;
    } else {
      out.push_back('?');
      ++i;
    }
  }
  return out;
}

void AppendUtf8(std::string& out, uint16_t u) {
  if (u < 0x80) {
    out.push_back(char(u));
  } else if (u < 0x800) {
    out.push_back(char(0xC0 | u >> 6));
    out.push_back(char(0x80 | (u & 0x3F)));
  } else if (u >= 0xD800 && u < 0xE000) {
    out.push_back('?');  // a lone surrogate half has no text of its own
  } else {
    out.push_back(char(0xE0 | u >> 12));
    out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(char(0x80 | (u & 0x3F)));
  }
}

[[noreturn]] void StrMgrError(int n, const std::string& arg) {
  std::string text = StrMgrStrings().Text(uint32_t(n));
  if (const size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size())
    text.replace(at, 2, arg);
  throw EStringResourceError(n, text);
}

Entries ErrorEntries() {
  Entries e = {
      {0, "OK"},
      {2, "File not found"},
      {3, "Path not found"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {6, "Invalid file handle"},
      {8, "Insufficient memory"},
      {15, "Invalid drive"},
      {18, "No more files"},
      {100, "Attempt to read beyond end of file"},
      {101, "Disk is full"},
      {102, "File/device not assigned"},
      {103, "File/device not open"},
      {104, "File/device not open for input"},
      {105, "File/device not open for output"},
      {150, "Disk is write-protected"},
      {151, "Unknown disk unit"},
      {152, "Drive is not ready"},
      {153, "Unknown command"},
      {154, "Data error"},
      {155, "Bad request structure length"},
      {156, "Seek error"},
      {157, "Unknown media type"},
      {158, "Disk sector not found"},
      {159, "Printer is out of paper"},
      {160, "Device write error"},
      {161, "Device read error"},
      {162, "General failure"},
      {1001, "Bad handle passed to com function"},
      {1002, "Bad argument passed to function"},
      {1003, "Got quit message"},
      {1004, "Terminal buffer greater than 65521"},
      {1005, "ComPort component not assigned"},
      {1006, "Internal error creating window class"},
      {1009, "Component not compatible with WinSock"},
      {2001, "ie_BadId - Specified comport doesn't exist"},
      {2002, "ie_Baudrate - unsupported baud rate"},
      {2003, "ie_Bytesize - invalid byte size"},
      {2004, "ie_Default - error in default parameters"},
      {2005, "ie_Hardware - Specified comport in use"},
      {2006, "ie_Memory - unable to allocate queues"},
      {2007, "ie_NOpen - device not open"},
      {2008, "ie_Open - device already open"},
      {2009, "No more handles, can't open port"},
      {2010, "No timers available"},
      {2011, "The ComNumber property of the TQvComPort has not been set"},
      {2012, "Comport was not opened by Tapi"},
      {3001, "No device layer specified"},
      {3003, "EnableCommNotification failed"},
      {3004, "Failed to put entire block"},
      {3005, "Failed to get entire block"},
      {3006, "Output buffer too small for block"},
      {3007, "Buffer is empty"},
      {3008, "Tracing not enabled"},
      {3009, "Logging not enabled"},
      {3010, "Base address not set"},
      {5001, "No more trigger slots"},
      {5002, "Data trigger too long"},
      {5003, "Bad trigger handle"},
      {6005, "Cancel requested"},
      {6006, "Fatal time out"},
      {6010, "No filename specified in protocol receive"},
      {6011, "File was rejected"},
      {8001, "File is not an APF file"},
      {8002, "Unsupported graphics file format"},
      {8003, "User aborted fax conversion"},
      {8004, "User aborted fax unpack"},
      {8005, "CreateBitmapIndirect API failure"},
      {8010, "Document is damaged or cannot be read"},
      {8011, "Document is protected by a password"},
      {8012, "Document has no pages"},
      {8013, "No renderer for this kind of document"},
      {8050, "No image loaded into viewer"},
      {8051, "No block of image marked"},
      {8060, "Fax incompatible with remote fax"},
      {8061, "Bad response from modem"},
      {8062, "Modems failed to train"},
      {8063, "Error while initializing modem"},
      {8064, "Called fax number was busy"},
      {8065, "Called fax number answered with voice"},
      {8066, "Incoming data call"},
      {8067, "No dial tone"},
      {8068, "Failed to connect to remote fax"},
      {8069, "Fax failed in mid-session"},
      {8070, "Fax failed at page end"},
      {8074, "Remote fax did not answer"},
  };
  // The port log's type and subtype names.
  static const char* const kTypes[] = {"No event", "Dispatch", "Trigger", "Error", "Thread", "TrigAllc",
                                       "TrigDisp", "TrgHdAlc", "TrgHdDsp", "TrDatChg", "Telnet", "Fax",
                                       "XModem", "YModem", "ZModem", "Kermit", "Ascii", "BPlus", "Packet",
                                       "User"};
  static const char* const kSubtypes[] = {"ReadCom", "WriteCom", "Line status", "Modem status", "Avail",
                                          "Timer", "Data", "Status", "Start", "Exit", "Sleep", "Wake",
                                          "Data", "Timer", "Status", "Avail", "Window", "Procedure",
                                          "Method"};
  for (uint32_t i = 0; i < 20; ++i) e.emplace_back(15001 + i, kTypes[i]);
  for (uint32_t i = 0; i < 19; ++i) e.emplace_back(15101 + i, kSubtypes[i]);
  return e;
}

Entries ProgressEntries() {
  return {{1, "Initializing modem for fax processing"},
          {2, "Dialing"},
          {3, "Busy, waiting until redial..."},
          {4, "Sending page data"},
          {5, "Sending EOP"},
          {6, "Error sending page"},
          {7, "Page accepted by remote"},
          {8, "Connecting..."},
          {20, "Waiting for incoming call"},
          {21, "No connect on this call"},
          {22, "Answering incoming call"},
          {23, "Incoming call validated as fax"},
          {24, "Getting page data"},
          {25, "Getting end-of-page signal"},
          {26, "Getting end-of-document status"},
          {27, "Getting hangup command"},
          {28, "Got Class 2 FHNG code"},
          {40, "Getting connection params"},
          {41, "Got called-station ID"},
          {42, "User abort"},
          {43, "Finished"}};
}

Entries StrMgrEntries() {
  return {{1, "String not found: %d"},
          {2, "Cannot lock resource"},
          {3, "String resource not found: %s"},
          {4, "Unable to open string resource: %s"},
          {5, "Invalid string resource"}};
}

const TStringTable& Table(int which) {
  static TStringTable tables[3];
  static std::once_flag once;
  std::call_once(once, [] {
    // The manager's own table goes first: the others report through it.
    tables[2].Load(BuildStringResource(StrMgrEntries()));
    tables[0].Load(BuildStringResource(ErrorEntries()));
    tables[1].Load(BuildStringResource(ProgressEntries()));
  });
  return tables[which];
}

}  // namespace

std::vector<uint8_t> BuildStringResource(Entries entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint8_t> out = {'S', 'T', 'R', '0'};
  Put32(out, uint32_t(entries.size()));
  uint32_t offset = uint32_t(8 + 12 * entries.size());
  std::vector<std::vector<uint16_t>> texts;
  for (const auto& [id, text] : entries) {
    texts.push_back(ToUtf16(text));
    Put32(out, id);
    Put32(out, offset);
    Put32(out, uint32_t(texts.back().size()));
    offset += uint32_t(2 * texts.back().size());
  }
  for (const auto& t : texts)
    for (uint16_t u : t) {
      out.push_back(uint8_t(u));
      out.push_back(uint8_t(u >> 8));
    }
  return out;
}

void TStringTable::Load(std::vector<uint8_t> resource) {
  data_.clear();
  count_ = 0;
  auto invalid = [this] {
    data_.clear();
    count_ = 0;
    StrMgrError(5, "");
  };
  if (resource.size() < 8 || std::memcmp(resource.data(), "STR0", 4) != 0) invalid();
  const uint64_t count = Get32(resource.data() + 4);
  if (8 + 12 * count > resource.size()) invalid();
  uint32_t last = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* rec = resource.data() + 8 + 12 * i;
    const uint32_t id = Get32(rec), offset = Get32(rec + 4), length = Get32(rec + 8);
    if (i > 0 && id <= last) invalid();
    if (uint64_t(offset) + 2 * uint64_t(length) > resource.size()) invalid();
    last = id;
  }
  data_ = std::move(resource);
  count_ = size_t(count);
}

bool TStringTable::Has(uint32_t id) const {
  size_t lo = 0, hi = count_;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const uint32_t at = Get32(data_.data() + 8 + 12 * mid);
    if (at == id) return true;
    if (at < id) lo = mid + 1;
    else hi = mid;
  }
  return false;
}

std::string TStringTable::Text(uint32_t id) const {
  size_t lo = 0, hi = count_;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const uint8_t* rec = data_.data() + 8 + 12 * mid;
    const uint32_t at = Get32(rec);
    if (at == id) {
      const uint8_t* p = data_.data() + Get32(rec + 4);
      std::string out;
      for (uint32_t i = 0, n = Get32(rec + 8); i < n; ++i) AppendUtf8(out, uint16_t(p[2 * i] | p[2 * i + 1] << 8));
      return out;
    }
    if (at < id) lo = mid + 1;
    else hi = mid;
  }
  if (RaiseOnMissing) StrMgrError(1, std::to_string(id));
  return "";
}

const TStringTable& ErrorStrings() { return Table(0); }
const TStringTable& FaxStrings() { return Table(1); }
const TStringTable& StrMgrStrings() { return Table(2); }

std::string ErrorMsg(int code) {
  const uint32_t n = code < 0 ? uint32_t(-int64_t(code)) : uint32_t(code);
  std::string text = ErrorStrings().Has(n) ? ErrorStrings().Text(n) : std::string(std::strerror(int(n)));
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string StatusMsg(int code) {
  if (code < 1 || code > 43) return "";
  std::string text = FaxStrings().Text(uint32_t(code));
  if (text.size() > 80) text.resize(80);
  return text;
}

}  // namespace qv
