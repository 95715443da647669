// Texts of the error numbers the fax document code returns.  Routines return
// 0 or the negated number (platform/errorcodes.h).
#pragma once

#include <string>

#include "platform/errorcodes.h"

namespace qv {

// The text of a code (positive or negative); "" for 0; the system's text for
// other numbers below 1000, else "Error N".
std::string FaxDocErrorText(int code);

}  // namespace qv
