// qvfax verb that draws a cover sheet from a cover template: cover.
#pragma once

#include <string>
#include <vector>

namespace qv::tool {

extern const char* const kCoverUsage;
int FaxCover(const std::vector<std::string>& args);

}  // namespace qv::tool
