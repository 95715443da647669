// Hand-over with the print-to-fax tool: it reads QVPD.INI to learn where to
// drop its faxes and which program to start, and leaves an APF file with a
// ".qfd" descriptor of the same base name (fax number, recipient, subject,
// one per line) in SEND/.  The main window imports each pair as an outgoing row.
// A writer makes the APF file first and the descriptor last, under another
// name renamed to NAME.qfd when it is complete, so that a descriptor in the
// folder always stands for a whole pair.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr const char* kPrinterDriverIni = "QVPD.INI";

// Writes section "Location" with "QVOutPath" (the SEND folder, with a trailing
// slash) and "QVExecutable" (this program) into `iniPath`; other contents stay.
// Failures are silent: false is returned, nothing else happens.
bool WritePrinterDriverHandOver(const std::filesystem::path& iniPath, const std::filesystem::path& sendFolder,
                                const std::filesystem::path& executable);

// "QVOutPath" of section "Location" in `iniPath`; empty when the file or
// the key is missing.
std::filesystem::path ReadPrinterDriverSendFolder(const std::filesystem::path& iniPath);

// Whether `folder` may take faxes printed by user `uid`: it must be a folder
// (symbolic links followed) that belongs to that user and that no one else
// may write into.  "" when it may, else what is wrong with it.  *real gets
// the folder with every link resolved: writers use that path, so that a link
// changed afterwards cannot send them elsewhere.
std::string CheckSendFolder(const std::filesystem::path& folder, uid_t uid, std::filesystem::path* real);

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

// One descriptor line: control characters (line ends among them) become
// spaces, surrounding blanks go, and the text is cut at 1024 bytes.
std::string DescriptorLine(std::string_view text);

// A fax handed to the program from outside: `makeApf` writes its pages into
// the APF file it is given (0 or a negative error).  The fax gets the first
// free name PRNnnnnn.APF in `sendFolder` (one that neither an APF file nor a
// descriptor has, in any case), reserved before anything is written; the
// pages go to a temporary file that replaces the reservation when whole,
// then the descriptor is written as NAME.qfd.tmp and renamed to NAME.qfd.
// On any failure nothing of the fax stays in the folder.  0 and the APF
// file's path in *apf, or a negative error.
inline constexpr const char* kDriverFaxPrefix = "PRN";
int WriteDriverFax(const std::filesystem::path& sendFolder, const std::function<int(const std::string& path)>& makeApf,
                   const std::string& phone, const std::string& recipient, const std::string& subject,
                   std::filesystem::path* apf);

}  // namespace qv
