// Hand-over with the print-to-fax tool: it reads QVPD.INI to learn where to
// drop its faxes and which program to start, and leaves an APF file with a
// ".qfd" descriptor of the same base name (fax number, recipient, subject,
// one per line) in SEND/.  The main window imports each pair as an outgoing row.
// A writer makes the APF file first and the descriptor last, under another
// name renamed to NAME.qfd when it is complete, so that a descriptor in the
// folder always stands for a whole pair.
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
// a descriptor without its APF is left out (and stays on disk).  A descriptor
// of fewer than three whole lines changed within the last `settleSeconds`
// may still be being written by a writer that does not rename: it is left for
// a later look.
inline constexpr int kDescriptorSettleSeconds = 2;
std::vector<FaxDescriptor> FindDriverFaxes(const std::filesystem::path& sendFolder,
                                           int settleSeconds = kDescriptorSettleSeconds);

}  // namespace qv
