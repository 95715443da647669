// qvfax: command-line tool for fax files.  Each subcommand is one verb
// ("qvfax VERB ARGS..."); later modules add theirs to the table below.
// Whatever a verb lets escape is caught here and reported as a failure with
// its error code and text, so bad input never ends the program by abort.
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "faxdoc/faxerrors.h"
#include "platform/qvexception.h"

#include "docverbs.h"
#include "convertverb.h"
#include "coververb.h"
#include "faxcall.h"
#include "faxverbs.h"
#include "submitverb.h"

namespace {

struct Verb {
  const char* name;
  const char* usage;
  std::function<int(const std::vector<std::string>&)> run;
};

int Version(const std::vector<std::string>&) {
  std::printf("qvfax 2.9f\n");
  return 0;
}

const std::vector<Verb>& Verbs() {
  static const std::vector<Verb> verbs = {
      {"version", "qvfax version", Version},
      {"info", "qvfax info FILE.APF", qv::tool::FaxInfo},
      {"export", "qvfax export FILE.APF --tiff OUT.tif | --pbm OUT.pbm | --pdf OUT.pdf [--page N]", qv::tool::FaxExport},
      {"import", "qvfax import IN.tif|IN.pbm OUT.APF [--fine]", qv::tool::FaxImport},
      {"join", "qvfax join OUT.APF IN.APF...", qv::tool::FaxJoin},
      {"unpack", "qvfax unpack IN.APF --page N --bmp|--pcx|--dcx OUT [--scale none|double-height|half-width]",
       qv::tool::FaxUnpack},
      {"print",
       "qvfax print IN.APF [--printer NAME | --pdf OUT.pdf] [--pages A-B] [--multipage] [--landscape] [--header] "
       "[--footer] [--header-text T] [--footer-text T] [--log FILE]",
       qv::tool::FaxPrint},
      {"convert", "qvfax convert IN OUT.APF [--type text|textex|tiff|pcx|dcx|bmp|pdf|ps] [--fine] [--wide] [--font small|standard]",
       qv::tool::FaxConvert},
      {"cover", qv::tool::kCoverUsage, qv::tool::FaxCover},
      {"submit", "qvfax submit FILE... [--number N] [--recipient NAME] [--subject TEXT]", qv::tool::FaxSubmit},
      {"send",
       "qvfax send --port DEVICE|COMn --class 2|2.0|1|auto --number NUMBER [--ecm] [--bps N] [--header TEXT] "
       "[--station ID] [--history FILE] FILE.APF...",
       qv::tool::FaxSend},
      {"receive",
       "qvfax receive --port DEVICE|COMn --class 2|2.0|1|auto --dir DIR [--one] [--ring N] [--station ID] "
       "[--history FILE]",
       qv::tool::FaxReceive},
  };
  return verbs;
}

void ListVerbs(FILE* to) {
  std::fprintf(to, "usage:\n");
  for (const Verb& v : Verbs()) std::fprintf(to, "  %s\n", v.usage);
}

int Usage() {
  ListVerbs(stderr);
  return 2;
}

// Runs one verb; an exception that escapes it is a failure of that verb.
int RunVerb(const Verb& v, const std::vector<std::string>& args) {
  const auto fail = [&](int code, const char* text) {
    std::fprintf(stderr, "qvfax: %s: %s (error %d)\n", v.name, text, code < 0 ? -code : code);
    return 1;
  };
  try {
    return v.run(args);
  } catch (const qv::EQvException& e) {
    return fail(e.ErrorCode(), e.what());
  } catch (const std::bad_alloc&) {
    return fail(qv::ecOutOfMemory, qv::FaxDocErrorText(qv::ecOutOfMemory).c_str());
  } catch (const std::exception& e) {
    return fail(qv::ecBadArgument, e.what());
  } catch (...) {
    return fail(qv::ecBadArgument, qv::FaxDocErrorText(qv::ecBadArgument).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "--version") == 0) return Version({});
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
    ListVerbs(stdout);
    return 0;
  }
  for (const Verb& v : Verbs()) {
    if (v.name == std::string(argv[1])) return RunVerb(v, std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "qvfax: unknown command '%s'\n", argv[1]);
  return Usage();
}
