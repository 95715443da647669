#include <gtest/gtest.h>

#include "platform/formats.h"

using qv::DateTime;
using qv::FormatDateTime;
using qv::FormatNumber;

TEST(Formats, DateAndTimePatterns) {
  const DateTime when{2026, 3, 7, 9, 5, 4};
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"hh:mm", "09:05"},          {"hh:nn", "09:05"},        {"h:m", "9:5"},
      {"mm/dd/yy", "03/07/26"},    {"dd.mm.yyyy", "07.03.2026"}, {"m/d/yyyy", "3/7/2026"},
      {"hh:nn:ss", "09:05:04"},    {"mm/dd/yy hh:mm", "03/07/26 09:05"},
      {"hh dd mm", "09 07 03"},    // m means minutes only when h came last
      {"\"at\" hh:nn", "at 09:05"}, {"yyyy-mm-dd", "2026-03-07"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, when), c.expected) << c.pattern;
  EXPECT_EQ(FormatDateTime("yy", DateTime{2005, 1, 1, 0, 0, 0}), "05");
}

TEST(Formats, NumberPatterns) {
  struct Case {
    const char* pattern;
    int64_t value;
    const char* expected;
  } cases[] = {
      {"%5.5d", 42, "00042"},           {"FAX%5.5d.APF", 7, "FAX00007.APF"},
      {"%d", -3, "-3"},                 {"%5d", 42, "   42"},
      {"%-4d|", 1, "1   |"},            {"100%%", 0, "100%"},
      {"%s and %n", 1, "%s and %n"},    // other conversions stay text
      {"%d-%d", 5, "5-%d"},             // one number per pattern
      {"%99999d", 1, "%99999d"},        // absurd widths stay text
      {"%5.5d", 123456, "123456"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.pattern, c.value), c.expected) << c.pattern;
}
