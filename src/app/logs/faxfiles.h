// Fax file names and copies for the logs, and the date-and-time text of a log
// row used in captions.  Permanent fax files live in SEND/, temporary working
// copies directly in the data home; names are a prefix ("FAX", "COV", "FWD"),
// a five-digit counter and ".APF".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv {

class TXbTable;

inline constexpr int kMaxFaxNameCounter = 99999;

// The first <folder><Prefix>NNNNN.APF (counter 00000 ... 99999) that does not
// exist.  Empty when all 100 000 names are taken or the folder cannot be
// listed, so that no caller ever writes over an existing fax file.
std::filesystem::path MakeUniqueFaxNameIn(const std::filesystem::path& folder, const std::string& prefix);
// In SEND/ (permanent documents) and in the data home (temporary copies).
std::filesystem::path MakeUniqueFaxName(const std::string& prefix);
std::filesystem::path MakeUniqueTempFaxName(const std::string& prefix);
// The message a command shows when MakeUniqueFaxName came back empty.
inline constexpr const char* kNoFreeFaxName = "No free fax file name is left (all 100000 are in use)";

// Copies Source onto Target in blocks of 2048 bytes, through a temporary file
// renamed into place when the whole file is copied.  False, touching nothing,
// when both name the same file, when Source cannot be read to its end or when
// Target cannot be written; a failed copy leaves no partial Target.
bool CopyFaxFile(const std::filesystem::path& source, const std::filesystem::path& target);

// "<date> at <time>" for the current row of the outgoing log (DATESENT,
// TIMESENT; "not sent" when the date is empty or more than 2000 days ago,
// "???" for a time that does not parse) or of the received log (DATEREC,
// TIMEREC; the raw time text when it does not parse).  Dates in the program's
// short date format, times as "hh:nn".
std::string GetDatetimeAsString(const TXbTable& table, bool outgoing);

// Whether a record of the open `table` other than `exceptRecno` names
// `fileName` (without folder, compared without regard to case) in one of
// `fields`.  Archived rows count; deleted records do not.  True as well when
// the table cannot be read, so that a caller never removes a file it cannot
// prove to be unused.
bool FileNamedByAnotherRow(const TXbTable& table, const std::vector<std::string>& fields,
                           const std::string& fileName, int exceptRecno);

}  // namespace qv
