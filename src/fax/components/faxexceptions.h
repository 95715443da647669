// The exception tree through which the fax components report failures of
// the operations that start things (opening the port, starting a session,
// joining files).  Every class carries the negative code it stands for;
// RaiseFaxError picks the class by code and the message from ErrorMsg.
#pragma once

#include <string>

#include "fax/port/portdefs.h"

namespace qv {

// EQvException (the base, with ErrorCode) lives with the port layer.
#define QV_EXCEPTION(Name, Base)                                                 \
  class Name : public Base {                                                     \
   public:                                                                       \
    Name(int code, const std::string& message) : Base(code, message) {}          \
  };

QV_EXCEPTION(EGeneral, EQvException)
QV_EXCEPTION(EBadArgument, EGeneral)
QV_EXCEPTION(EGotQuitMsg, EGeneral)
QV_EXCEPTION(EBufferTooBig, EGeneral)
QV_EXCEPTION(EPortNotAssigned, EGeneral)
QV_EXCEPTION(EInternal, EGeneral)
QV_EXCEPTION(EModemNotAssigned, EGeneral)
QV_EXCEPTION(EPhonebookNotAssigned, EGeneral)
QV_EXCEPTION(ECannotUseWithWinSock, EGeneral)

QV_EXCEPTION(EOpenComm, EQvException)
QV_EXCEPTION(EBadId, EOpenComm)
QV_EXCEPTION(EBaudRate, EOpenComm)
QV_EXCEPTION(EByteSize, EOpenComm)
QV_EXCEPTION(EDefault, EOpenComm)
QV_EXCEPTION(EHardware, EOpenComm)
QV_EXCEPTION(EMemory, EOpenComm)
QV_EXCEPTION(ECommNotOpen, EOpenComm)
QV_EXCEPTION(EAlreadyOpen, EOpenComm)
QV_EXCEPTION(ENoHandles, EOpenComm)
QV_EXCEPTION(ENoTimers, EOpenComm)
QV_EXCEPTION(ENoPortSelected, EOpenComm)
QV_EXCEPTION(ENotOpenedByTapi, EOpenComm)

QV_EXCEPTION(ESerialIO, EQvException)
QV_EXCEPTION(ENullApi, ESerialIO)
QV_EXCEPTION(ERegisterHandlerFailed, ESerialIO)
QV_EXCEPTION(EPutBlockFail, ESerialIO)
QV_EXCEPTION(EGetBlockFail, ESerialIO)
QV_EXCEPTION(EOutputBufferTooSmall, ESerialIO)
QV_EXCEPTION(EBufferIsEmpty, ESerialIO)
QV_EXCEPTION(ETracingNotEnabled, ESerialIO)
QV_EXCEPTION(ELoggingNotEnabled, ESerialIO)
QV_EXCEPTION(EBaseAddressNotSet, ESerialIO)

QV_EXCEPTION(EModem, EQvException)

QV_EXCEPTION(ETrigger, EQvException)
QV_EXCEPTION(ETriggerTooLong, ETrigger)
QV_EXCEPTION(EBadTriggerHandle, ETrigger)

QV_EXCEPTION(EProtocol, EQvException)
QV_EXCEPTION(EINI, EQvException)

QV_EXCEPTION(EFax, EQvException)
QV_EXCEPTION(EFaxBadFormat, EFax)
QV_EXCEPTION(EBadGraphicsFormat, EFax)
QV_EXCEPTION(EConvertAbort, EFax)
QV_EXCEPTION(EUnpackAbort, EFax)
QV_EXCEPTION(ECantMakeBitmap, EFax)
QV_EXCEPTION(EFaxBadMachine, EFax)
QV_EXCEPTION(EFaxBadModemResult, EFax)
QV_EXCEPTION(EFaxTrainError, EFax)
QV_EXCEPTION(EFaxInitError, EFax)
QV_EXCEPTION(EFaxBusy, EFax)
QV_EXCEPTION(EFaxVoiceCall, EFax)
QV_EXCEPTION(EFaxDataCall, EFax)
QV_EXCEPTION(EFaxNoDialTone, EFax)
QV_EXCEPTION(EFaxNoCarrier, EFax)
QV_EXCEPTION(EFaxSessionError, EFax)
QV_EXCEPTION(EFaxPageError, EFax)

QV_EXCEPTION(ETapi, EQvException)

// The run-time library's input/output and out-of-memory errors (codes -2 to
// -162); they carry the code as the fax exceptions do.
QV_EXCEPTION(EInOutError, EQvException)
QV_EXCEPTION(EOutOfMemory, EQvException)

// The string manager's own failures (codes 1 to 5 of its texts).
QV_EXCEPTION(EStringResourceError, EQvException)

#undef QV_EXCEPTION

// Raises the exception of a negative code: the class by the code, the
// message by ErrorMsg ("Fax engine exception" for codes without a class).
[[noreturn]] void RaiseFaxError(int code);
// Returns a non-negative code unchanged and raises a negative one.
int CheckFaxResult(int code);

}  // namespace qv
