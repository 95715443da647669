// qvfax submit: documents into the outgoing list of the user's Quovaline.
#pragma once

#include <string>
#include <vector>

namespace qv::tool {

int FaxSubmit(const std::vector<std::string>& args);

}  // namespace qv::tool
