// The fax details of a print job: CUPS hands its backend the job's options
// as one text ("fax-number=555-0100 fax-recipient='Ann Smith' ..."), written
// by `lp -o NAME=VALUE` or a print dialog.  Values are taken as text for the
// descriptor and never name a file.
#pragma once

#include <string>

namespace qv {

struct FaxJobOptions {
  std::string phone;      // fax-number
  std::string recipient;  // fax-recipient
  std::string subject;    // fax-subject, else the job's title
};

// Reads the options with CUPS's own parser (quotes and backslashes as `lp`
// writes them).  A subject that is missing or empty is the job title.
FaxJobOptions ParseFaxJobOptions(const std::string& options, const std::string& title);

}  // namespace qv
