// Date, time and number patterns as the program writes them in its logs, grids,
// header lines and file names.  Date/time letters: d/dd day, m/mm month
// (minutes when it follows h/hh), yy/yyyy year, h/hh hour, n/nn minutes,
// s/ss seconds; anything else is copied.  Text in double or single quotes is
// copied without its quotes.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct DateTime {
  int year = 1980;   // four digits
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int hour = 0;      // 0..23
  int minute = 0;    // 0..59
  int second = 0;    // 0..59
};

// The local time now.
DateTime LocalNow();

std::string FormatDateTime(const std::string& pattern, const DateTime& when);

// printf-style number patterns holding one integer conversion ("%5.5d",
// "FAX%5.5d.APF", "%d"): flags, width and precision as printf has them.
// Any other conversion, or a second one, is copied as text, so a pattern
// taken from a file can never reach printf.
std::string FormatNumber(const std::string& pattern, int64_t value);

}  // namespace qv
