// Hand-over with the print-to-fax tool: it reads QVPD.INI to learn where to
// drop its faxes and which program to start, and leaves an APF file with a
// ".qfd" descriptor of the same base name (fax number, recipient, subject,
// one per line) in SEND/.  The main window imports each pair as an outgoing row.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv {

inline constexpr const char* kPrinterDriverIni = "QVPD.INI";

// Writes section "Location" with "QVOutPath" (the SEND folder, with a trailing
// slash) and "QVExecutable" (this program) into `iniPath`; other contents stay.
// Failures are silent: false is returned, nothing else happens.
bool WritePrinterDriverHandOver(const std::filesystem::path& iniPath, const std::filesystem::path& sendFolder,
                                const std::filesystem::path& executable);

struct FaxDescriptor {
  std::filesystem::path descriptor;  // the ".qfd" file
  std::string faxFile;               // the APF file's bare name
  std::string phone;                 // line 1
  std::string recipient;             // line 2
  std::string subject;               // line 3
};

// Every "*.qfd" (any case) in `sendFolder` whose APF (same base name, ".APF" in
// any case) exists, with its three lines read.  Missing lines are empty;
// a descriptor without its APF is left out (and stays on disk).
std::vector<FaxDescriptor> FindDriverFaxes(const std::filesystem::path& sendFolder);

}  // namespace qv
