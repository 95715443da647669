// Quovaline: a desktop fax program.  Resolves the data home, then opens the
// main window.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstdio>

#include "app/settings.h"
#include "platform/paths.h"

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
  qv::LoadSettings();

  QMainWindow window;
  window.setObjectName("MainForm");
  window.setWindowTitle("Quovaline");
  auto* label = new QLabel(QString("Data home: %1").arg(QString::fromStdString(home.string())), &window);
  label->setMargin(12);
  window.setCentralWidget(label);
  window.resize(800, 500);
  window.show();
  const int rc = app.exec();
  qv::SaveSettings();
  return rc;
}
