// The default cover templates, drawn in code with the designer's objects.
// Coordinates are design pixels at 96 dots per inch.  Every design stays
// inside 690 × 935 of them: with the 98-pixel margin the renderer adds on
// both axes that fills the half-size preview (816 × 1056) without touching
// its edges, and on a fine fax page (1728 × 2156, where the converter puts
// 50 more white pixels before every line) it leaves about three quarters of
// an inch at either side, half an inch at the top and more at the bottom.
// Text sizes are multiples of 3 points, a whole number of pixels at 96 dots
// per inch, so that the page draws every text at exactly twice its designed
// size (texts placed one after another keep their gaps) and the designer
// file keeps the sizes exactly.
#include "cover/defaulttemplates.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QSaveFile>
#include <string>

#include "cover/coverobjects.h"
#include "cover/coverpanel.h"
#include "cover/coverrender.h"
#include "cover/templatefiles.h"
#include "platform/paths.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr int kPageWidth = 690;   // usable design width
constexpr int kPageHeight = 935;  // usable design height

enum TStyle { kPlain = 0, kBold = 1, kItalic = 2 };

TGFont ArialFont(int size, int style) {
  TGFont f;
  f.Size = size;
  f.Bold = (style & kBold) != 0;
  f.Italic = (style & kItalic) != 0;
  return f;
}

// Places objects on a surface the way its drawing tools do.
class TDesign {
 public:
  explicit TDesign(TFaxCoverPanel& surface) : s_(surface) {}

  // Width of a text as the designer measures it.
  static int TextWidth(const QString& text, int size, int style = kPlain) {
    return QFontMetrics(ArialFont(size, style).ToQFont()).horizontalAdvance(text);
  }

  TFaxCoverLabel* Text(int x, int y, const QString& caption, int size, int style = kPlain) {
    auto* o = Place(new TFaxCoverLabel(&s_), {x, y, 1, 1});
    o->SetFont(ArialFont(size, style));
    o->SetCaption(caption);
    o->FitText();
    return o;
  }

  // A text whose right end is at `right`.
  TFaxCoverLabel* TextRight(int right, int y, const QString& caption, int size, int style = kPlain) {
    return Text(right - TextWidth(caption, size, style), y, caption, size, style);
  }

  // A field given room up to `width`, so that the designer shows how far a
  // value may run.
  TFaxCoverField* Field(int x, int y, int width, TCoverFieldType type, int size, int style = kPlain) {
    auto* o = Place(new TFaxCoverField(&s_), {x, y, width, 15});
    o->SetFont(ArialFont(size, style));
    o->SetCoverFieldType(type);  // caption "[Recipient]" and so on, fitted
    return o;
  }

  TFaxCoverLine* HLine(int x, int y, int width, int pen) {
    auto* o = Place(new TFaxCoverLine(&s_), {x, y, width, 15});
    o->SetLineStyle(stHorizontal);
    o->SetPenWidth(pen);
    return o;
  }

  TFaxCoverLine* VLine(int x, int y, int height, int pen) {
    auto* o = Place(new TFaxCoverLine(&s_), {x, y, 10, height});
    o->SetLineStyle(stVertical);
    o->SetPenWidth(pen);
    return o;
  }

  TFaxCoverShapes* Box(QRect r, int pen, TShapeFillType fill = sftTransparent, TShapeType shape = stRectangle,
                       int roundPerc = 25) {
    auto* o = Place(new TFaxCoverShapes(&s_), r);
    o->SetShape(shape);
    o->SetShapeFilltype(fill);
    o->SetRoundPerc(roundPerc);
    o->SetPenWidth(pen);
    return o;
  }

  TFaxCoverMessage* Message(QRect r, int size) {
    auto* o = Place(new TFaxCoverMessage(&s_), r);
    o->SetFont(ArialFont(size, kPlain));
    return o;
  }

  TFaxCoverImportance* Importance(int x, int y, int size) {
    auto* o = Place(new TFaxCoverImportance(&s_), {x, y, 1, 1});
    o->SetFont(ArialFont(size, kPlain));
    o->FitText();
    return o;
  }

  // A bold label and a field after it on one line; the field starts at
  // `valueX` and may run to `right`.
  void Row(int x, int valueX, int right, int y, const QString& label, TCoverFieldType type, int size) {
    Text(x, y, label, size, kBold);
    Field(valueX, y, right - valueX, type, size);
  }

 private:
  template <class T>
  T* Place(T* o, QRect r) {
    o->Loaded();
    s_.PlaceObject(o, r);
    return o;
  }
  TFaxCoverPanel& s_;
};

// Plain: a large title, the particulars in two columns (the recipient's
// and the date at the left, the sender's at the right), the subject, the
// importance line and the message; a footer asks the recipient to call back
// when pages are missing.
void DrawPlain(TFaxCoverPanel& surface) {
  TDesign d(surface);
  d.Text(0, 0, QStringLiteral("FAX"), 48, kBold);
  d.HLine(0, 84, kPageWidth, 3);
  const int left = 0, right = 360, pitch = 34;
  int y = 104;
  d.Row(left, left + 70, right - 20, y, QStringLiteral("To:"), cfRecipient, 12);
  d.Row(right, right + 76, kPageWidth, y, QStringLiteral("From:"), cfSender, 12);
  y += pitch;
  d.Row(left, left + 70, right - 20, y, QStringLiteral("Fax:"), cfRecipientFax, 12);
  d.Row(right, right + 76, kPageWidth, y, QStringLiteral("Fax:"), cfSenderFax, 12);
  y += pitch;
  d.Row(left, left + 70, right - 20, y, QStringLiteral("Date:"), cfDate, 12);
  d.Row(right, right + 76, kPageWidth, y, QStringLiteral("Phone:"), cfSenderVoice, 12);
  y += pitch + 12;
  d.Row(left, left + 70, kPageWidth, y, QStringLiteral("Re:"), cfRegarding, 12);
  y += pitch + 12;
  d.HLine(0, y, kPageWidth, 1);
  d.Importance(0, y + 11, 12);
  y += 46;
  d.HLine(0, y, kPageWidth, 1);
  d.Message({0, y + 20, kPageWidth, 872 - y - 20}, 12);
  d.HLine(0, 888, kPageWidth, 1);
  auto* note = d.Text(0, 900, QStringLiteral("If any page is missing or hard to read, please call"), 12, kItalic);
  d.Field(note->Left() + note->Width(), 900, 200, cfSenderVoice, 12, kItalic);
}

// Formal: the sender's company block opposite a "FACSIMILE" title, a
// framed table of the fax's particulars, a framed comments area and a
// confidentiality note.
void DrawFormal(TFaxCoverPanel& surface) {
  TDesign d(surface);
  d.Field(0, 0, 440, cfSenderCompany, 18, kBold);
  d.Field(0, 34, 440, cfSender, 12);
  d.Text(0, 56, QStringLiteral("Fax:"), 12, kBold);
  d.Field(60, 56, 380, cfSenderFax, 12);
  d.Text(0, 78, QStringLiteral("Voice:"), 12, kBold);
  d.Field(60, 78, 380, cfSenderVoice, 12);
  d.TextRight(kPageWidth, 0, QStringLiteral("FACSIMILE"), 30, kBold);
  d.TextRight(kPageWidth, 48, QStringLiteral("COVER SHEET"), 12, kBold);
  d.HLine(0, 112, kPageWidth, 4);
  d.HLine(0, 120, kPageWidth, 1);

  // The table: three rows, the first two split in two columns.
  const int top = 144, rowHeight = 40, split = 400, inset = 12, textDrop = 11;
  d.Box({0, top, kPageWidth, rowHeight * 3}, 2);
  d.HLine(0, top + rowHeight, kPageWidth, 1);
  d.HLine(0, top + rowHeight * 2, kPageWidth, 1);
  d.VLine(split, top, rowHeight * 2, 1);
  struct Cell {
    int row, x, valueX, right;
    const char* label;
    TCoverFieldType type;
  };
  const Cell cells[] = {
      {0, inset, 70, split - inset, "To:", cfRecipient},
      {0, split + inset, split + 66, kPageWidth - inset, "Date:", cfDate},
      {1, inset, 70, split - inset, "Fax:", cfRecipientFax},
      {1, split + inset, split + 66, kPageWidth - inset, "Time:", cfTime},
      {2, inset, 70, kPageWidth - inset, "Re:", cfRegarding},
  };
  for (const Cell& c : cells) {
    const int y = top + c.row * rowHeight + textDrop;
    d.Text(c.x, y, QString::fromLatin1(c.label), 12, kBold);
    d.Field(c.valueX, y, c.right - c.valueX, c.type, 12);
  }

  d.Importance(0, 286, 12);
  d.Text(0, 324, QStringLiteral("COMMENTS"), 12, kBold);
  d.Box({0, 348, kPageWidth, 512}, 1);
  d.Message({inset, 360, kPageWidth - 2 * inset, 488}, 12);
  d.Text(0, 878, QStringLiteral("The information in this facsimile is confidential and meant only for the addressee named above."),
         9, kItalic);
  d.Text(0, 896, QStringLiteral("If you received it in error, please tell the sender at once and destroy the pages."), 9,
         kItalic);
}

// Compact: one framed header with the title and every particular, the
// subject across its whole width, so that nearly the whole page is left for
// the message.
void DrawCompact(TFaxCoverPanel& surface) {
  TDesign d(surface);
  const int split = 140, middle = 450, pitch = 31, first = 12, height = first + 4 * pitch + 8;
  d.Box({0, 0, kPageWidth, height}, 2);
  d.VLine(split, 0, height, 2);
  const QString title = QStringLiteral("FAX");
  d.Text((split - TDesign::TextWidth(title, 36, kBold)) / 2, (height - 56) / 2, title, 36, kBold);
  const int labelA = split + 14, valueA = split + 66, labelB = middle, valueB = middle + 66;
  const int right = kPageWidth - 8;
  d.Row(labelA, valueA, middle - 10, first, QStringLiteral("To:"), cfRecipient, 12);
  d.Row(labelB, valueB, right, first, QStringLiteral("From:"), cfSender, 12);
  d.Row(labelA, valueA, middle - 10, first + pitch, QStringLiteral("Fax:"), cfRecipientFax, 12);
  d.Row(labelB, valueB, right, first + pitch, QStringLiteral("Fax:"), cfSenderFax, 12);
  d.Row(labelA, valueA, middle - 10, first + 2 * pitch, QStringLiteral("Date:"), cfDate, 12);
  d.Row(labelB, valueB, right, first + 2 * pitch, QStringLiteral("Phone:"), cfSenderVoice, 12);
  d.Row(labelA, valueA, right, first + 3 * pitch, QStringLiteral("Re:"), cfRegarding, 12);
  d.Importance(0, height + 13, 12);
  d.HLine(0, height + 46, kPageWidth, 1);
  d.Message({0, height + 62, kPageWidth, kPageHeight - height - 62}, 12);
}

}  // namespace

const std::vector<TDefaultCoverTemplate>& DefaultCoverTemplates() {
  static const std::vector<TDefaultCoverTemplate> templates = {
      {"qv0001", "Plain cover sheet", DrawPlain},
      {"formal", "Formal cover sheet with a company block", DrawFormal},
      {"compact", "Compact cover sheet with a large message area", DrawCompact},
  };
  return templates;
}

bool WriteDefaultCoverTemplates(const fs::path& folder, QString* error) {
  for (const TDefaultCoverTemplate& t : DefaultCoverTemplates()) {
    TFaxCoverPanel surface;
    surface.resize(768, 960);
    t.Draw(surface);
    // The files and the order the designer saves a template in: design,
    // render description, preview, description.
    const fs::path fcs = folder / (std::string(t.Name) + ".FCS");
    const fs::path fct = CoverTemplateCompanion(fcs, ".FCT");
    if (!WriteCoverDesign(&surface, fcs, error) || !WriteCoverTemplate(&surface, fct, error) ||
        !CreateCoverPreview(fct, error) || !WriteCoverDescription(fcs, QString::fromLatin1(t.Description), error))
      return false;
  }
  return true;
}

int CopyMissingCoverFiles(const QString& from, const fs::path& to, QString* error) {
  int copied = 0;
  bool failed = false;
  const QStringList names = QDir(from).entryList(QDir::Files, QDir::Name);
  for (const QString& name : names) {
    if (FindFileIgnoringCase(to, name.toStdString())) continue;
    QFile in(QDir(from).filePath(name));
    const fs::path target = to / name.toStdString();
    QSaveFile out(QString::fromStdString(target.string()));
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) && out.write(in.readAll()) == in.size() &&
        out.commit()) {
      ++copied;
      continue;
    }
    if (error && !failed) *error = QStringLiteral("Cannot copy %1 into %2: %3")
                                       .arg(name, QString::fromStdString(to.string()),
                                            out.errorString().isEmpty() ? in.errorString() : out.errorString());
    failed = true;
  }
  return failed ? -1 : copied;
}

}  // namespace qv
