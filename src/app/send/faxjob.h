// The file an outgoing fax is sent from: one temporary APF file in the data
// home with the cover sheet first (copied as it is) and then the body's pages,
// each re-rendered as a fine page so the engine always sends a uniform
// document.  The row's own files are only read.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace qv {

class TXbTable;

// The width a page of `width` x `height` pixels is rendered at: at least
// 1664 (1600 for the heights of a Letter page at fine resolution), and
// exactly 1664 for a 2296-row page.
uint32_t NormalisedWidth(uint32_t width, uint32_t height);

// Re-renders every page of `source` at fine resolution into `target`.  A
// missing source succeeds without doing anything; a file that is not a
// readable APF file has no pages and fails.  The temporary page files are
// removed whatever happens.
bool NormaliseFaxFile(const std::string& source, const std::string& target);

// The prepared file of the outgoing row the table stands on, or an error:
// "Error opening fax file" or "Error - No fax file to send".
struct TPreparedFax {
  std::string file;
  QString error;
};
TPreparedFax PrepareFaxFile(const TXbTable& row);

// The header line at the top of each page sent, with the engine's tags $I
// (station), $P (page) and $N (pages).
QString BuildHeader(const QString& name, const QString& stationID);

// Bit-rate list positions: 2400 <-> 0 ... 14400 <-> 5; others give 3 and 9600.
int RateToIndex(int rate);
int IndexToRate(int index);

}  // namespace qv
