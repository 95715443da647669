/*
 * A dialog shows a fixed page of instructions in a read-only text box, with OK, Print and Copy
 * buttons. Print first asks for a printer and then lays the text out page by page through
 * PrintText. Copy puts the whole text on the clipboard. Each of these actions reports its success
 * only by changing the window title.
 */
#include "app/modemtools/quickstart.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace qv {

// The constructor loads this text into Memo. PrintText and CopyToClipboard then read Memo, not
// this function, so they always use the text the dialog shows.
QString TQuickStart::Instructions() {
  return QStringLiteral(
      "QUOVALINE QUICK START\n"
      "\n"
      "1. Set up your modem\n"
      "   Open File > Preferences. Choose the port your fax modem is on (COM1 to\n"
      "   COM6; each is mapped to a device such as /dev/ttyUSB0 or /dev/ttyACM0\n"
      "   in the [Ports] section of QV.INI) and let \"Find Modem Port\" and\n"
      "   \"Check Fax Class\" find the right settings. If the port cannot be\n"
      "   opened for lack of permission, add your user to the group that owns\n"
      "   the device (usually \"dialout\") and log in again.\n"
      "\n"
      "2. Fax a document from any program\n"
      "   Print it to the \"Quovaline\" printer. The pages appear in the list of\n"
      "   Outgoing Faxes the next time you switch to Quovaline.\n"
      "   Until that printer is installed on your system, print the document\n"
      "   to a PDF file (every Linux program can) and add that file to a fax\n"
      "   from Quovaline.\n"
      "\n"
      "3. Add a cover sheet (optional)\n"
      "   Select the fax in the Outgoing Faxes list and press \"Add Cover\", or\n"
      "   press \"New\" for a fax that is only a cover sheet with a message.\n"
      "\n"
      "4. Send it\n"
      "   Select the fax in the Outgoing Faxes list and press \"Send\". Check the\n"
      "   fax number and press \"Send Fax\". The list shows the result when the\n"
      "   call is over.\n"
      "\n"
      "5. Receive faxes\n"
      "   Press \"Receive\". Quovaline answers calls until you press \"STOP\";\n"
      "   every fax received appears in the list of Incoming Faxes, where\n"
      "   \"View\" shows and prints it. While Quovaline receives, sending is\n"
      "   not possible.\n");
}

TQuickStart::TQuickStart(QWidget* parent) : QDialog(parent) {
  setObjectName("QuickStart");
  setWindowTitle("Quovaline Quick-Start");
  auto* layout = new QVBoxLayout(this);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setPlainText(Instructions());
  // The minimum size keeps the longest instruction lines visible without a horizontal scroll bar
  // at a typical font size.
  Memo->setMinimumSize(560, 420);
  layout->addWidget(Memo);
  auto* buttons = new QHBoxLayout;
  OkButton = new QPushButton("OK", this);
  OkButton->setObjectName("OkButton");
  PrintButton = new QPushButton("Print", this);
  PrintButton->setObjectName("PrintButton");
  CopyButton = new QPushButton("Copy to Clipboard", this);
  CopyButton->setObjectName("CopyButton");
  // The stretch comes before the buttons, which pushes all three to the right edge of the row.
  buttons->addStretch(1);
  for (QPushButton* b : {OkButton, PrintButton, CopyButton}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(PrintButton, &QPushButton::clicked, this, &TQuickStart::PrintButtonClick);
  connect(CopyButton, &QPushButton::clicked, this, &TQuickStart::CopyToClipboard);
}

void TQuickStart::PrintButtonClick() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  // A cancelled print dialog prints nothing and leaves the title unchanged.
  if (dialog.exec() != QDialog::Accepted) return;
  PrintText(printer);
}

void TQuickStart::PrintText(QPrinter& printer) {
  QPainter painter;
  // When the painter cannot start on the printer, nothing is printed and the title is not changed,
  // so the user sees no "Printed!" message.
  if (!painter.begin(&printer)) return;
  QFont font(QStringLiteral("Courier"), 10);
  font.setStyleHint(QFont::Courier);
  painter.setFont(font);
  // The printable area in device pixels: only its height is used, to decide when a line no longer
  // fits on the page.
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const int dpi = printer.resolution();
  // Half the resolution is half an inch. For example, at 600 dpi both margins are 300 device
  // pixels from the edge of the printable area.
  const int left = dpi / 2, top = dpi / 2;
  const QFontMetrics metrics(font, &printer);
  // The line pitch is the height of the bounding box of one capital W, measured with the printer's
  // metrics rather than the screen's.
  const int pitch = metrics.boundingRect(QLatin1Char('W')).height();
  int y = top;
  for (const QString& line : Memo->toPlainText().split('\n')) {
    // A line that would end below the printable area starts a new page at the top margin. An empty
    // last line after the final line break also takes a step.
    if (y + pitch > page.height()) {
      printer.newPage();
      y = top;
    }
    // drawText places text on its baseline, so the ascent is added to put the top of the glyphs at
    // y.
    painter.drawText(left, y + metrics.ascent(), line);
    y += pitch;
  }
  painter.end();
  setWindowTitle("Quovaline Quick-Start Printed!");
}

void TQuickStart::CopyToClipboard() {
  // The selection is used only to copy. The cursor is then moved back to the start so the text is
  // not left shown as selected.
  Memo->selectAll();
  Memo->copy();
  QTextCursor cursor = Memo->textCursor();
  cursor.movePosition(QTextCursor::Start);
  Memo->setTextCursor(cursor);
  setWindowTitle("Quovaline Quick-Start copied to the clipboard!");
}

}  // namespace qv
