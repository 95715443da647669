// qvfax cover TEMPLATE OUT.APF [values...]: a one-page fine fax drawn from a
// cover template with the values given, by the renderer the program uses.
// A template named without a folder is taken from Covers/ of the data home
// (any letter case, ".fct" optional); the sender's details not given come
// from the [User] section of the data home's QV.INI, the date and time are
// now's unless given.
#include "coververb.h"
#include "verbutil.h"

#include <QFile>
#include <QGuiApplication>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "app/settings/settings.h"
#include "cover/coverrender.h"
#include "cover/templatefiles.h"
#include "faxdoc/apffile.h"
#include "platform/asciicase.h"
#include "platform/paths.h"
#include "platform/qvexception.h"

namespace qv::tool {

const char* const kCoverUsage =
    "qvfax cover TEMPLATE OUT.APF [--recipient NAME] [--fax NUMBER] [--subject TEXT] "
    "[--message TEXT | --message-file FILE] [--sender NAME] [--company NAME] [--sender-fax NUMBER] "
    "[--sender-voice NUMBER] [--date TEXT] [--time TEXT] [--urgent] [--for-review] [--please-comment] "
    "[--please-reply] [--please-recycle] [--home DIR]";

namespace {

namespace fs = std::filesystem;

constexpr qint64 kMaxMessageBytes = 1 << 20;

int Error(const std::string& text) {
  std::fprintf(stderr, "qvfax: %s\n", text.c_str());
  return 1;
}

QString Text(const std::string& s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); }

// The template file a name stands for, or empty with a message.
fs::path FindTemplate(const std::string& name, std::string* why) {
  fs::path p(name);
  const fs::path folder = p.has_parent_path() ? p.parent_path() : CoverTemplateFolder();
  std::string file = p.filename().string();
  if (AsciiLower(p.extension().string()) != ".fct") file += ".fct";
  if (p.filename().empty() || file == ".fct") {
    *why = "'" + name + "' names no cover template";
    return {};
  }
  if (const auto found = FindFileIgnoringCase(folder, file); found && fs::is_regular_file(*found)) return *found;
  *why = "no cover template " + file + " in " + folder.string();
  return {};
}

}  // namespace

int FaxCover(const std::vector<std::string>& args) {
  // Options that take a value, and the importance flags in line order.
  std::map<std::string, std::string> values;
  static const char* const kValueOptions[] = {"--recipient", "--fax",        "--subject",      "--message",
                                              "--message-file", "--sender", "--company",      "--sender-fax",
                                              "--sender-voice", "--date",   "--time",         "--home"};
  static const char* const kFlagOptions[] = {"--urgent", "--for-review", "--please-comment", "--please-reply",
                                             "--please-recycle"};
  std::array<bool, 5> flags{};
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool known = false;
    for (const char* o : kValueOptions) {
      if (a != o) continue;
      if (i + 1 >= args.size()) return UsageError(kCoverUsage);
      values[a] = args[++i];
      known = true;
    }
    for (size_t f = 0; f < flags.size(); ++f)
      if (a == kFlagOptions[f]) flags[f] = known = true;
    if (known) continue;
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "qvfax: cover: unknown option '%s'\n", a.c_str());
      return UsageError(kCoverUsage);
    }
    names.push_back(a);
  }
  if (names.size() != 2 || (values.count("--message") && values.count("--message-file")))
    return UsageError(kCoverUsage);
  const std::string& out = names[1];
  auto value = [&](const char* option, const std::string& otherwise) {
    const auto it = values.find(option);
    return Text(it != values.end() ? it->second : otherwise);
  };

  std::vector<std::string> homeArgs;
  if (values.count("--home")) homeArgs = {"--home", values["--home"]};
  SetDataHome(ResolveDataHome(homeArgs));
  LoadSettings();

  std::string why;
  const fs::path fct = FindTemplate(names[0], &why);
  if (fct.empty()) return Error(why);
  std::vector<TCoverTemplateRecord> records;
  QString error;
  if (!ReadCoverTemplate(fct, &records, &error)) return Error(error.toStdString());

  QStringList message;
  if (values.count("--message")) {
    message = SplitCoverLines(value("--message", {}));
  } else if (values.count("--message-file")) {
    const std::string& name = values["--message-file"];
    QFile f(Text(name));
    if (!f.open(QIODevice::ReadOnly)) return Error("cannot read " + name + ": " + f.errorString().toStdString());
    if (f.size() > kMaxMessageBytes) return Error(name + " is too large for a cover message");
    const QByteArray bytes = f.read(kMaxMessageBytes + 1);
    if (bytes.size() > kMaxMessageBytes) return Error(name + " is too large for a cover message");
    if (bytes.contains('\0')) return Error(name + " is not a text file");
    message = SplitCoverLines(DecodeCoverText(bytes));
  }

  // Fonts and drawing need the GUI library, not a display.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "qvfax";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  const TSettings& s = Settings();
  TCoverValues v;
  v.Date = values.count("--date") ? value("--date", {}) : CoverDateNow();
  v.Time = values.count("--time") ? value("--time", {}) : CoverTimeNow();
  v.Regarding = value("--subject", {});
  v.Recipient = value("--recipient", {});
  v.RecipientFax = value("--fax", {});
  v.Sender = value("--sender", s.Name);
  v.SenderCompany = value("--company", s.Company);
  v.SenderFax = value("--sender-fax", s.Fax);
  v.SenderVoice = value("--sender-voice", s.Voice);
  v.SetFlags(flags);

  fs::path written;
  try {
    written = CreateCoverFax(out, fct, v, message);
  } catch (const EQvException& e) {
    return Fail(out, e.ErrorCode());
  }
  TFaxFileHeader header;
  if (ReadFaxHeader(written.string(), header) != 0) return Error("cannot read back " + written.string());
  std::printf("%u page(s) written to %s\n", header.PageCount, written.c_str());
  return 0;
}

}  // namespace qv::tool
