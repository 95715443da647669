// How the fax document components (converter, unpacker, printer, bitmaps)
// raise a negative error code.  By default they throw EQvFaxDocException
// with the code's text; the fax components install their exception tree
// here, so that one tree serves the program.  Callers catch EQvException,
// the root both derive from.
#pragma once

#include "faxdoc/faxerrors.h"
#include "platform/qvexception.h"

namespace qv {

// What the document components throw while no other raiser is installed.
class EQvFaxDocException : public EQvException {
 public:
  explicit EQvFaxDocException(int code) : EQvException(code, FaxDocErrorText(code)) {}
};

using TFaxErrorRaiser = void (*)(int code);
void SetFaxErrorRaiser(TFaxErrorRaiser raiser);
[[noreturn]] void RaiseFaxDocError(int code);

}  // namespace qv
