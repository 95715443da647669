// Cover sheets from templates: a template's render description drawn with
// one fax's values onto a fine-resolution page and converted into a fax file
// in SEND/, and the same drawing at half size with sample values as the
// template's preview picture.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <filesystem>

#include "cover/templatefiles.h"

class QPainter;

namespace qv {

// The values filled into one cover.  The strings are indexed by a field's
// type (TCoverFieldType) in the order declared here.
struct TCoverValues {
  QString Date, Time, Regarding, Recipient, RecipientFax, Sender, SenderCompany, SenderFax, SenderVoice;
  bool Urgent = false, ForReview = false, PleaseComment = false, PleaseReply = false, PleaseRecycle = false;

  // The string of field type `index` (0..8); empty for any other.
  QString Field(qint64 index) const;
  std::array<bool, 5> Flags() const { return {Urgent, ForReview, PleaseComment, PleaseReply, PleaseRecycle}; }
  void SetFlags(const std::array<bool, 5>& f);
};

// Today's date and the time now in the long forms covers show them in.
QString CoverDateNow();
QString CoverTimeNow();

// The values the preview is drawn with: today, now, placeholder texts and
// the Urgent box ticked.
TCoverValues SampleCoverValues();

// Page sizes in pixels: the cover sheet sent (1728 × 2156 at fine
// resolution) and the preview (816 × 1056).
inline constexpr QSize kCoverPageSize{1728, 2156};
inline constexpr QSize kCoverPreviewSize{816, 1056};
// Pixels added to every position on both axes after dividing.
inline constexpr int kCoverMargin = 98;

// A white page for drawing covers on.
QImage NewCoverPage(QSize size);

// Draws the records of `templateFct` on `p` with every 1/196-inch value
// divided by `divisor`.  A missing template draws nothing; a damaged one is
// drawn up to the record that could not be read.
void DrawCoverTemplate(QPainter& p, const std::filesystem::path& templateFct, const TCoverValues& values,
                       int divisor, const QStringList& messageText);
void DrawCoverRecords(QPainter& p, const std::vector<TCoverTemplateRecord>& records, const TCoverValues& values,
                      int divisor, const QStringList& messageText);

// SEND/COVnnnnn.APF for the first nnnnn from 00000 that no file takes (in
// any case); COV99999.APF when all are taken.
std::filesystem::path NewCoverFaxName();

// Converts a page into a fine-resolution fax file (a new cover name when
// `outApf` is empty) and returns the file written (a name without an
// extension gets ".APF").  The bottom-right pixel
// is set black so that the page keeps its full length.  Converter failures
// are raised as its exceptions.
std::filesystem::path ConvertPageToFax(const std::filesystem::path& outApf, QImage page);

// Renders a cover sheet from a template (into `outApf`, or a new cover name
// when it is empty) and returns the file written.
std::filesystem::path CreateCoverFax(const std::filesystem::path& outApf, const std::filesystem::path& templateFct,
                                     const TCoverValues& values, const QStringList& messageText);

// CreateCoverFax plus the cover data file beside the sheet, recording the
// template, the flags and the message so that the cover can be edited again
// (an existing one of any case is replaced).  A data file that cannot be
// written raises EQvException with -ecDeviceWrite.
std::filesystem::path CreateCoverSheet(const std::filesystem::path& outApf, const std::filesystem::path& templateFct,
                                       const TCoverValues& values, const QStringList& messageText);

// The preview page of a template with the sample values.
QImage CoverPreviewPage(const std::filesystem::path& templateFct);
// Writes the preview as a 1-bit bitmap file beside the template (NAME.bmp);
// false with a message when it cannot be written.
bool CreateCoverPreview(const std::filesystem::path& templateFct, QString* error);

}  // namespace qv
