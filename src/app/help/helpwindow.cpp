#include "app/help/helpwindow.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

// The page is compiled in as a resource of this static library; it must be
// registered by name before first use (outside any namespace).
static void InitHelpResource() { Q_INIT_RESOURCE(help); }

namespace qv {

void ShowHelpTopic(QWidget* parent, int topic) {
  static const bool registered = (InitHelpResource(), true);
  (void)registered;
  // One help window for the whole program, brought forward on each request.
  static QPointer<QDialog> window;
  if (!window) {
    window = new QDialog(parent);
    window->setObjectName("HelpWindow");
    window->setWindowTitle("Quovaline Help");
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(window);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName("HelpBrowser");
    browser->setOpenExternalLinks(true);
    browser->setMinimumSize(560, 480);
    layout->addWidget(browser);
    auto* close = new QPushButton("Close", window);
    QObject::connect(close, &QPushButton::clicked, window, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
  }
  auto* browser = window->findChild<QTextBrowser*>("HelpBrowser");
  browser->setSource(QUrl("qrc:/help/help.html"));
  const QString anchor = QString::number(topic);
  if (browser->toHtml().contains("name=\"" + anchor + "\"")) browser->scrollToAnchor(anchor);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace qv
