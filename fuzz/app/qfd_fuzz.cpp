// Fuzz target: a ".qfd" descriptor of the print-to-fax tool, read beside its
// APF file from a send folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/handover/printerdriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path dir = fs::temp_directory_path() / ("qv_fuzz_qfd_" + std::to_string(::getpid()));
  static const bool made = [] {
    fs::create_directories(dir);
    std::ofstream(dir / "FAX00000.APF") << "APF";
    return true;
  }();
  (void)made;
  std::ofstream(dir / "FAX00000.qfd", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  for (const qv::FaxDescriptor& d : qv::FindDriverFaxes(dir)) {
    if (d.phone.size() > 1024 || d.recipient.size() > 1024 || d.subject.size() > 1024) __builtin_trap();
  }
  return 0;
}
