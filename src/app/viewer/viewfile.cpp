// The viewer-only start of the program.
#include "app/viewer/viewfile.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/viewer/faxviewerform.h"
#include "faxdoc/apffile.h"
#include "faxdoc/faxconverter.h"
#include "faxdoc/tiff/interchange.h"

namespace qv {

QString ViewFileArgument(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--view" && i + 1 < args.size()) return QFile::decodeName(args[i + 1].c_str());
    if (args[i].rfind("--view=", 0) == 0) return QFile::decodeName(args[i].substr(7).c_str());
  }
  return QString();
}

int ImportForViewing(const std::string& imageName, const std::string& apfName) {
  std::vector<TFaxPageImage> pages;
  const int rc = ReadImagePages(imageName, pages);
  if (rc == 0) return WriteApfFromImages(apfName, pages, false);
  // Documents and the images only the converter reads, at fine resolution
  // as they would be sent.  Text is left out: any file reads as text.
  const TFaxInputDocumentType type = DocumentTypeOfFile(imageName);
  if (type == TFaxInputDocumentType::idText) return rc;
  TQvFaxConverter converter;
  converter.SetInputDocumentType(type);
  converter.SetResolution(TFaxResolution::frHigh);
  converter.SetDocumentFile(imageName);
  converter.SetOutFileName(apfName);
  try {
    converter.ConvertToFile();
  } catch (const EQvException& e) {
    return e.ErrorCode();
  }
  return 0;
}

int RunFaxViewerOnly(const QString& fileName) {
  TFaxViewer viewer;
  viewer.setAttribute(Qt::WA_QuitOnClose);
  viewer.FaxFileName = fileName;
  viewer.Description = QFileInfo(fileName).fileName();
  viewer.PrintTitle = fileName;
  // Anything that is not an APF file but reads as an image or a document
  // (TIFF, PBM, PDF, PostScript, PCX, DCX, BMP) is shown from a temporary APF
  // copy; anything else goes to the viewer as it is, which says it cannot
  // open it.
  QTemporaryDir scratch;
  const std::string name = QFile::encodeName(fileName).toStdString();
  if (!IsAPFFile(name) && scratch.isValid()) {
    const QString apf = scratch.filePath(QStringLiteral("view.apf"));
    if (ImportForViewing(name, QFile::encodeName(apf).toStdString()) == 0) viewer.FaxFileName = apf;
  }
  viewer.setWindowTitle(QStringLiteral("Fax Viewer - ") + QFileInfo(fileName).fileName());
  viewer.show();
  return QApplication::exec();
}

}  // namespace qv
