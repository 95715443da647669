#include "app/receive/receivestatus.h"

namespace qv {

QString ReceiveStatusText(const std::string& progressText, int32_t currentPage, uint32_t bytesTransferred,
                          const std::string& remoteID) {
  QString text = QString::fromLatin1(progressText.c_str()).trimmed();
  if (text.toUpper() == "GOT CLASS 2 FHNG CODE") text = "Hangup successful";
  QString pagePart, bytesPart;
  if (text == "Getting page data") {
    text = "Receiving fax";
    if (bytesTransferred > 0) bytesPart = QString(" (%1 bytes)").arg(bytesTransferred);
    if (currentPage != 0) pagePart = QString(", page %1").arg(currentPage);
  }
  const QString id = QString::fromLatin1(remoteID.c_str()).trimmed();
  if (!remoteID.empty()) text += " from: " + id + pagePart + bytesPart;
  if (text.toUpper().contains("ABORT")) text.clear();
  return text;
}

}  // namespace qv
