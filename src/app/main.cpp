// Quovaline: a desktop fax program.  Resolves the data home, makes sure it is
// the only instance working on it, then creates its forms and runs.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProxyStyle>
#include <cstdio>

#include "app/inputqueryform.h"
#include "app/mainscreen.h"
#include "app/preferences/preferences.h"
#include "app/settings/settings.h"
#include "app/viewer/viewfile.h"
#include "faxdoc/pdf/pdfrender.h"
#include "platform/paths.h"
#include "platform/qt/singleinstance.h"
#include "platform/qt/termination.h"

namespace {

// Hints show after the mouse has rested 1200 ms on a control.
class THintPauseStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return 1200;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto home = qv::ResolveDataHome(args);
  std::string error;
  if (!qv::CreateDataHome(home, &error)) {
    std::fprintf(stderr, "quovaline: %s\n", error.c_str());
    return 1;
  }
  qv::SetDataHome(home);

  QApplication app(argc, argv);
  QApplication::setApplicationName("Quovaline");
  QApplication::setApplicationDisplayName("Quovaline");
  QApplication::setApplicationVersion(qv::kProgramVersion);
  QApplication::setStyle(new THintPauseStyle);
  // Documents the user gives the program (PDF among them) are drawn by Poppler.
  qv::InstallPdfRenderer();

  // "--view FILE" opens only a viewer window, beside a running instance if
  // there is one: viewing touches no table.
  if (const QString view = qv::ViewFileArgument(args); !view.isEmpty()) return qv::RunFaxViewerOnly(view);

  // A second start shows the first instance's window and ends before any window of its own.
  qv::SingleInstance instance(QString::fromStdString(home.string()));
  switch (instance.Claim()) {
    case qv::SingleInstance::ClaimResult::kClaimed: break;
    case qv::SingleInstance::ClaimResult::kOtherInstance: return 0;
    case qv::SingleInstance::ClaimResult::kFailed:
      // Without the lock two programs could write the same tables; say why
      // on the terminal and, where there is a screen, in a message box.
      std::fprintf(stderr, "quovaline: %s\n", instance.ErrorText().toLocal8Bit().constData());
      if (QGuiApplication::platformName() != QLatin1String("offscreen") &&
          QGuiApplication::platformName() != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, "Quovaline", instance.ErrorText());
      return 1;
  }

  qv::TMainScreen mainScreen;
  // A data home without a chosen modem port starts with the Preferences wizard.
  mainScreen.OnFirstRun = [&mainScreen] { qv::ShowPreferences(&mainScreen, true); };
  qv::TInputQueryForm inputQuery(&mainScreen);
  // A termination signal closes the program the way Exit does; open dialogs
  // are dismissed first so that their event loops end.
  qv::TTerminationSignals termination;
  QObject::connect(&termination, &qv::TTerminationSignals::Terminate, &mainScreen, [&mainScreen](int) {
    for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
      else break;
      QApplication::processEvents();
    }
    if (mainScreen.close()) QApplication::quit();
  });
  instance.SetShowHandler([&mainScreen] {
    if (mainScreen.isMinimized()) mainScreen.showNormal();
    mainScreen.raise();
    mainScreen.activateWindow();
  });
  mainScreen.show();
  return app.exec();
}
