// qvfax verbs for APF fax files: info, export, import, join.
#pragma once

#include <string>
#include <vector>

namespace qv::tool {

int FaxInfo(const std::vector<std::string>& args);
int FaxExport(const std::vector<std::string>& args);
int FaxImport(const std::vector<std::string>& args);
int FaxJoin(const std::vector<std::string>& args);

}  // namespace qv::tool
