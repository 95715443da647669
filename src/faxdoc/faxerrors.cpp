#include "faxdoc/faxerrors.h"

#include <cstring>

namespace qv {

std::string FaxDocErrorText(int code) {
  switch (code < 0 ? -code : code) {
    case 0: return "";
    case ecFileNotFound: return "File not found";
    case ecOutOfMemory: return "Insufficient memory";
    case ecReadPastEOF: return "Attempt to read beyond end of file";
    case ecDeviceWrite: return "Device write error";
    case ecDeviceRead: return "Device read error";
    case ecBadArgument: return "Bad argument passed to function";
    case ecNotAPFFile: return "File is not an APF file";
    case ecUnsupportedGraphics: return "Unsupported graphics file format";
    case ecGotQuitMsg: return "Got quit message";
    case ecConvertAbort: return "User aborted fax conversion";
    case ecFontFileNotFound: return "QVFAX.FNT not found, or resource bad";
    case ecEnhFontTooBig: return "Font selected for enhanced text converter too large";
    case ecCreateBitmap: return "CreateBitmapIndirect API failure";
    case ecDocumentDamaged: return "Document is damaged or cannot be read";
    case ecDocumentEncrypted: return "Document is protected by a password";
    case ecDocumentNoPages: return "Document has no pages";
    case ecNoDocumentRenderer: return "No renderer for this kind of document";
    case ecNoImageLoaded: return "No image loaded into viewer";
    case ecNoImageBlockMarked: return "No block of image marked";
    case ecBmpTooTall: return "BMP size exceeds Windows' maxheight of 32767";
    default: {
      const int e = code < 0 ? -code : code;
      return e < 1000 ? std::string(std::strerror(e)) : "Error " + std::to_string(e);
    }
  }
}

}  // namespace qv
