// qvfax verbs that run fax calls through the fax components: send, receive.
#pragma once

#include <string>
#include <vector>

namespace qv::tool {

int FaxSend(const std::vector<std::string>& args);
int FaxReceive(const std::vector<std::string>& args);

}  // namespace qv::tool
