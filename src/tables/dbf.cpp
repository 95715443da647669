// dBASE III / FoxPro table files: header parsing with every size checked
// against the file, creation, write-through record updates, pack and locks.
#include "tables/dbf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/asciicase.h"

namespace qv::xb {

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr char kEofByte = 0x1A;
// Record locks live far beyond any real data, one byte per record.
constexpr off_t kLockBase = 0x40000000;

// Header integers are little-endian: bytes 0x61 0x00 read as 97.
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Put16 and Put32 store the low bytes of `v`, least significant first, matching Get16 and Get32.
void Put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Stores the local date as three bytes: years since 1900 modulo 256, month 1..12, day of month.
void PutToday(unsigned char* p) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  p[0] = static_cast<unsigned char>(tm.tm_year % 256);
  p[1] = static_cast<unsigned char>(tm.tm_mon + 1);
  p[2] = static_cast<unsigned char>(tm.tm_mday);
}

// A new field name has 1 to 10 characters, starts with a letter and holds only letters, digits and
// underscores; CheckNewField upper-cases it before this check.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 10) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Nanosecond modification time, so two writes within the same second still differ for
// ChangedOnDisk.
int64_t MtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Header offsets read: 4 record count, 8 header length, 10 record length, 28 flags. `bytes` must
// hold the whole header and `fileSize` must be at least its size.
int ParseDbfHeader(std::string_view bytes, uint64_t fileSize, DbfLayout* layout) {
  if (bytes.size() < kHeaderSize + 1 || fileSize < bytes.size()) return kErrBadHeader;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  DbfLayout out;
  out.version = p[0];
  out.flags = p[28];
  out.headerRecordCount = Get32(p + 4);
  out.headerLength = Get16(p + 8);
  out.recordLength = Get16(p + 10);
  // The header length must cover the 32-byte header plus a terminator and lie within `bytes`, so
  // every descriptor read below stays inside the buffer.
  if (out.headerLength < kHeaderSize + 1 || out.headerLength > bytes.size()) return kErrBadHeader;
  if (out.recordLength < 2) return kErrBadHeader;
  // Field descriptors run until the 0x0D terminator inside the header.
  int used = 1;
  // `used` starts at 1 for the deletion flag, and each field's offset is the sum of the earlier
  // widths. Widths 10 and 5 give offsets 1 and 11 and need a record length of at least 16.
  for (size_t pos = kHeaderSize;; pos += kDescriptorSize) {
    if (pos >= out.headerLength) return kErrBadHeader;
    if (p[pos] == 0x0D) break;
    // A descriptor that would run past the header length is refused rather than read in part.
    if (pos + kDescriptorSize > out.headerLength) return kErrBadHeader;
    const unsigned char* d = p + pos;
    FieldDef f;
    size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    // The name takes at most 11 bytes and ends at the first NUL. Trailing blanks are dropped and
    // it is upper-cased, so later lookups can compare exactly.
    f.name.assign(reinterpret_cast<const char*>(d), n);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.name = AsciiUpper(f.name);
    f.type = AsciiUpper(static_cast<char>(d[11]));
    f.width = d[16];
    f.decimals = d[17];
    if (f.name.empty() || f.width == 0) return kErrBadHeader;
    if (f.type == 'C') {
      // A width byte of 44 with a decimals byte of 1 gives 44 | 256 = 300.
      f.width |= f.decimals << 8;  // FoxPro keeps long character widths in two bytes
      f.decimals = 0;
    }
    f.offset = used;
    used += f.width;
    // Fields may not overrun the record, but bytes left over after the last field are allowed.
    if (used > out.recordLength) return kErrBadHeader;
    // Checked before the push, so at most 255 fields are accepted.
    if (out.fields.size() >= 255) return kErrBadHeader;
    out.fields.push_back(std::move(f));
  }
  if (out.fields.empty()) return kErrBadHeader;
  // Records are counted from what the file really holds, so a header count larger than the data is
  // cut down. A 1000-byte file with header 97 and 16-byte records has room 903, so at most 56
  // records are used.
  const uint64_t room = fileSize > out.headerLength ? fileSize - out.headerLength : 0;
  const uint64_t present = room / out.recordLength;
  out.recordCount = static_cast<uint32_t>(std::min<uint64_t>(present, out.headerRecordCount));
  *layout = std::move(out);
  return kOk;
}

// Upper-cases name and type in place before checking, so callers may pass any case.
int CheckNewField(FieldDef* f) {
  f->name = AsciiUpper(f->name);
  f->type = AsciiUpper(f->type);
  if (!ValidName(f->name)) return kErrBadField;
  switch (f->type) {
    case 'C':
      if (f->width < 1 || f->width > 254 || f->decimals != 0) return kErrBadField;
      break;
    case 'N':
      if (f->width < 1 || f->width > 20 || f->decimals < 0) return kErrBadField;
      // Leaves room for the point and one digit: width 5 allows up to 3 decimals, but not 4.
      if (f->decimals > 0 && f->decimals > f->width - 2) return kErrBadField;
      break;
    case 'D':
      f->width = 8;
      f->decimals = 0;
      break;
    case 'L':
      f->width = 1;
      f->decimals = 0;
      break;
    default:
      return kErrBadField;
  }
  return kOk;
}

// Destroying a writable table writes the header count and date if either changed, without
// flushing. Nothing is written when neither flag is set.
DbfFile::~DbfFile() {
  if (fd_ >= 0) {
    if (mode_ != OpenMode::ReadOnly) Commit(false);
    ::close(fd_);
  }
}

// Works on a copy, so the caller's definitions keep their case and offsets.
int DbfFile::Create(const std::string& path, const std::vector<FieldDef>& fieldsIn) {
  if (fieldsIn.empty() || fieldsIn.size() > 255) return kErrBadField;
  std::vector<FieldDef> fields = fieldsIn;
  int recordLength = 1;
  for (FieldDef& f : fields) {
    if (int rc = CheckNewField(&f)) return rc;
    // Compares only with earlier fields, so a duplicate is caught when its second occurrence is
    // reached.
    for (const FieldDef& g : fields) {
      if (&g == &f) break;
      if (g.name == f.name) return kErrBadField;
    }
    f.offset = recordLength;
    recordLength += f.width;
  }
  // The record length includes the deletion flag byte.
  if (recordLength > 4000) return kErrBadField;
  // Two fields give 32 + 64 + 1 = 97 bytes; the image gets one more byte for the end-of-file
  // marker.
  const size_t headerLength = kHeaderSize + kDescriptorSize * fields.size() + 1;
  std::vector<unsigned char> image(headerLength + 1, 0);
  image[0] = 0x03;
  PutToday(&image[1]);
  Put32(&image[4], 0);
  Put16(&image[8], static_cast<uint32_t>(headerLength));
  Put16(&image[10], static_cast<uint32_t>(recordLength));
  for (size_t i = 0; i < fields.size(); ++i) {
    unsigned char* d = &image[kHeaderSize + kDescriptorSize * i];
    std::memcpy(d, fields[i].name.data(), fields[i].name.size());
    d[11] = static_cast<unsigned char>(fields[i].type);
    // Each descriptor also records its field's offset within the record, at byte 12.
    Put32(d + 12, static_cast<uint32_t>(fields[i].offset));
    d[16] = static_cast<unsigned char>(fields[i].width);
    d[17] = static_cast<unsigned char>(fields[i].decimals);
  }
  image[headerLength - 1] = 0x0D;
  image[headerLength] = kEofByte;
  // O_EXCL makes creation fail with kErrExists instead of overwriting an existing table.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? kErrExists : kErrNoFile;
  ssize_t written = ::write(fd, image.data(), image.size());
  ::close(fd);
  // After a short write the new file is removed, so no half-made table is left.
  if (written != static_cast<ssize_t>(image.size())) {
    ::unlink(path.c_str());
    return kErrIo;
  }
  return kOk;
}

// Every failure path returns null with `*error` set; the unique_ptr then destroys the partly
// opened file, closing its descriptor.
std::unique_ptr<DbfFile> DbfFile::Open(const std::string& path, OpenMode mode, int* error) {
  std::unique_ptr<DbfFile> file(new DbfFile);
  file->path_ = path;
  file->mode_ = mode;
  const int flags = (mode == OpenMode::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  file->fd_ = ::open(path.c_str(), flags);
  if (file->fd_ < 0) {
    *error = kErrNoFile;
    return nullptr;
  }
  // Shared and ReadOnly both take a shared lock and can coexist; Exclusive conflicts with any
  // other flock on the file. LOCK_NB makes a conflict fail at once with kErrLocked instead of
  // waiting.
  const int lock = mode == OpenMode::Exclusive ? LOCK_EX : LOCK_SH;
  if (::flock(file->fd_, lock | LOCK_NB) != 0) {
    *error = kErrLocked;
    return nullptr;
  }
  if (int rc = file->Reload()) {
    *error = rc;
    return nullptr;
  }
  *error = kOk;
  return file;
}

// Rebuilds the layout and the in-memory records from the file. The layout, records and seen size
// and time are replaced only after every read succeeded.
int DbfFile::Reload() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return kErrIo;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The header is at most 32 + 255 descriptors + terminator (plus FoxPro's
  // backlink area); read what the file has of it.
  std::string head(std::min<uint64_t>(size, 65536), '\0');
  // Reading fewer bytes than asked counts as an I/O error.
  if (::pread(fd_, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return kErrIo;
  DbfLayout layout;
  if (int rc = ParseDbfHeader(head, size, &layout)) return rc;
  // Appends write the record and the end-of-file byte first and the count in
  // the header at commit; whole records after the counted ones, ending
  // exactly at a final end-of-file byte, were appended before a crash.
  const uint64_t whole = (size - layout.headerLength) / layout.recordLength;
  // With header 97, record length 16, header count 3 and a 178-byte file, whole is 5 and 97 + 80 +
  // 1 = 178. The 33 tail bytes at offset 145 are then checked.
  if (whole > layout.recordCount && size == layout.headerLength + whole * layout.recordLength + 1 &&
      whole <= 0xFFFFFFFFu) {
    std::vector<char> tail((whole - layout.recordCount) * layout.recordLength + 1);
    const uint64_t at = layout.headerLength + static_cast<uint64_t>(layout.recordCount) * layout.recordLength;
    bool sound = ::pread(fd_, tail.data(), tail.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(tail.size()) &&
                 tail.back() == kEofByte;
    // Each uncounted record must begin with a valid deletion flag, blank or '*'. Otherwise the
    // tail is ignored and the header count stands.
    for (size_t i = 0; sound && i + 1 < tail.size(); i += layout.recordLength) {
      sound = tail[i] == ' ' || tail[i] == '*';
    }
    if (sound) {
      layout.recordCount = static_cast<uint32_t>(whole);
      // The recovered count reaches the header at the next Commit, and only in a writable mode.
      countDirty_ = mode_ != OpenMode::ReadOnly;
    }
  }
  std::vector<char> records(static_cast<size_t>(layout.recordCount) * layout.recordLength);
  if (!records.empty() &&
      ::pread(fd_, records.data(), records.size(), layout.headerLength) !=
          static_cast<ssize_t>(records.size()))
    return kErrIo;
  layout_ = std::move(layout);
  records_ = std::move(records);
  seenSize_ = st.st_size;
  seenMtimeNs_ = MtimeNs(st);
  return kOk;
}

// A failing fstat reports no change.
bool DbfFile::ChangedOnDisk() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  return st.st_size != seenSize_ || MtimeNs(st) != seenMtimeNs_;
}

void DbfFile::NoteOwnWrite() {
  // Only a shared table can change under us; remember its state after our
  // own writes so that they do not look like someone else's.
  if (mode_ != OpenMode::Shared) return;
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    seenSize_ = st.st_size;
    seenMtimeNs_ = MtimeNs(st);
  }
}

// Linear search that compares names without regard to ASCII case and returns the first match.
int DbfFile::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < layout_.fields.size(); ++i) {
    const std::string& f = layout_.fields[i].name;
    if (f.size() == name.size() &&
        std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
          return AsciiUpper(a) == AsciiUpper(b);
        }))
      return static_cast<int>(i);
  }
  return -1;
}

// pwrite may write less than asked, so this loops until done. EINTR is retried, and a zero-byte
// write counts as an error so the loop cannot spin.
int DbfFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (mode_ == OpenMode::ReadOnly) return kErrReadOnly;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kErrIo;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  // Any successful write marks the header date for renewal at Commit.
  dateDirty_ = true;
  return kOk;
}

// Writes only bytes 4..7; the date is left to Commit.
int DbfFile::WriteHeaderCount() {
  unsigned char count[4];
  Put32(count, layout_.recordCount);
  int rc = WriteAt(4, count, 4);
  layout_.headerRecordCount = layout_.recordCount;
  return rc;
}

// The file is written first and the memory image only after success, so the image never holds data
// the file lacks.
int DbfFile::Write(uint32_t recno, const char* buffer) {
  if (recno < 1 || recno > layout_.recordCount) return kErrNoRecord;
  const size_t len = layout_.recordLength;
  int rc = WriteAt(layout_.headerLength + static_cast<uint64_t>(recno - 1) * len, buffer, len);
  if (rc) return rc;
  std::memcpy(records_.data() + static_cast<size_t>(recno - 1) * len, buffer, len);
  NoteOwnWrite();
  return kOk;
}

int DbfFile::Append(const char* buffer) {
  if (mode_ == OpenMode::ReadOnly) return kErrReadOnly;
  const size_t len = layout_.recordLength;
  std::vector<char> out(buffer, buffer + len);
  out.push_back(kEofByte);
  // The new record overwrites the old end-of-file byte. With header 97, length 16 and 3 records it
  // goes at 145 and the file then ends at 162.
  const uint64_t at = layout_.headerLength + static_cast<uint64_t>(layout_.recordCount) * len;
  if (int rc = WriteAt(at, out.data(), out.size())) return rc;
  records_.insert(records_.end(), buffer, buffer + len);
  ++layout_.recordCount;
  countDirty_ = true;
  NoteOwnWrite();
  return kOk;
}

// The kept records are gathered from the memory image, not read back from the file.
int DbfFile::Pack(const std::function<void(int)>* progress) {
  if (mode_ == OpenMode::ReadOnly) return kErrReadOnly;
  const size_t len = layout_.recordLength;
  std::vector<char> kept;
  kept.reserve(records_.size());
  const uint32_t total = layout_.recordCount;
  int lastPercent = -1;
  for (uint32_t r = 1; r <= total; ++r) {
    if (!IsDeleted(r)) kept.insert(kept.end(), Record(r), Record(r) + len);
    // Progress is reported only when the percentage changes, so there are at most 101 calls. With
    // no records the loop does not run and nothing is divided by zero.
    if (progress && *progress) {
      int percent = static_cast<int>(static_cast<uint64_t>(r) * 100 / total);
      if (percent != lastPercent) (*progress)(lastPercent = percent);
    }
  }
  // Records move only towards the front, so the kept image is written from
  // the front; the count and the truncation follow.
  kept.push_back(kEofByte);
  if (int rc = WriteAt(layout_.headerLength, kept.data(), kept.size())) return rc;
  kept.pop_back();
  layout_.recordCount = static_cast<uint32_t>(kept.size() / len);
  records_ = std::move(kept);
  if (int rc = WriteHeaderCount()) return rc;
  countDirty_ = false;
  // The file is cut to end right after the kept records and one end-of-file byte.
  if (::ftruncate(fd_, static_cast<off_t>(layout_.headerLength + records_.size() + 1)) != 0) return kErrIo;
  NoteOwnWrite();
  return kOk;
}

int DbfFile::Commit(bool sync) {
  if (mode_ == OpenMode::ReadOnly) return kOk;
  // Date and count are bytes 1..7 of the header, so one write covers both.
  if (countDirty_ || dateDirty_) {
    unsigned char header[7];
    PutToday(header);
    Put32(header + 3, layout_.recordCount);
    if (int rc = WriteAt(1, header, sizeof header)) return rc;
    layout_.headerRecordCount = layout_.recordCount;
    // Cleared after WriteAt, which itself sets dateDirty_; in the other order the flag would stay
    // set.
    countDirty_ = dateDirty_ = false;
    NoteOwnWrite();
  }
  // fdatasync runs even when the header needed no write.
  if (sync && ::fdatasync(fd_) != 0) return kErrIo;
  return kOk;
}

int DbfFile::SetStructuralIndex(bool present) {
  if (mode_ == OpenMode::ReadOnly) return kOk;
  // Only bit 0x01 of byte 28 changes and the other flag bits are kept. An unchanged flag causes no
  // write.
  const uint8_t flags = present ? (layout_.flags | 0x01) : (layout_.flags & ~0x01);
  if (flags == layout_.flags) return kOk;
  if (int rc = WriteAt(28, &flags, 1)) return rc;
  layout_.flags = flags;
  NoteOwnWrite();
  return kOk;
}

bool DbfFile::LockRecord(uint32_t recno) {
  // Exclusive holders already have the file alone and ReadOnly ones cannot write, so both succeed
  // without taking a lock.
  if (mode_ != OpenMode::Shared) return true;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // Record n locks the single byte at kLockBase + n. F_SETLK returns at once, so false means
  // another process holds that byte.
  fl.l_start = kLockBase + recno;
  fl.l_len = 1;
  return ::fcntl(fd_, F_SETLK, &fl) == 0;
}

void DbfFile::UnlockRecord(uint32_t recno) {
  if (mode_ != OpenMode::Shared) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + recno;
  // A length of 0 reaches to the end of the file and beyond, so recno 0 releases every record lock
  // this process holds on the file from kLockBase on.
  fl.l_len = recno == 0 ? 0 : 1;  // 0: every record lock
  if (recno == 0) fl.l_start = kLockBase;
  ::fcntl(fd_, F_SETLK, &fl);
}

}  // namespace qv::xb
