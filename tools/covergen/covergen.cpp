// covergen OUTDIR: draws the default cover templates and writes their files
// (NAME.FCS, NAME.FCT, NAME.DES, NAME.bmp) into OUTDIR, made when missing.
// Runs without a display.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cover/defaulttemplates.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: covergen OUTDIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "covergen: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  char name[] = "covergen";
  char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);
  QString error;
  if (!qv::WriteDefaultCoverTemplates(out, &error)) {
    std::fprintf(stderr, "covergen: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
