// Documents turned into one fax for the outgoing list: what `qvfax submit`
// and the print-to-fax printer do with the files they are given.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Converts `files` in order (the type of each from its content, pages at
// fine resolution; APF files are taken as they are once their pages check
// out) into the one APF file `apf`.  0, or the first failure's
// negative error with the file at fault in *failed.  Programs that take PDF
// install the PDF renderer first (faxdoc/pdf).
int ConvertDocuments(const std::vector<std::string>& files, const std::string& apf, std::string* failed);

}  // namespace qv
