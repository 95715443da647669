// The program started as a fax viewer (quovaline --view FILE), the way a
// file manager opens fax files: only the viewer window, no main window, no
// tables.  Images and documents are converted into a temporary APF file first.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace qv {

// The file after "--view" (or "--view=FILE"); empty when there is none.
QString ViewFileArgument(const std::vector<std::string>& args);

// Turns a TIFF or PBM file into an APF file `apfName` (fine pages stay
// fine), or a PDF, PostScript, PCX, DCX or BMP file through the converter at
// fine resolution: 0 or the reader's or writer's error.
int ImportForViewing(const std::string& imageName, const std::string& apfName);

// Shows `fileName` in a viewer window and runs until it closes; the
// application object must exist.  The exit code.
int RunFaxViewerOnly(const QString& fileName);

}  // namespace qv
