// Converter core: the line pump from an input reader through the MH line
// encoder into an APF file, the fax font and the output naming rules.
#include "faxdoc/faxconvert.h"

#include <algorithm>
#include <filesystem>

#include "faxdoc/apffile.h"
#include "faxdoc/faxerrors.h"
#include "platform/outputfile.h"
#include "faxdoc/textreader.h"
#include "platform/paths.h"
#include "faxdoc/faxfont.h"

namespace qv {

std::span<const uint8_t> FindResource(const std::string& type, const std::string& name) {
  if (type == "QVFAXFONT" && name == "FAXFONT") return {kFaxFontResource, sizeof(kFaxFontResource)};
  return {};
}

void TFaxConverterState::SetImageScaling(uint64_t imageWidth) {
  const int64_t w = int64_t(std::min<uint64_t>(imageWidth, 1u << 30));
  const int64_t width = PageWidth;
  Doubling = (Options & coDoubleWidth) && !HighRes && width - int64_t(LeftMargin) >= 2 * w;
  Halving = (Options & coHalfHeight) && !HighRes && !Doubling;
  CenterOffset = 0;
  if ((Options & coCenterImage) && width - w > 15)
    CenterOffset = uint32_t(Doubling ? (width - 2 * w) / 32 : (width - w) / 16);
}

int LoadFaxFont(TFaxConverterState& state, TFaxFont font, bool highRes) {
  return LoadFaxFont(font, highRes, state.Font);
}

std::vector<uint8_t> EncodeLine(const TFaxConverterState& state, std::span<const uint8_t> raster) {
  return EncodeLine(state.Encode(), raster);
}

std::array<uint8_t, 12> EncodeEndOfPage(const TFaxConverterState&) { return EncodeEndOfPage(); }

std::string ConvertOutputName(const std::string& inName, const std::string& outName) {
  namespace fs = std::filesystem;
  // Without a file name on either side there is nothing to name the output
  // after ("" rather than a hidden ".APF").
  if (!outName.empty()) {
    fs::path p(outName);
    if (p.filename().empty()) return "";
    if (!p.has_extension()) p += ".APF";
    return p.string();
  }
  fs::path p(inName);
  if (p.filename().empty()) return "";
  p.replace_extension(".APF");
  return p.string();
}

std::string ConvertInputName(const std::string& inName, const std::string& defaultExtension) {
  std::filesystem::path p(inName);
  if (p.has_extension() || defaultExtension.empty() || inName.empty()) return inName;
  p += "." + defaultExtension;
  // "letter" finds "letter.txt" as well as "letter.TXT".
  const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  if (const auto found = FindFileIgnoringCase(dir, p.filename().string())) p.replace_filename(found->filename());
  return p.string();
}

namespace {

// One conversion from an opened reader into an open writer.
class TLinePump {
 public:
  TLinePump(TFaxConverterState& state, TApfWriter& out) : s_(state), out_(out) {}

  int Run() {
    bool more = true;
    while (more) {
      if (int rc = Page(more); rc < 0) return rc;
    }
    return 0;
  }

 private:
  int Status(bool starting, bool ending) {
    if (s_.Status && s_.Status(s_, starting, ending)) return -ecConvertAbort;
    return 0;
  }

  int Record(std::span<const uint8_t> bytes) {
    if (!out_.InPage()) {
      uint16_t flags = pfLineLengths;
      if (s_.HighRes) flags |= pfHighRes;
      if (s_.PageWidth == 2048) flags |= pfWide;
      if (int rc = out_.BeginPage(flags); rc < 0) return rc;
    }
    return out_.AppendLineRecord(bytes);
  }

  int Page(bool& more) {
    ++s_.PageNumber;
    s_.LineNumber = 0;
    if (s_.TopMargin > 0) {
      // A white line as wide as the page (for 1728 pixels the fixed
      // 00 80 B2 59 01 00), so that readers keep it on wide pages too.
      const std::vector<uint8_t> white = EncodeLine(TEncodeState{s_.PageWidth, 0, false}, {});
      for (uint32_t i = 0; i < s_.TopMargin; ++i)
        if (int rc = Record(white); rc < 0) return rc;
    }
    const size_t clearBytes = std::min<size_t>(s_.PageWidth / 8, kRasterLineSize);
    const bool yieldOften = (s_.Options & coYield) && (s_.Options & coYieldOften) && s_.Yield;
    std::array<uint8_t, kMaxCodedLine> coded;
    bool endOfPage = false;
    more = false;
    for (;;) {
      std::fill(line_.begin(), line_.begin() + clearBytes, 0);
      size_t length = 0;
      ++s_.LineNumber;
      if (int rc = s_.Reader->ReadRasterLine(s_, line_, length, endOfPage, more); rc < 0) return rc;
      if (int rc = Status(false, false); rc < 0) return rc;
      if (endOfPage) break;
      if (!(s_.Halving && s_.LineNumber % 2 == 0)) {
        const size_t n = EncodeLine(s_.Encode(), std::span<const uint8_t>(line_.data(), std::min(length, line_.size())),
                                    std::span<uint8_t, kMaxCodedLine>(coded));
        if (int rc = Record(std::span<const uint8_t>(coded.data(), n)); rc < 0) return rc;
      }
      if (yieldOften && s_.LineNumber % 16 == 0)
        if (int rc = s_.Yield(); rc < 0) return rc;
    }
    const std::array<uint8_t, 12> eop = EncodeEndOfPage();
    if (int rc = Record(eop); rc < 0) return rc;
    if (int rc = out_.EndPage(); rc < 0) return rc;
    if ((s_.Options & coYield) && s_.Yield)
      if (int rc = s_.Yield(); rc < 0) return rc;
    return 0;
  }

 public:
  int Start() { return Status(true, false); }
  int Finish() { return Status(false, true); }

 private:
  TFaxConverterState& s_;
  TApfWriter& out_;
  TRasterLine line_{};
};

}  // namespace

int ConvertFile(TFaxConverterState& state, const std::string& inName, const std::string& outName) {
  if (!state.Reader) return -ecBadArgument;
  if (state.PageWidth != 1728 && state.PageWidth != 2048) return -ecBadArgument;
  const std::string input = ConvertInputName(inName, state.Reader->DefaultExtension());
  const std::string output = ConvertOutputName(input, outName);
  if (output.empty()) return -ecBadArgument;
  // Creating the output would destroy the input before it is read.
  std::error_code ec;
  if (state.Reader->ReadsInputFile() && std::filesystem::equivalent(input, output, ec)) return -ecBadArgument;
  state.PageNumber = 0;
  state.LineNumber = 0;
  state.BytesRead = 0;
  // The pages go to a temporary file that replaces the output only when
  // the conversion succeeded: a failure keeps an existing file of that name.
  TOutputFile file;
  TApfWriter out;
  TLinePump pump(state, out);
  int rc = pump.Start();
  if (rc == 0) rc = file.Create(output);
  if (rc == 0) rc = out.CreateFaxFile(file.Path());
  bool opened = false;
  if (rc == 0) {
    rc = state.Reader->OpenInput(state, input);
    opened = rc == 0;
  }
  if (rc == 0) rc = pump.Run();
  if (rc == 0) rc = pump.Finish();
  if (opened) state.Reader->CloseInput(state);
  if (rc == 0) rc = out.FinishFaxFile(state.StationID);
  if (rc == 0) rc = file.Commit();
  if (rc < 0 && out.IsOpen()) out.Abandon();
  return rc;
}

}  // namespace qv
