// The help page is shipped inside the program and opens at a topic.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTextBrowser>

#include "../app_fixture.h"
#include "app/help/helpwindow.h"

TEST(HelpWindow, OpensTheShippedPageAtATopic) {
  qvtest::App();
  qv::ShowHelpTopic(nullptr, 1032);
  QTextBrowser* browser = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "HelpWindow" && w->isVisible()) browser = w->findChild<QTextBrowser*>("HelpBrowser");
  ASSERT_NE(browser, nullptr);
  const QString text = browser->toPlainText();
  EXPECT_TRUE(text.contains("Quovaline help"));
  EXPECT_TRUE(text.contains("Modem did not respond to AT command"));
  // The troubleshooting section is scrolled into view, away from the top.
  qvtest::WaitFor([] { return false; }, 100);
  EXPECT_GT(browser->verticalScrollBar()->value(), 0);
  // An unknown topic shows the contents, from the top.
  qv::ShowHelpTopic(nullptr, 4242);
  EXPECT_TRUE(browser->toPlainText().contains("Quovaline help"));
}
