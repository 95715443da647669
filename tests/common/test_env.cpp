// Linked into every test program: the sanitizer options and the environment a
// test expects (no display, where the sources and programs are), set inside
// the program so that a test behaves the same from CTest and from a shell.
#include <cstdlib>

extern "C" const char* __asan_default_options() { return "detect_leaks=1:strict_string_checks=1"; }
extern "C" const char* __lsan_default_options() { return "suppressions=" QV_LSAN_SUPPRESSIONS; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace {

struct TestEnvironment {
  TestEnvironment() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QV_SOURCE_DIR", QV_SOURCE_DIR_PATH, 0);
    ::setenv("QV_BIN_DIR", QV_BIN_DIR_PATH, 0);
    // The programs a test starts (qvfax, quovaline) know nothing of the
    // system libraries' leaks that the suppressions list.
    ::setenv("LSAN_OPTIONS", "suppressions=" QV_LSAN_SUPPRESSIONS ":print_suppressions=0", 0);
  }
};

const TestEnvironment environment;

}  // namespace
