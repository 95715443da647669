// The converter component: properties to converter state, one conversion
// per call, errors raised as exceptions.
#include "faxdoc/faxconverter.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "faxdoc/docreader.h"
#include "faxdoc/faxerrors.h"
#include "platform/asciicase.h"

namespace qv {
namespace {

[[noreturn]] void ThrowConvertError(int code) { throw EQvFaxDocException(code); }

TFaxErrorRaiser g_raiser = ThrowConvertError;

}  // namespace

void SetFaxErrorRaiser(TFaxErrorRaiser raiser) { g_raiser = raiser ? raiser : ThrowConvertError; }

void RaiseFaxDocError(int code) {
  g_raiser(code);
  ThrowConvertError(code);  // a raiser that returns still must not let the caller go on
}

TFaxInputDocumentType DocumentTypeOfFile(const std::string& name) {
  using T = TFaxInputDocumentType;
  char head[1024] = {};
  std::ifstream in(name, std::ios::binary);
  in.read(head, sizeof head);
  const size_t n = size_t(in.gcount());
  const std::string_view bytes(head, n);
  const auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
  // PDF readers take the header anywhere in the first kilobyte.
  if (bytes.find("%PDF-") != std::string_view::npos) return T::idPdf;
  // "%!", the same after a ^D, or the binary header of a DOS EPS file.
  if (starts("%!") || starts("\x04%!") || starts("\xC5\xD0\xD3\xC6")) return T::idPostScript;
  if (starts("II*") || starts(std::string_view("MM\0*", 4))) return T::idTiff;
  if (starts("BM")) return T::idBmp;
  if (starts("\xB1\x68\xDE\x3A")) return T::idDcx;  // 987654321, little-endian
  if (n >= 128 && head[0] == 10 && head[2] == 1) return T::idPcx;
  const std::string ext = AsciiLower(std::filesystem::path(name).extension().string());
  if (ext == ".pdf") return T::idPdf;
  if (ext == ".ps" || ext == ".eps") return T::idPostScript;
  if (ext == ".tif" || ext == ".tiff") return T::idTiff;
  if (ext == ".pcx") return T::idPcx;
  if (ext == ".dcx") return T::idDcx;
  if (ext == ".bmp") return T::idBmp;
  return T::idText;
}

void TQvCustomFaxConverter::SetOptions(TFaxCvtOptions o) {
  if (o & coYieldOften) o |= coYield;
  options_ = TFaxCvtOptions(o & (coDoubleWidth | coHalfHeight | coCenterImage | coYield | coYieldOften));
}

void TQvCustomFaxConverter::SetDocumentFile(const std::string& name) {
  documentFile_ = name;
  if (!loading_) outFileName_ = name.empty() ? std::string() : ConvertOutputName(name, "");
}

int TQvCustomFaxConverter::BuildState(TFaxConverterState& state, TFaxBitmap* bitmap) {
  state.Options = options_;
  state.LeftMargin = leftMargin_;
  state.TopMargin = topMargin_;
  state.HighRes = resolution_ == TFaxResolution::frHigh;
  state.PageWidth = width_ == TFaxWidth::fwWide ? 2048 : 1728;
  state.StationID = stationID_;
  state.Yield = Yield;
  state.Status = [this](const TFaxConverterState& s, bool starting, bool ending) {
    bool abort = false;
    if (OnStatus)
      OnStatus(*this, starting, ending, int(s.PageNumber), int(s.LineNumber), long(s.BytesRead),
               long(s.BytesTotal), abort);
    return abort;
  };
  switch (inputType_) {
    case TFaxInputDocumentType::idText:
      state.TabStop = tabStop_;
      state.LinesPerPage = linesPerPage_;
      if (int rc = LoadFaxFont(state, fontType_, state.HighRes); rc < 0) return rc;
      state.Reader = std::make_unique<TFaxTextReader>();
      break;
    case TFaxInputDocumentType::idTextEx: {
      state.TabStop = tabStop_;
      state.LinesPerPage = linesPerPage_;
      std::unique_ptr<TTextLineRenderer> renderer = TextRenderer ? TextRenderer(enhFont_) : MakeTextRenderer(enhFont_);
      if (!renderer) return -ecBadArgument;
      const uint32_t width = state.PageWidth > state.LeftMargin ? state.PageWidth - state.LeftMargin : 1;
      if (int rc = renderer->Prepare(width, state.HighRes); rc < 0) return rc;
      state.Reader = std::make_unique<TFaxTextExReader>(std::move(renderer));
      break;
    }
    case TFaxInputDocumentType::idTiff: state.Reader = std::make_unique<TFaxTiffReader>(); break;
    case TFaxInputDocumentType::idPcx: state.Reader = std::make_unique<TFaxPcxReader>(); break;
    case TFaxInputDocumentType::idDcx: state.Reader = std::make_unique<TFaxDcxReader>(); break;
    case TFaxInputDocumentType::idBmp: state.Reader = std::make_unique<TFaxBitmapReader>(); break;
    case TFaxInputDocumentType::idBitmap:
      if (!bitmap || !bitmap->Valid()) return -ecBadArgument;
      state.Reader = std::make_unique<TFaxBitmapReader>(std::move(*bitmap));
      break;
    case TFaxInputDocumentType::idUser: {
      TFaxUserInput input;
      if (OnOpenUserFile) input.Open = [this](const std::string& name) { OnOpenUserFile(*this, name); };
      if (OnReadUserLine)
        input.ReadLine = [this](uint8_t* data, int& len, bool& eop, bool& more) {
          OnReadUserLine(*this, data, len, eop, more);
        };
      if (OnCloseUserFile) input.Close = [this] { OnCloseUserFile(*this); };
      state.Reader = std::make_unique<TFaxUserReader>(std::move(input), defUserExtension_);
      break;
    }
    case TFaxInputDocumentType::idPdf:
      state.Reader = std::make_unique<TFaxDocumentReader>(MakePdfRenderer(), "PDF");
      break;
    case TFaxInputDocumentType::idPostScript:
      state.Reader = std::make_unique<TFaxDocumentReader>(MakePostScriptRenderer(), "PS");
      break;
    case TFaxInputDocumentType::idNone: return -ecBadArgument;
  }
  return 0;
}

int TQvCustomFaxConverter::Run(TFaxBitmap* bitmap) {
  TFaxConverterState state;
  int rc = BuildState(state, bitmap);
  if (rc == 0) rc = ConvertFile(state, documentFile_, outFileName_);
  return rc;  // the state and its reader go here, before anything is raised
}

void TQvCustomFaxConverter::ConvertToFile() {
  if (int rc = Run(nullptr); rc < 0) RaiseFaxDocError(rc);
}

void TQvCustomFaxConverter::ConvertBitmap(const TFaxBitmap* bitmap) {
  if (!bitmap || !bitmap->Valid()) RaiseFaxDocError(-ecBadArgument);
  const TFaxInputDocumentType saved = inputType_;
  inputType_ = TFaxInputDocumentType::idBitmap;
  TFaxBitmap copy = *bitmap;
  const int rc = Run(&copy);
  inputType_ = saved;
  if (rc < 0) RaiseFaxDocError(rc);
}

}  // namespace qv
