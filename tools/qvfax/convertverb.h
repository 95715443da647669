// qvfax convert: text and image files into APF fax files through the
// converter component.
#pragma once

#include <string>
#include <vector>

namespace qv::tool {

int FaxConvert(const std::vector<std::string>& args);

}  // namespace qv::tool
