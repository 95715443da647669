#include "app/handover/joboptions.h"

#include <cups/cups.h>

namespace qv {

FaxJobOptions ParseFaxJobOptions(const std::string& options, const std::string& title) {
  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(options.c_str(), 0, &parsed);
  const auto value = [&](const char* name) {
    const char* v = cupsGetOption(name, count, parsed);
    return std::string(v ? v : "");
  };
  FaxJobOptions job{value("fax-number"), value("fax-recipient"), value("fax-subject")};
  cupsFreeOptions(count, parsed);
  if (job.subject.empty()) job.subject = title;
  return job;
}

}  // namespace qv
