// The CUPS backend of the "Quovaline" printer: a print job becomes a fax in
// the outgoing list of the user who printed it.
//
//   quovaline                                   lists the device (quovaline:/)
//   quovaline JOB USER TITLE COPIES OPTIONS [FILE]   one job (FILE or stdin)
//
// CUPS runs it as root.  It opens the job's document, becomes the printing
// user for good, reads that user's QVPD.INI, and writes the APF file and its
// ".qfd" descriptor into the SEND/ folder named there, so both belong to the
// user; a folder that is not the user's own is refused.  The fax number,
// recipient and subject come from the job options fax-number, fax-recipient
// and fax-subject (the job title when there is no subject).  Messages go to
// the job's log through stderr ("ERROR: ..." / "INFO: ...").
#include <cups/backend.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/handover/joboptions.h"
#include "app/handover/printerdriver.h"
#include "app/handover/submit.h"
#include "faxdoc/apffile.h"
#include "faxdoc/faxerrors.h"
#include "faxdoc/pdf/pdfrender.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

// The job ends as cancelled: a user's missing setup or a document that
// cannot be read is no reason to stop the printer for everyone.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "ERROR: Quovaline: %s\n", why.c_str());
  return CUPS_BACKEND_CANCEL;
}

// Becomes `pw` for good: groups, group, user; and makes sure there is no way
// back to root.
bool BecomeUser(const passwd* pw) {
  if (::geteuid() != 0) return ::getuid() == pw->pw_uid;
  if (::initgroups(pw->pw_name, pw->pw_gid) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0)
    return false;
  return pw->pw_uid == 0 || (::setuid(0) != 0 && ::geteuid() == pw->pw_uid);
}

// Copies the job's document into a private file in `folder`.
int CopyDocument(int in, const fs::path& folder, std::string* copy) {
  // An extension of its own: the converter would add one to a name without.
  std::string name = (folder / ".PRNjob-XXXXXX.job").string();
  const int out = ::mkstemps(name.data(), 4);
  if (out < 0) return -errno;
  char buffer[65536];
  int rc = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = -errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && rc == 0;) {
      const ssize_t w = ::write(out, buffer + done, size_t(n - done));
      if (w < 0 && errno != EINTR) rc = -errno;
      if (w > 0) done += w;
    }
    if (rc != 0) break;
  }
  if (::close(out) != 0 && rc == 0) rc = -errno;
  if (rc != 0) ::unlink(name.c_str());
  else *copy = name;
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    std::printf("direct quovaline:/ \"Quovaline Fax\" \"Quovaline (print to fax)\"\n");
    return CUPS_BACKEND_OK;
  }
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return CUPS_BACKEND_FAILED;
  }
  const std::string user = argv[2], title = argv[3], options = argv[5];

  // The document is opened while the backend may still read the spool.
  const int in = argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : ::dup(0);
  if (in < 0) return Refuse("cannot read the job's document: " + std::string(std::strerror(errno)));

  const passwd* pw = ::getpwnam(user.c_str());
  if (!pw) return Refuse("there is no user \"" + user + "\" on this computer");
  const uid_t uid = pw->pw_uid;
  const std::string home = pw->pw_dir ? pw->pw_dir : "";
  if (!BecomeUser(pw)) return Refuse("cannot act as user " + user + " (the backend must run as root: mode 0700)");

  // The user's own configuration folder, as the program finds it by default.
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  const fs::path ini = qv::ConfigFolder() / qv::kPrinterDriverIni;
  const fs::path named = qv::ReadPrinterDriverSendFolder(ini);
  if (named.empty())
    return Refuse("user " + user + " has no Quovaline data home (" + ini.string() +
                  " is missing): start Quovaline once, then print again");
  fs::path send;
  if (const std::string why = qv::CheckSendFolder(named, uid, &send); !why.empty())
    return Refuse(ini.string() + " of user " + user + " is refused: " + why);

  std::string document;
  if (const int rc = CopyDocument(in, send, &document); rc != 0)
    return Refuse("cannot copy the job into " + send.string() + ": " + qv::FaxDocErrorText(rc));
  ::close(in);

  const qv::FaxJobOptions job = qv::ParseFaxJobOptions(options, title);
  qv::InstallPdfRenderer();
  fs::path apf;
  const int rc = qv::WriteDriverFax(
      send, [&](const std::string& path) { return qv::ConvertDocuments({document}, path, nullptr); }, job.phone,
      job.recipient, job.subject, &apf);
  ::unlink(document.c_str());
  if (rc != 0)
    return Refuse("the job could not be made into a fax: " + qv::FaxDocErrorText(rc) + " (error " +
                  std::to_string(-rc) + ")");
  qv::TFaxFileHeader header;
  qv::ReadFaxHeader(apf.string(), header);
  std::fprintf(stderr, "INFO: Quovaline: %u page(s) for %s's outgoing list as %s\n", header.PageCount,
               user.c_str(), apf.filename().c_str());
  return CUPS_BACKEND_OK;
}
