// dBASE III / FoxPro table files (.DBF): the 32-byte header, the field
// descriptors, fixed-length records with their deletion flag and the
// end-of-file byte.  A DbfFile keeps an image of every record in memory and
// writes each change straight through to the file, so readers never wait on
// the disk and a killed process loses at most the write it was doing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/xberrors.h"

namespace qv::xb {

struct FieldDef {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // C, N, D, L (other letters are kept as raw text)
  int width = 1;
  int decimals = 0;
  int offset = 0;  // from the start of the record; the deletion flag is byte 0
};

struct DbfLayout {
  uint8_t version = 0x03;
  uint8_t flags = 0;  // byte 28; 0x01: the table has a structural compound index
  uint32_t headerRecordCount = 0;  // as the header says
  uint32_t recordCount = 0;        // records actually present in the file
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  std::vector<FieldDef> fields;
};

// Reads the header and field descriptors of a table image.  Returns 0 or an
// error code (never throws); `fileSize` bounds every offset.
int ParseDbfHeader(std::string_view bytes, uint64_t fileSize, DbfLayout* layout);

// Checks a field definition for a new table and fills in fixed widths (D = 8,
// L = 1).  Returns 0 or kErrBadField.
int CheckNewField(FieldDef* field);

enum class OpenMode { Shared = 0, ReadOnly = 1, Exclusive = 2 };

class DbfFile {
 public:
  ~DbfFile();
  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  // Writes a new empty table; fails when the file exists.
  static int Create(const std::string& path, const std::vector<FieldDef>& fields);
  // Opens a table, taking a shared (Shared, ReadOnly) or exclusive file lock
  // so that other processes see each other's open mode.
  static std::unique_ptr<DbfFile> Open(const std::string& path, OpenMode mode, int* error);

  const std::string& Path() const { return path_; }
  OpenMode Mode() const { return mode_; }
  const DbfLayout& Layout() const { return layout_; }
  const std::vector<FieldDef>& Fields() const { return layout_.fields; }
  uint32_t RecordCount() const { return layout_.recordCount; }
  int RecordLength() const { return layout_.recordLength; }
  int FieldIndex(std::string_view name) const;  // -1 when there is none

  // Record `recno` (1-based) as stored, deletion flag first.
  const char* Record(uint32_t recno) const {
    return records_.data() + static_cast<size_t>(recno - 1) * layout_.recordLength;
  }
  bool IsDeleted(uint32_t recno) const { return Record(recno)[0] == '*'; }

  // Overwrites a record (buffer of RecordLength bytes).
  int Write(uint32_t recno, const char* buffer);
  // Appends a record with the end-of-file byte after it in one write; the
  // count in the header follows at Commit (a reopen counts whole records
  // that a crash left uncounted).
  int Append(const char* buffer);
  // Removes every record flagged as deleted; `progress` gets 0..100.
  int Pack(const std::function<void(int)>* progress);
  // Writes the record count and date into the header; `sync` also flushes
  // the file to disk.
  int Commit(bool sync);

  // Marks (or unmarks) the table as having a structural compound index, so
  // that other xBase programs open its .CDX with it.
  int SetStructuralIndex(bool present);

  // Whether another process changed the file since we last read or wrote it.
  bool ChangedOnDisk() const;
  int Reload();

  // Record locks between processes (byte-range locks beyond the data).
  bool LockRecord(uint32_t recno);
  void UnlockRecord(uint32_t recno);

 private:
  DbfFile() = default;
  int WriteAt(uint64_t offset, const void* data, size_t size);
  int WriteHeaderCount();
  void NoteOwnWrite();

  std::string path_;
  OpenMode mode_ = OpenMode::Shared;
  int fd_ = -1;
  DbfLayout layout_;
  std::vector<char> records_;
  bool dateDirty_ = false;
  bool countDirty_ = false;  // appended records not yet counted in the header
  int64_t seenSize_ = 0;
  int64_t seenMtimeNs_ = 0;
};

}  // namespace qv::xb
