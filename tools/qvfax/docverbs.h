// qvfax verbs that decode and print fax pages: unpack, print.
#pragma once

#include <string>
#include <vector>

namespace qv::tool {

int FaxUnpack(const std::vector<std::string>& args);
int FaxPrint(const std::vector<std::string>& args);

}  // namespace qv::tool
