// Modem response handling of the fax session engine: the line collector that
// turns the modem's characters into response lines, the Class 2 / 2.0
// command and response table, and the parsers for the parameter lines the
// modem reports (session parameters, station identifiers, page status).
// Pure functions and small value types, so that tests and the fuzz target
// drive them without a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fax/engine/faxdefs.h"
#include "faxdoc/faxcoding.h"

namespace qv {

// Collects response lines: every character is appended to a 128-character
// line buffer (the oldest dropped when full); CR LF completes a line, which
// is trimmed; empty lines are dropped.
class TResponseCollector {
 public:
  static constexpr size_t kLineMax = 128;

  // Adds one character; true when it completed a non-empty line (Line()).
  bool Add(uint8_t c);
  const std::string& Line() const { return line_; }
  void Clear();

 private:
  std::string buf_;
  std::string line_;
  size_t matched_ = 0;  // how much of CR LF has been seen
};

// The Class 2 / 2.0 command and response table.  Commands are "AT+F" +
// suffix, responses "+F" + suffix; the hang-up report is stored whole.
struct TClass2Table {
  std::string SelectClass, SessionParams, LocalID, Capabilities, ConnectReport, RemoteCaps,
      Negotiated, TransmitID, CalledID, PageStatus, Hangup;

  static TClass2Table For(TFaxClass cls);
  std::string Command(const std::string& suffix) const { return "AT+F" + suffix; }
  static std::string Response(const std::string& suffix) { return "+F" + suffix; }
};

// Session parameters as a modem reports them (+FDCS / +FDIS / +FCS / +FIS).
struct TSessionParams {
  bool Fine = false;
  int32_t BPS = 9600;
  bool Wide = false;
  bool ECM = false;
  int ScanCode = 0;
  int MinBytesPerLine = 0;  // scan time x bit rate / 8000
  // How the page data is coded on the line (Class 2 data format: 0 MH,
  // 1 MR, 3 MMR; 2, uncompressed, is not taken and counts as MH).
  TFaxCoding Coding = TFaxCoding::MH;
  bool Frame64 = false;  // ECM frames of 64 octets
};

// The bit-rate character of a parameter command: 2400 '0' ... 14400 '5',
// any other value '3' (9600).
char BitRateCode(int32_t bps);
// The bit rate a reported code stands for ('0' 2400 ... '5' 14400, else 9600).
int32_t BitRateOfCode(char code);
// Minimum scan-line time in milliseconds by scan-time code (0-7) and resolution.
int ScanTimeMs(int code, bool fine);
// Takes the parameters from a reported line: the text after the colon,
// trimmed, fields separated by commas.
TSessionParams ParseSessionParams(std::string_view line);
// A station identifier from a reported line (text after the colon): blanks
// trimmed, a leading double quote becomes a blank, trailing characters that
// are not letters or digits dropped, trimmed again; at most 20 characters.
std::string StripID(std::string_view line);
// The values a "=?" answer allows for field `field` (0-based) of a
// parameter list such as "(0,1),(0-5),(0-2),(0-2),(0-3),(0-2),(0),(0-7)":
// bit v set when value v (0 to 15) is allowed; 0 when the field is missing.
uint16_t AllowedValues(std::string_view list, size_t field);

// The data format (Class 2 df) and error correction (ec) characters we ask
// a Class 2 / 2.0 modem for, from what its "=?" answer allows: MMR when it
// takes T.6 and error correction is wanted and possible, else MR when it
// takes 2-D, else MH; error correction when wanted and offered.
struct TClass2Coding {
  char DataFormat = '0';
  char ErrorCorrection = '0';
};
TClass2Coding ChooseClass2Coding(std::string_view capabilities, bool wantEcm);

// The character right after the first colon (0 when none).
char CharAfterColon(std::string_view line);
// The number after the colon of a hang-up report (0 when none).
int HangupCodeOf(std::string_view line);
// Whether `line` holds `text` anywhere.
inline bool Holds(std::string_view line, std::string_view text) {
  return !text.empty() && line.find(text) != std::string_view::npos;
}

// Reverses the bit order of a byte (bit 0 becomes bit 7 and so on).
uint8_t ReverseBits(uint8_t b);

// Page data unstuffing on the receive side: DLE DLE stores one DLE, DLE ETX
// ends the page, DLE and any other byte store that byte alone.
class TDleUnstuffer {
 public:
  enum class Result { Stored, Nothing, PageEnd };
  // Feeds one received byte; `out` is the byte to store when Stored.
  Result Feed(uint8_t c, uint8_t& out);
  void Reset() { afterDle_ = false; }

 private:
  bool afterDle_ = false;
};

// Appends `data` to `out` with every DLE doubled.
void AppendDleStuffed(std::string& out, const uint8_t* data, size_t n);

// The classes a "AT+FCLASS=?" answer offers, as the bits 1 << fcClass1,
// 1 << fcClass2, 1 << fcClass2_0.
uint8_t ParseClassList(std::string_view line);

}  // namespace qv
