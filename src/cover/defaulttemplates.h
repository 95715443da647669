// The cover templates that come with the program: three designs drawn with
// the cover objects on a design surface and saved in the four template files
// (NAME.FCS, NAME.FCT, NAME.bmp, NAME.DES) as the designer saves them.  The
// build writes them once into its tree and compiles them into the program;
// at start the program copies the ones missing into Covers/.
#pragma once

#include <QString>
#include <filesystem>
#include <vector>

namespace qv {

class TFaxCoverPanel;

struct TDefaultCoverTemplate {
  const char* Name;         // base name of the files NAME.FCS, NAME.FCT, NAME.DES, NAME.bmp
  const char* Description;  // the NAME.DES line
  void (*Draw)(TFaxCoverPanel& surface);
};

// qv0001 (plain, the cover sheet editor's default), formal (a company block
// and a framed table) and compact (a small header over a large message area).
const std::vector<TDefaultCoverTemplate>& DefaultCoverTemplates();

// Draws every default template and writes its four files into `folder`
// (which must exist); false with a message naming the file on failure.
// Needs a QApplication: the designs are made of the designer's objects.
bool WriteDefaultCoverTemplates(const std::filesystem::path& folder, QString* error);

// Copies every file of `from` (a folder, or a resource folder such as
// ":/covers") into `to` unless `to` already holds a file of that name in
// any letter case: a user's own or changed template is never replaced.
// Returns the number of files copied, or -1 with a message when a file
// could not be copied (the others are still tried).
int CopyMissingCoverFiles(const QString& from, const std::filesystem::path& to, QString* error);

}  // namespace qv
