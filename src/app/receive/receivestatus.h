// The status line of a fax coming in, from the receive component's progress:
// "Receiving fax from: <station>, page <n> (<bytes> bytes)".
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace qv {

// `progressText` is the text of the component's current progress code.  An
// English status text is assumed (the comparisons are on those texts); any
// text that speaks of an abort clears the line.
QString ReceiveStatusText(const std::string& progressText, int32_t currentPage, uint32_t bytesTransferred,
                          const std::string& remoteID);

}  // namespace qv
