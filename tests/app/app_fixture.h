// Shared pieces of the application tests: the one QApplication of the test
// program, fresh folders, and waiting on the event loop.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/grid/tablemodel.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "../common/qtapp.h"

namespace qvtest {

using qv::test::App;
using qv::test::WaitFor;

inline std::filesystem::path FreshDir(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A fresh data home made the program's, with a configuration folder of its
// own; an empty path (and the reason in `error`) when it cannot be made.
inline std::filesystem::path FreshDataHome(const std::string& name, std::string* error) {
  const std::filesystem::path home = FreshDir(name);
  if (!qv::CreateDataHome(home, error)) return {};
  qv::SetDataHome(home);
  ::setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
  return home;
}

// Answers the program's message boxes while it lives, as a person would
// with `answer`, and keeps each one as "caption: text".
class MessageLog : public std::vector<QString> {
 public:
  explicit MessageLog(QMessageBox::StandardButton first = QMessageBox::Yes) : answer(first) {
    qv::SetMessageAnswerer([this](QMessageBox::Icon, const QString& caption, const QString& text) {
      push_back(caption + ": " + text);
      return answer;
    });
  }
  ~MessageLog() { qv::SetMessageAnswerer({}); }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  QMessageBox::StandardButton answer;
};

// Whether the main window is in receive mode with its modem waiting for calls.
// The window shows "Waiting for fax..." once it has started the modem; the
// modem's own report replaces it as soon as its set-up is done, which may
// already happen while the window finishes starting.
template <typename MainScreen>
bool WaitsForCalls(const MainScreen& w) {
  const QString text = w.Status->text();
  return w.InReceiveMode && (text == "Waiting for fax..." || text == "Waiting for incoming call");
}

// Runs `answer` on the first modal dialog of type D while `command` runs
// (polled by a repeating timer, as a person would answer it).
template <typename D>
bool AnswerDialog(const std::function<void()>& command, const std::function<void(D&)>& answer) {
  bool seen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!dialog || seen) return;
    seen = true;
    answer(*dialog);
  });
  watch.start(20);
  command();
  watch.stop();
  return seen;
}

// What a shell command prints on its standard output.
inline std::string RunAndRead(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The text a grid shows in `row` for `field`.
inline QString Cell(qv::TXbTableModel* model, int row, const std::string& field) {
  for (int c = 0; c < model->columnCount(); ++c) {
    if (model->FieldAt(c) == field) return model->data(model->index(row, c)).toString();
  }
  return "<no column>";
}

}  // namespace qvtest
