// TQvFaxConverter: the converter component.  It keeps the conversion's
// settings as properties, builds a converter state from them for every
// conversion, runs it and raises failures as exceptions carrying the error
// code.  Qt-dependent helpers (QImage bitmaps, the enhanced text renderer,
// event-loop yielding) live in faxconvert_qt.h.
#pragma once

#include "faxdoc/faxraiser.h"
#include "platform/qvexception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "faxdoc/faxconvert.h"
#include "faxdoc/imagereaders.h"
#include "faxdoc/textreader.h"

namespace qv {

// idPdf and idPostScript are documents drawn page by page (docreader.h).
enum class TFaxInputDocumentType : uint8_t {
  idNone, idText, idTextEx, idTiff, idPcx, idDcx, idBmp, idBitmap, idUser, idPdf, idPostScript
};

// The input type a file's first bytes show (PDF, PostScript, TIFF, BMP, DCX,
// PCX), else the one its extension names, else idText.
TFaxInputDocumentType DocumentTypeOfFile(const std::string& name);
enum class TFaxResolution : uint8_t { frNormal, frHigh };
enum class TFaxWidth : uint8_t { fwNormal, fwWide };


// A converter failure while no other raiser is installed: ErrorCode() is
// the negative error number.
using EFaxConvertError = EQvFaxDocException;


class TQvCustomFaxConverter;

using TFaxStatusEvent = std::function<void(TQvCustomFaxConverter& f, bool starting, bool ending, int pagesConverted,
                                           int linesConverted, long bytesConverted, long bytesToConvert,
                                           bool& abort)>;
using TFaxOutputLineEvent =
    std::function<void(TQvCustomFaxConverter& f, uint8_t* data, int len, bool endOfPage, bool morePages)>;
using TFaxOpenFileEvent = std::function<void(TQvCustomFaxConverter& f, const std::string& fName)>;
using TFaxCloseFileEvent = std::function<void(TQvCustomFaxConverter& f)>;
using TFaxReadLineEvent =
    std::function<void(TQvCustomFaxConverter& f, uint8_t* data, int& len, bool& endOfPage, bool& morePages)>;

class TQvCustomFaxConverter {
 public:
  TQvCustomFaxConverter() = default;
  virtual ~TQvCustomFaxConverter() = default;

  TFaxInputDocumentType InputDocumentType() const { return inputType_; }
  void SetInputDocumentType(TFaxInputDocumentType t) { inputType_ = t; }
  TFaxCvtOptions Options() const { return options_; }
  // Setting coYieldOften also sets coYield.
  void SetOptions(TFaxCvtOptions o);
  TFaxResolution Resolution() const { return resolution_; }
  void SetResolution(TFaxResolution r) { resolution_ = r; }
  TFaxWidth Width() const { return width_; }
  void SetWidth(TFaxWidth w) { width_ = w; }
  uint32_t TopMargin() const { return topMargin_; }
  void SetTopMargin(uint32_t v) { topMargin_ = v; }
  uint32_t LeftMargin() const { return leftMargin_; }
  void SetLeftMargin(uint32_t v) { leftMargin_ = v; }
  uint32_t LinesPerPage() const { return linesPerPage_; }
  void SetLinesPerPage(uint32_t v) { linesPerPage_ = v; }
  uint32_t TabStop() const { return tabStop_; }
  void SetTabStop(uint32_t v) { tabStop_ = v; }
  const TFaxFontInfo& EnhFont() const { return enhFont_; }
  void SetEnhFont(const TFaxFontInfo& f) { enhFont_ = f; }
  const std::string& FontFile() const { return fontFile_; }
  void SetFontFile(const std::string& f) { fontFile_ = f; }
  TFaxFont FontType() const { return fontType_; }
  void SetFontType(TFaxFont f) { fontType_ = f; }
  const std::string& DocumentFile() const { return documentFile_; }
  // Also sets OutFileName to the same name with the extension ".APF"
  // (unless the component is being loaded).
  void SetDocumentFile(const std::string& name);
  const std::string& OutFileName() const { return outFileName_; }
  void SetOutFileName(const std::string& name) { outFileName_ = name; }
  const std::string& DefUserExtension() const { return defUserExtension_; }
  void SetDefUserExtension(const std::string& ext) { defUserExtension_ = ext; }
  const std::string& StationID() const { return stationID_; }
  void SetStationID(const std::string& id) { stationID_ = id.substr(0, 20); }
  // While loading stored settings, SetDocumentFile leaves OutFileName alone.
  void SetLoading(bool loading) { loading_ = loading; }

  TFaxStatusEvent OnStatus;
  TFaxOutputLineEvent OnOutputLine;  // kept for callers; no operation fires it
  TFaxOpenFileEvent OnOpenUserFile;
  TFaxCloseFileEvent OnCloseUserFile;
  TFaxReadLineEvent OnReadUserLine;

  // Handles one pending user-interface event between lines (see
  // TConvertYield); none by default.
  TConvertYield Yield;
  // Draws text for idTextEx (the installed factory, textreader.h, when
  // empty); without either idTextEx fails with 1002.
  TTextRendererFactory TextRenderer;

  // Converts DocumentFile into OutFileName with the InputDocumentType reader.
  void ConvertToFile();
  // Converts one bitmap into OutFileName (DocumentFile names it when
  // OutFileName is empty).  1002 without a bitmap.
  void ConvertBitmap(const TFaxBitmap* bitmap);

  // Builds the converter state for the current properties (reader, font,
  // callbacks); 0 or a negative error.
  int BuildState(TFaxConverterState& state, TFaxBitmap* bitmap = nullptr);

 private:
  int Run(TFaxBitmap* bitmap);

  TFaxInputDocumentType inputType_ = TFaxInputDocumentType::idNone;
  TFaxCvtOptions options_ = kDefaultCvtOptions;
  TFaxResolution resolution_ = TFaxResolution::frNormal;
  TFaxWidth width_ = TFaxWidth::fwNormal;
  uint32_t topMargin_ = 0;
  uint32_t leftMargin_ = 50;
  uint32_t linesPerPage_ = 60;
  uint32_t tabStop_ = 4;
  TFaxFontInfo enhFont_;
  std::string fontFile_ = "QVFAX.FNT";
  TFaxFont fontType_ = TFaxFont::ffStandard;
  std::string documentFile_;
  std::string outFileName_;
  std::string defUserExtension_;
  std::string stationID_;
  bool loading_ = false;
};

class TQvFaxConverter : public TQvCustomFaxConverter {};

}  // namespace qv
