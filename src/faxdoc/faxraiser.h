// How the fax document components raise a negative error code.  By default the
// converter throws EFaxConvertError with its own text; the fax components
// install their exception tree here, so that one tree serves the program.
#pragma once

namespace qv {

using TFaxErrorRaiser = void (*)(int code);
void SetFaxErrorRaiser(TFaxErrorRaiser raiser);
[[noreturn]] void RaiseFaxDocError(int code);

}  // namespace qv
