#include "platform/formats.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/asciicase.h"

namespace qv {

DateTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

namespace {

std::string Two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

size_t RunLength(const std::string& s, size_t at) {
  const char c = AsciiLower(s[at]);
  size_t n = 0;
  while (at + n < s.size() && AsciiLower(s[at + n]) == c) ++n;
  return n;
}

}  // namespace

std::string FormatDateTime(const std::string& pattern, const DateTime& when) {
  std::string out;
  bool afterHour = false;  // m/mm right after h/hh means minutes
  size_t i = 0;
  while (i < pattern.size()) {
    const char raw = pattern[i];
    const char c = AsciiLower(raw);
    if (raw == '"' || raw == '\'') {
      const size_t close = pattern.find(raw, i + 1);
      const size_t end = close == std::string::npos ? pattern.size() : close;
      out += pattern.substr(i + 1, end - i - 1);
      i = end == pattern.size() ? end : end + 1;
      continue;
    }
    const size_t n = RunLength(pattern, i);
    switch (c) {
      case 'd':
        out += n >= 2 ? Two(when.day) : std::to_string(when.day);
        break;
      case 'm':
        if (afterHour) out += n >= 2 ? Two(when.minute) : std::to_string(when.minute);
        else out += n >= 2 ? Two(when.month) : std::to_string(when.month);
        break;
      case 'y':
        out += n >= 3 ? std::to_string(when.year) : Two(((when.year % 100) + 100) % 100);
        break;
      case 'h':
        out += n >= 2 ? Two(when.hour) : std::to_string(when.hour);
        break;
      case 'n':
        out += n >= 2 ? Two(when.minute) : std::to_string(when.minute);
        break;
      case 's':
        out += n >= 2 ? Two(when.second) : std::to_string(when.second);
        break;
      default:
        out.append(n, raw);
        break;
    }
    if (c == 'h') afterHour = true;
    else if (c == 'd' || c == 'm' || c == 'y' || c == 'n' || c == 's') afterHour = false;
    i += n;
  }
  return out;
}

std::string FormatNumber(const std::string& pattern, int64_t value) {
  std::string out;
  bool used = false;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != '%') {
      out += pattern[i++];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // %[flags][width][.precision]d
    size_t j = i + 1;
    std::string flags;
    while (j < pattern.size() && std::string("-+ 0#").find(pattern[j]) != std::string::npos) flags += pattern[j++];
    int width = 0, precision = -1;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 1000)
      width = width * 10 + (pattern[j++] - '0');
    if (j < pattern.size() && pattern[j] == '.') {
      precision = 0;
      ++j;
      while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && precision < 1000)
        precision = precision * 10 + (pattern[j++] - '0');
    }
    const bool isInt = j < pattern.size() && (pattern[j] == 'd' || pattern[j] == 'i' || pattern[j] == 'u');
    if (!isInt || used || width >= 1000 || precision >= 1000) {
      out += pattern.substr(i, (j < pattern.size() ? j + 1 : j) - i);
      i = j < pattern.size() ? j + 1 : j;
      continue;
    }
    std::string conversion = "%";
    conversion += flags;
    if (width > 0) conversion += std::to_string(width);
    if (precision >= 0) {
      conversion += '.';
      conversion += std::to_string(precision);
    }
    conversion += "lld";
    char buf[2100];
    std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<long long>(value));
    out += buf;
    used = true;
    i = j + 1;
  }
  return out;
}

}  // namespace qv
