// Quovaline: a desktop fax program.  Resolves the data home, makes sure it is
// the only instance working on it, then opens the main window.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstdio>

#include "app/printerdriver.h"
#include "app/settings.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/singleinstance.h"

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
  QApplication::setApplicationVersion(qv::kProgramVersion);

  // A second start shows the first instance's window and ends before any window of its own.
  qv::SingleInstance instance(QString::fromStdString(home.string()));
  if (!instance.Claim()) return 0;

  qv::LoadSettings();

  QMainWindow window;
  window.setObjectName("MainScreen");
  window.setWindowTitle("Quovaline");
  qv::SetMainForm(&window);
  instance.SetShowHandler([&window] {
    if (window.isMinimized()) window.showNormal();
    window.raise();
    window.activateWindow();
  });
  auto* label = new QLabel(QString("Data home: %1").arg(QString::fromStdString(home.string())), &window);
  label->setMargin(12);
  window.setCentralWidget(label);
  window.resize(800, 500);
  window.show();
  qv::WritePrinterDriverHandOver(qv::ConfigFolder() / qv::kPrinterDriverIni, qv::SendFolder(),
                                 QCoreApplication::applicationFilePath().toStdString());
  const int rc = app.exec();
  qv::SaveSettings();
  return rc;
}
