// Unique fax file names, fax file copies and the date-and-time caption text.
#include "app/logs/faxfiles.h"

#include <cstdio>
#include <fstream>
#include <set>

#include "platform/asciicase.h"
#include "platform/formats.h"
#include "platform/outputfile.h"
#include "platform/paths.h"
#include "tables/xbengine.h"
#include "tables/xbenv.h"
#include "tables/xbtable.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

}  // namespace

fs::path MakeUniqueFaxNameIn(const fs::path& folder, const std::string& prefix) {
  // The folder is read once; names are compared without regard to case, as
  // other parts of the program look files up that way.  A listing that fails
  // gives no name: guessing could hand out the name of an existing fax.
  std::set<std::string> taken;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) taken.insert(AsciiUpper(it->path().filename().string()));
  if (ec) return {};
  for (int counter = 0; counter <= kMaxFaxNameCounter; ++counter) {
    const std::string name = prefix + FormatNumber("%5.5d", counter) + ".APF";
    if (taken.count(AsciiUpper(name))) continue;
    // Made since the listing (another program dropping a fax)?
    std::error_code statusError;
    if (fs::symlink_status(folder / name, statusError).type() != fs::file_type::not_found) continue;
    return folder / name;
  }
  return {};
}

fs::path MakeUniqueFaxName(const std::string& prefix) { return MakeUniqueFaxNameIn(SendFolder(), prefix); }

fs::path MakeUniqueTempFaxName(const std::string& prefix) { return MakeUniqueFaxNameIn(DataHome(), prefix); }

bool CopyFaxFile(const fs::path& source, const fs::path& target) {
  if (source == target) return false;
  std::error_code ec;
  // Two spellings of one file (links, "a/../a"): copying would truncate the source.
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return false;
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  // The copy is made under a temporary name and renamed into place once it is
  // whole, so a failed copy leaves no partial target and an existing target
  // stays as it was.
  TOutputFile partial;
  if (partial.Create(target.string()) != 0) return false;
  {
    std::ofstream out(partial.Path(), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    char block[2048];
    while (in && out) {
      in.read(block, sizeof block);
      if (in.gcount() > 0) out.write(block, in.gcount());
    }
    if (!in.eof() || in.bad() || !out.good()) return false;
    out.close();
    if (out.fail()) return false;
  }
  return partial.Commit() == 0;
}

namespace {

// Days since a fixed origin (proleptic Gregorian calendar).
long DayNumber(const DateTime& d) {
  const int y = d.year - (d.month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int m = d.month;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long>(era) * 146097 + doe;
}

// "hh:mm" as stored; false when it is not a time of day.
bool ParseTime(const std::string& text, DateTime* when) {
  int h = 0, m = 0;
  char colon = 0;
  char rest = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &h, &colon, &m, &rest) != 3 || colon != ':') return false;
  if (h < 0 || h > 23 || m < 0 || m > 59) return false;
  when->hour = h;
  when->minute = m;
  return true;
}

}  // namespace

std::string GetDatetimeAsString(const TXbTable& table, bool outgoing) {
  const auto date = table.AsDate(outgoing ? "DATESENT" : "DATEREC");
  const std::string timeText = table.AsString(outgoing ? "TIMESENT" : "TIMEREC");
  if (outgoing && (!date || DayNumber(LocalNow()) - DayNumber(*date) > 2000)) return "not sent";
  DateTime t;
  std::string time;
  if (ParseTime(timeText, &t)) {
    time = FormatDateTime("hh:nn", t);
  } else {
    time = outgoing ? "???" : timeText;
  }
  const std::string day = date ? FormatDateTime(ShortDateFormat(), *date) : std::string();
  return day + " at " + time;
}

bool FileNamedByAnotherRow(const TXbTable& table, const std::vector<std::string>& fields,
                           const std::string& fileName, int exceptRecno) {
  if (fileName.empty()) return false;
  if (!table.Active()) return true;
  // Every record is visited by number in the table's own work area: the
  // cursor's filter would hide archived rows, and the program holds the
  // logs exclusively, so the file cannot be opened a second time.
  const int previous = xb_Select(table.WorkArea());
  const int position = xb_RecNo();
  const std::string wanted = AsciiUpper(fileName);
  bool named = false;
  for (int recno = 1, count = xb_RecCount(); recno <= count && !named; ++recno) {
    if (recno == exceptRecno || !xb_Go(recno) || xb_Deleted()) continue;
    for (const std::string& f : fields) {
      if (xb_FieldNum(f) > 0 && AsciiUpper(xb_GetTrimString(f)) == wanted) named = true;
    }
  }
  xb_Go(position);
  xb_Select(previous);
  return named;
}

}  // namespace qv
