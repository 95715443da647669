// Shared vocabulary of the serial port layer: result codes, the property
// enumerations of the port component, trigger message numbers and kinds, and the
// bit layouts of the modem-status byte and the line-error bits.
#pragma once

#include "platform/errorcodes.h"
#include "platform/qvexception.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qv {

// Results are 0 for success or a negated error number (platform/errorcodes.h).
// A failed system call gives its negated errno instead.
// A short English text for the codes of this layer ("" for others).
std::string PortErrorText(int code);

enum class TDeviceLayer : uint8_t { dlWin16, dlFossil, dlWin32, dlWinsock };
// dlWin32 stands for the system's native serial layer (POSIX termios here);
// the other values exist so that stored settings keep their meaning.

enum class TParity : uint8_t { pNone, pOdd, pEven, pMark, pSpace };
enum class TSWFlowOptions : uint8_t { swfNone, swfReceive, swfTransmit, swfBoth };
enum class TTraceLogState : uint8_t { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause };
enum class TTapiMode : uint8_t { tmNone, tmAuto, tmOn, tmOff };

// HWFlowOptions is a set of these bits.
constexpr uint8_t hwfUseDTR = 0x01;
constexpr uint8_t hwfUseRTS = 0x02;
constexpr uint8_t hwfRequireDSR = 0x04;
constexpr uint8_t hwfRequireCTS = 0x08;

// Trigger messages delivered to handlers.
constexpr uint16_t kTriggerAvail = 0x7E01;
constexpr uint16_t kTriggerData = 0x7E02;
constexpr uint16_t kTriggerTimer = 0x7E03;
constexpr uint16_t kTriggerStatus = 0x7E04;
constexpr uint16_t kTriggerCloseLater = 0x7E0A;

// The avail trigger's fixed handle.
constexpr uint16_t kAvailTriggerHandle = 1;

// Status trigger kinds; a status trigger's handle carries its kind in the low
// three bits.
constexpr uint16_t stNotActive = 0;
constexpr uint16_t stModem = 1;
constexpr uint16_t stLine = 2;
constexpr uint16_t stOutBuffFree = 3;
constexpr uint16_t stOutBuffUsed = 4;
constexpr uint16_t stOutSent = 5;

// Modem-status byte: deltas in bits 0-3, line states in bits 4-7.
constexpr uint8_t msDCTS = 0x01;
constexpr uint8_t msDDSR = 0x02;
constexpr uint8_t msTERI = 0x04;
constexpr uint8_t msDDCD = 0x08;
constexpr uint8_t msCTS = 0x10;
constexpr uint8_t msDSR = 0x20;
constexpr uint8_t msRI = 0x40;
constexpr uint8_t msDCD = 0x80;

// Line-error bits as the dispatcher keeps them.  A line-status trigger is set
// with the mask 1 overrun, 2 parity, 4 framing, 8 break and stores it shifted
// into these positions.
constexpr uint16_t leOverrun = 0x02;
constexpr uint16_t leParity = 0x04;
constexpr uint16_t leFraming = 0x08;
constexpr uint16_t leBreak = 0x10;

// The input ring's fixed size.
constexpr uint32_t kInputRingSize = 8192;

}  // namespace qv
