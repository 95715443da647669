// The "Select Port" dialog lists the COM numbers whose device exists and gives
// back the chosen number; as the port's prompt it decides which port opens.
#include <QApplication>
#include <QLabel>
#include <QListWidget>

#include "app/selectportdialog.h"
#include "../fax/port/portfixture.h"
#include "../common/qtapp.h"

namespace qvtest {
namespace {

using qv::test::App;

TEST_F(PortTest, SelectPortListsExistingPortsAndGivesTheChoice) {
  App();
  qv::TSelectPortDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Select Port");
  QStringList texts;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("The configured serial port is not valid."));
  EXPECT_TRUE(texts.contains("Please choose another port."));
  QListWidget* list = dialog.PortList();
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  // COM1 and COM2 are the pseudo-terminals; COM7 (missing) and COM8 (a plain
  // file) are not offered.  Other numbers depend on this machine's devices.
  EXPECT_TRUE(items.contains("COM1"));
  EXPECT_TRUE(items.contains("COM2"));
  EXPECT_FALSE(items.contains("COM7"));
  EXPECT_FALSE(items.contains("COM8"));
  EXPECT_EQ(list->currentRow(), 0);

  list->setCurrentRow(static_cast<int>(items.indexOf("COM2")));
  EXPECT_EQ(dialog.SelectedPort(), 2);

  // As the prompt of a port without a number.
  auto port = MakePort(0);
  port->SetPortPrompt([&](uint16_t& n) {
    n = dialog.SelectedPort();
    return n != 0;
  });
  port->SetOpen(true);
  EXPECT_EQ(port->ComNumber(), 2);
  port->PutString("chosen");
  EXPECT_EQ(peer2_.Read(6), "chosen");
}

}  // namespace
}  // namespace qvtest
