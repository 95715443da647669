// Engine-wide table options (`TXbEnv`) and the start of the table layer.
// Setting DateFormat (or Century) also sets the program's short date format
// and date separator, which grids and captions use for dates.
#pragma once

#include <string>

namespace qv {

class TXbEnv {
 public:
  TXbEnv();  // pushes the defaults below into the engine

  bool Deleted() const { return deleted_; }
  void SetDeleted(bool on);  // true: records flagged as deleted are invisible
  bool Exact() const { return exact_; }
  void SetExact(bool on);
  bool Century() const { return century_; }
  void SetCentury(bool on);
  int DateFormat() const { return dateFormat_; }
  void SetDateFormat(int code);  // 0 mm/dd/yy, 1 yy.mm.dd, 2/3 dd/mm/yy, 4 dd.mm.yy, 5/6 dd-mm-yy
  int LockTimeout() const { return lockTimeout_; }
  void SetLockTimeout(int seconds);
  int MemoBlockSize() const { return memoBlockSize_; }
  void SetMemoBlockSize(int size);
  bool SoftSeek() const { return softSeek_; }
  void SetSoftSeek(bool on);

 private:
  void ApplyDateFormat();

  bool deleted_ = false;
  bool exact_ = false;
  bool century_ = false;
  int dateFormat_ = 0;
  int lockTimeout_ = 1;
  int memoBlockSize_ = 64;
  bool softSeek_ = false;
};

// The program's short date format ("mm/dd/yy" until TXbEnv changes it) and
// its date separator.
const std::string& ShortDateFormat();
char DateSeparator();

// The message shown when the engine is too old or reports no version.
inline constexpr const char* kEngineVersionMessage =
    "The table layer requires XBENGINE version 2.40.00 or later.";

// Whether an engine version text is acceptable: not empty, and its part from
// the seventh character on reads as a non-negative number.
bool EngineVersionAcceptable(const std::string& version);

// Starts the table layer once: string type 1, error level 1, default path
// ".", then the version check.  Returns 0, or 99 with the message above in
// *message; until a start succeeds no table opens.
int StartTableLayer(std::string* message);
bool TableLayerStarted();

}  // namespace qv
