// Mapping of negative codes to the exception classes.
#include "fax/components/faxexceptions.h"

#include "fax/components/faxstrings.h"
#include "faxdoc/faxraiser.h"

namespace qv {

namespace {

template <typename E>
[[noreturn]] void Throw(int code) {
  throw E(code, ErrorMsg(code));
}

}  // namespace

void RaiseFaxError(int code) {
  const int n = code < 0 ? -code : code;
  if (n == 8) Throw<EOutOfMemory>(code);
  if (n >= 2 && n <= 162) Throw<EInOutError>(code);
  switch (n) {
    case 1002: Throw<EBadArgument>(code);
    case 1003: Throw<EGotQuitMsg>(code);
    case 1004: Throw<EBufferTooBig>(code);
    case 1005: Throw<EPortNotAssigned>(code);
    case 1006: Throw<EInternal>(code);
    case 1009: Throw<ECannotUseWithWinSock>(code);
    case 2001: Throw<EBadId>(code);
    case 2002: Throw<EBaudRate>(code);
    case 2003: Throw<EByteSize>(code);
    case 2004: Throw<EDefault>(code);
    case 2005: Throw<EHardware>(code);
    case 2006: Throw<EMemory>(code);
    case 2007: Throw<ECommNotOpen>(code);
    case 2008: Throw<EAlreadyOpen>(code);
    case 2009: Throw<ENoHandles>(code);
    case 2010: Throw<ENoTimers>(code);
    case 2011: Throw<ENoPortSelected>(code);
    case 2012: Throw<ENotOpenedByTapi>(code);
    case 3001: Throw<ENullApi>(code);
    case 3003: Throw<ERegisterHandlerFailed>(code);
    case 3004: Throw<EPutBlockFail>(code);
    case 3005: Throw<EGetBlockFail>(code);
    case 3006: Throw<EOutputBufferTooSmall>(code);
    case 3007: Throw<EBufferIsEmpty>(code);
    case 3008: Throw<ETracingNotEnabled>(code);
    case 3009: Throw<ELoggingNotEnabled>(code);
    case 3010: Throw<EBaseAddressNotSet>(code);
    case 5002: Throw<ETriggerTooLong>(code);
    case 5003: Throw<EBadTriggerHandle>(code);
    case 6006: Throw<EProtocol>(code);
    case 8001: Throw<EFaxBadFormat>(code);
    case 8002: Throw<EBadGraphicsFormat>(code);
    case 8003: Throw<EConvertAbort>(code);
    case 8004: Throw<EUnpackAbort>(code);
    case 8005: Throw<ECantMakeBitmap>(code);
    // Documents that cannot be drawn are, like images, a format the
    // converter cannot take; the message says why.
    case 8010:
    case 8011:
    case 8012:
    case 8013: Throw<EBadGraphicsFormat>(code);
    case 8060: Throw<EFaxBadMachine>(code);
    case 8061: Throw<EFaxBadModemResult>(code);
    case 8062: Throw<EFaxTrainError>(code);
    case 8063: Throw<EFaxInitError>(code);
    case 8064: Throw<EFaxBusy>(code);
    case 8065: Throw<EFaxVoiceCall>(code);
    case 8066: Throw<EFaxDataCall>(code);
    case 8067: Throw<EFaxNoDialTone>(code);
    case 8068: Throw<EFaxNoCarrier>(code);
    case 8069: Throw<EFaxSessionError>(code);
    case 8070: Throw<EFaxPageError>(code);
    default: break;
  }
  throw EQvException(code, "Fax engine exception");
}

int CheckFaxResult(int code) {
  if (code < 0) RaiseFaxError(code);
  return code;
}

// The converter raises its failures through this same tree once the
// components are part of the program.
const bool kConverterRaisesThroughTree = (SetFaxErrorRaiser(&RaiseFaxError), true);

}  // namespace qv
