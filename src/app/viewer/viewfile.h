// The program started as a fax viewer (quovaline --view FILE), the way a
// file manager opens fax files: only the viewer window, no main window, no
// tables.  TIFF and PBM files are imported into a temporary APF file first.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace qv {

// The file after "--view" (or "--view=FILE"); empty when there is none.
QString ViewFileArgument(const std::vector<std::string>& args);

// Turns a TIFF or PBM file into an APF file `apfName`: 0 or the reader's
// or writer's error.  Fine pages stay fine.
int ImportForViewing(const std::string& imageName, const std::string& apfName);

// Shows `fileName` in a viewer window and runs until it closes; the
// application object must exist.  The exit code.
int RunFaxViewerOnly(const QString& fileName);

}  // namespace qv
