// The files of a cover template and of a produced cover sheet:
//   NAME.FCS  the designer's objects (an object stream, see objectfiler.h),
//   NAME.FCT  the render description covers are drawn from,
//   NAME.DES  the one-line description,
//   NAME.bmp  the preview picture,
//   COVnnnnn.FCD  beside a cover sheet COVnnnnn.APF: how it was made.
// Templates live in Covers/ of the data home, cover sheets in SEND/.  Names
// are looked up without regard to case; new files get the spelling below.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <filesystem>
#include <vector>

namespace qv {

class TGBasePanel;
class TGGraphicControl;

// ---- folders and names ----

std::filesystem::path CoverTemplateFolder();  // Covers/
std::filesystem::path CoverSheetFolder();     // SEND/

// The template the cover sheet editor starts with.
inline constexpr const char* kDefaultCoverTemplate = "qv0001.fct";

// The name the designer proposes for a new template in `folder`: the first of
// QV0001.FCS … QV9999.FCS, then QV0000.FCS, that no file takes (in any case);
// empty when all are taken or the folder cannot be listed.
QString NewCoverTemplateName(const std::filesystem::path& folder);

// The names (without folder) of the regular files in `folder` whose
// extension is `ext` (".FCS", ".FCT") in any case, sorted ignoring case.
QStringList CoverTemplateFiles(const std::filesystem::path& folder, const std::string& ext);

// The companion of a template file (any of its four files) with the extension
// `ext` (".FCS", ".FCT", ".DES", ".bmp"): an existing file of that name in
// any case, else the name as spelt here.
std::filesystem::path CoverTemplateCompanion(const std::filesystem::path& templateFile, const std::string& ext);

// Deletes the four files of a template (whatever their case); false when one
// that exists could not be removed.
bool DeleteCoverTemplate(const std::filesystem::path& templateFile);

// The cover data file beside a cover sheet (COVnnnnn.APF → COVnnnnn.FCD).
std::filesystem::path CoverDataFileOf(const std::filesystem::path& coverSheet);

// ---- text ----

// Text files are written as UTF-8; files that are not valid UTF-8 (made by
// older programs) are read as Latin-1.
QString DecodeCoverText(const QByteArray& bytes);
// Lines of a text ended by CR LF (a lone LF is taken as well); the line end
// after the last line does not start another line.
QStringList SplitCoverLines(const QString& text);

// ---- NAME.FCS ----

// Writes and reads the designer's objects through the object stream filer;
// false with a message naming the file on failure.
bool WriteCoverDesign(TGBasePanel* surface, const std::filesystem::path& fcs, QString* error);
bool ReadCoverDesign(TGBasePanel* surface, const std::filesystem::path& fcs, QString* error);

// ---- NAME.FCT ----

enum TCoverRecordKind { ckText, ckSymbol, ckShape, ckLine, ckImportance, ckField, ckMessage };

// One record of a render description.  Positions and sizes are in 1/196 inch.
struct TCoverTemplateRecord {
  qint64 Kind = ckText;
  qint64 Left = 0, Top = 0, Width = 0, Height = 0;
  QString Text;
  QString FontName;
  qint64 FontSize2 = -1;  // points × 2
  bool Bold = false, Italic = false, Underline = false;
  std::array<qint64, 6> P{-1, -1, -1, -1, -1, -1};  // P1 … P6
  bool operator==(const TCoverTemplateRecord&) const = default;
};

// Pixels at `pixelsPerInch` to 1/196 inch, truncated.
qint64 PixelsToCoverUnits(qint64 pixels, int pixelsPerInch);

// The record of one design object; false for an object of no cover kind.
bool CoverRecordOf(const TGGraphicControl* object, int pixelsPerInch, TCoverTemplateRecord* record);

QByteArray CoverTemplateBytes(const std::vector<TCoverTemplateRecord>& records);
std::vector<TCoverTemplateRecord> CoverTemplateRecords(const std::vector<TGGraphicControl*>& objects,
                                                       int pixelsPerInch);

// Reads records until the end of the bytes.  A record that cannot be read
// ends reading: false with a message, the records before it kept.
bool ParseCoverTemplate(const QByteArray& bytes, std::vector<TCoverTemplateRecord>* records, QString* error);

// The designer's objects at zoom 1.0 as a render description.  Designs are
// laid out at 96 logical dots per inch, whatever the screen reports.
inline constexpr int kCoverDesignDpi = 96;
bool WriteCoverTemplate(TGBasePanel* surface, const std::filesystem::path& fct, QString* error,
                        int pixelsPerInch = kCoverDesignDpi);
bool ReadCoverTemplate(const std::filesystem::path& fct, std::vector<TCoverTemplateRecord>* records, QString* error);

// ---- NAME.DES ----

// The description (first line); empty when the file is missing or unreadable.
QString ReadCoverDescription(const std::filesystem::path& templateFile);
bool WriteCoverDescription(const std::filesystem::path& templateFile, const QString& description, QString* error);

// ---- COVnnnnn.FCD ----

struct TCoverData {
  QString TemplateName;  // file name without folder, e.g. qv0001.fct
  // Urgent, For Review, Please Comment, Please Reply, Please Recycle.
  std::array<bool, 5> Flags{};
  QStringList Message;  // one entry per line
  bool operator==(const TCoverData&) const = default;
};

QByteArray CoverDataBytes(const TCoverData& data);
// False with a message for bytes that are no cover data (empty, binary,
// no template name).  A flags line that is not five characters long clears
// all flags.
bool ParseCoverData(const QByteArray& bytes, TCoverData* data, QString* error);
bool WriteCoverData(const std::filesystem::path& fcd, const TCoverData& data, QString* error);
bool ReadCoverData(const std::filesystem::path& fcd, TCoverData* data, QString* error);

}  // namespace qv
