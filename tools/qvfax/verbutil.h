// Shared by the qvfax verbs: how a failure and a usage error are reported.
#pragma once

#include <cstdio>
#include <string>

#include "faxdoc/unpacker.h"

namespace qv::tool {

// "qvfax: WHAT: TEXT (error N)" on stderr; exit status 1.
inline int Fail(const std::string& what, int code) {
  std::fprintf(stderr, "qvfax: %s: %s (error %d)\n", what.c_str(), FaxDocErrorText(code).c_str(),
               code < 0 ? -code : code);
  return 1;
}

// "usage: ..." on stderr; exit status 2.
inline int UsageError(const char* usage) {
  std::fprintf(stderr, "usage: %s\n", usage);
  return 2;
}

}  // namespace qv::tool
