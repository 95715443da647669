// Fuzz target: a print job's options (and title) through the job option
// parser, written as a fax's descriptor and read back the way the main
// window imports it.  Whatever the options hold, exactly one pair appears,
// under the writer's own name, and each field reads back as written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/handover/joboptions.h"
#include "app/handover/printerdriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path dir = fs::temp_directory_path() / ("qv_fuzz_faxjob_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Options, then the title after the first zero byte.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string options = input.substr(0, zero);
  const std::string title = zero == std::string::npos ? "" : input.substr(zero + 1);
  const qv::FaxJobOptions job = qv::ParseFaxJobOptions(options, title);
  fs::path apf;
  const auto pages = [](const std::string& path) {
    std::ofstream(path, std::ios::binary) << "APF";
    return 0;
  };
  if (qv::WriteDriverFax(dir, pages, job.phone, job.recipient, job.subject, &apf) != 0) __builtin_trap();
  if (apf.filename() != "PRN00000.APF") __builtin_trap();
  const auto found = qv::FindDriverFaxes(dir, 0);
  if (found.size() != 1 || found[0].faxFile != "PRN00000.APF") __builtin_trap();
  if (found[0].phone != qv::DescriptorLine(job.phone) || found[0].recipient != qv::DescriptorLine(job.recipient) ||
      found[0].subject != qv::DescriptorLine(job.subject))
    __builtin_trap();
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  if (entries != 2) __builtin_trap();
  return 0;
}
