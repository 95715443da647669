// Event-log entry types and subtypes of the serial port log ("QVCOMM.LOG"),
// their printed names, and the text form of traced bytes shared by the trace
// and the log dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// Entry types (names: LogTypeName).
constexpr uint8_t ltNone = 0;
constexpr uint8_t ltDispatch = 1;
constexpr uint8_t ltTrigger = 2;
constexpr uint8_t ltError = 3;
constexpr uint8_t ltThread = 4;
constexpr uint8_t ltTrigAllc = 5;
constexpr uint8_t ltTrigDisp = 6;
constexpr uint8_t ltTrgHdAlc = 7;
constexpr uint8_t ltTrgHdDsp = 8;
constexpr uint8_t ltFax = 11;
constexpr uint8_t ltUser = 19;

// Subtypes 1 to 19 (names: LogSubtypeName).  The fax engine adds 30 + its send
// state and 79 + its receive state.
constexpr uint8_t lsReadCom = 1;
constexpr uint8_t lsWriteCom = 2;
constexpr uint8_t lsLineStatus = 3;
constexpr uint8_t lsModemStatus = 4;
constexpr uint8_t lsAvail = 5;
constexpr uint8_t lsTimer = 6;
constexpr uint8_t lsData = 7;
constexpr uint8_t lsStatus = 8;
constexpr uint8_t lsStart = 9;
constexpr uint8_t lsExit = 10;
constexpr uint8_t lsSleep = 11;
constexpr uint8_t lsWake = 12;
constexpr uint8_t lsAllocData = 13;
constexpr uint8_t lsAllocTimer = 14;
constexpr uint8_t lsAllocStatus = 15;
constexpr uint8_t lsAllocAvail = 16;
constexpr uint8_t lsWindow = 17;
constexpr uint8_t lsProcedure = 18;
constexpr uint8_t lsMethod = 19;

// "" for numbers without a name.
std::string LogTypeName(uint8_t type);
std::string LogSubtypeName(uint8_t subtype);

// Appends bytes as the trace and log files show them: printable bytes as
// themselves, others as "[hh]" (hex) or "[ddd]" (decimal); with hex a blank
// also counts as unprintable.  A line is broken ("\r\n") before a piece that
// would pass column 78; *column tracks the current column.
void AppendTraceBytes(std::string& out, const uint8_t* p, size_t n, bool hex, size_t* column);

}  // namespace qv
