// APF fax files: a 64-byte file header, then pages of a 16-byte page header
// followed by the page's MH coded data.  All integers are little-endian.
//
// Page data comes in two forms: line records (pfLineLengths set; each record
// a 16-bit byte count and that many bytes, one coded line, written by the
// converter) or the raw T.4 stream as a modem delivered it.  Bits are stored
// first-transmitted bit in the least significant bit of each byte.
//
// Routines return 0 or a negative error number (faxerrors.h); file system
// failures come back as the negated errno.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qv {

constexpr size_t kFaxFileHeaderSize = 64;
constexpr size_t kFaxPageHeaderSize = 16;
constexpr uint32_t kFirstPageOffset = 64;
constexpr size_t kStationIDLength = 20;
// Largest line record a reader takes in; also the size of the write buffer.
constexpr size_t kApfBlockSize = 4096;
// "APF10" and 0x1A.
extern const std::array<uint8_t, 6> kApfSignature;

// TFaxPageHeader.PageFlags bits.
constexpr uint16_t pfHighRes = 1;      // fine vertical resolution
constexpr uint16_t pfWide = 2;         // 2048-pixel lines, else 1728
constexpr uint16_t pfLineLengths = 4;  // page data is line records

struct TFaxFileHeader {
  std::array<uint8_t, 6> Signature{};
  uint32_t DateStamp = 0;  // packed DOS date and time, local time
  uint8_t StationIDLength = 0;
  std::array<char, kStationIDLength> StationID{};  // blanks after the length
  uint8_t Reserved1 = 0;
  uint16_t PageCount = 0;
  uint32_t FirstPageOffset = 0;
  std::array<uint8_t, 26> Reserved2{};

  // The station identifier as text (its stated length, at most 20).
  std::string Station() const;
  // Stores a station identifier: cut to 20 characters, the rest blanks.
  void SetStation(const std::string& id);
  bool HasSignature() const { return Signature == kApfSignature; }

  std::array<uint8_t, kFaxFileHeaderSize> Pack() const;
  static TFaxFileHeader Unpack(std::span<const uint8_t, kFaxFileHeaderSize> bytes);
};

struct TFaxPageHeader {
  uint32_t DataLength = 0;  // bytes of page data after this header
  uint16_t PageFlags = 0;
  std::array<uint8_t, 10> Reserved{};

  uint32_t Width() const { return (PageFlags & pfWide) ? 2048 : 1728; }
  bool HighRes() const { return PageFlags & pfHighRes; }

  std::array<uint8_t, kFaxPageHeaderSize> Pack() const;
  static TFaxPageHeader Unpack(std::span<const uint8_t, kFaxPageHeaderSize> bytes);
};

// Packed DOS date and time of a local time: bits 0-4 seconds / 2, 5-10
// minute, 11-15 hour, 16-20 day, 21-24 month, 25-31 year - 1980; 0 when the
// year lies outside 1980-2099.
uint32_t DosDateStamp(const std::tm& local);
// The stamp of the current local time.
uint32_t DosDateStampNow();

// True when the file can be opened and starts with the signature.
bool IsAPFFile(const std::string& fileName);
// Reads the file header: -ecFileNotFound for an empty name, -ecReadPastEOF
// for a file shorter than the header, -ecNotAPFFile for a wrong signature.
int ReadFaxHeader(const std::string& fileName, TFaxFileHeader& header);

// Reads pages of an APF file.
class TApfReader {
 public:
  TApfReader() = default;
  ~TApfReader();
  TApfReader(const TApfReader&) = delete;
  TApfReader& operator=(const TApfReader&) = delete;

  // Opens the file for reading and reads its header (errors as ReadFaxHeader).
  int Open(const std::string& fileName);
  void Close();
  const TFaxFileHeader& Header() const { return header_; }

  // Positions the file at page n (1-based) and returns its header; the page
  // data follows.  -ecNotAPFFile when n is 0 or above PageCount,
  // -ecReadPastEOF when the pages before it run past the end of the file.
  int FindPage(uint32_t n, TFaxPageHeader& page);

  // Reads the data of the page FindPage found, handing it on piece by piece:
  // one line record at a time (the count word left out; a record above
  // 4096 bytes gives its first 4096) or blocks of up to 4096 bytes of the
  // raw stream.  `piece` returns false to stop.  Data that ends before
  // DataLength (the file cut short), and records that do not fill
  // DataLength exactly, are -ecNotAPFFile once the whole pieces before
  // have been handed on.
  int ReadPageData(const std::function<bool(std::span<const uint8_t>)>& piece);

  // Page n's data as one byte stream (records joined).
  int ReadPageStream(uint32_t n, TFaxPageHeader& page, std::vector<uint8_t>& data);

  // The end of page `pageCount`'s data (or of the header for 0).
  int EndOfPages(uint32_t pageCount, uint64_t& offset);

 private:
  int ReadExact(uint64_t offset, void* buf, size_t n);  // -ecReadPastEOF when short

  int fd_ = -1;
  TFaxFileHeader header_;
  TFaxPageHeader page_;
  uint64_t pageData_ = 0;  // offset of the found page's data
};

// Writes APF files through a 4096-byte buffer: CreateFaxFile, then for each
// page BeginPage, AppendPageData / AppendLineRecord, EndPage, and at last
// FinishFaxFile.  The receiving session uses CreateReceiveFile and
// EndReceivedPage instead, which keep the file valid after every page.
class TApfWriter {
 public:
  TApfWriter() = default;
  ~TApfWriter();
  TApfWriter(const TApfWriter&) = delete;
  TApfWriter& operator=(const TApfWriter&) = delete;

  // Creates (or truncates) the file with a provisional header: signature,
  // FirstPageOffset 64, everything else 0.
  int CreateFaxFile(const std::string& fileName);
  // Creates the file as a receiving session does: signature, DateStamp now,
  // the provisional station identifier padded to 20 characters (length
  // byte 20), PageCount 0.
  int CreateReceiveFile(const std::string& fileName, const std::string& provisionalStation);

  // Starts a page at the current position with a provisional header.
  int BeginPage(uint16_t flags);
  // Appends page data and counts it into the page's DataLength.
  int AppendPageData(std::span<const uint8_t> data);
  // Appends one line record: a 16-bit count and the bytes (at most 4096).
  int AppendLineRecord(std::span<const uint8_t> line);
  // PageCount + 1, the page header rewritten with its final DataLength.
  int EndPage();
  // Ends a received page: PageCount + 1; the file header rewritten with the
  // remote station's identifier and DateStamp now; the page's header, found
  // by walking the pages from FirstPageOffset, rewritten with DataLength.
  int EndReceivedPage(const std::string& remoteStation);
  // Drops the page being written: the file is cut back to where the page
  // began (a received page that came out bad).
  int DiscardPage();
  // Fills StationID and DateStamp, rewrites the file header and closes.
  int FinishFaxFile(const std::string& stationID);
  // Closes (writing out the buffer) without touching the header.
  int Close();
  // Closes and deletes the file (a conversion that failed).
  void Abandon();

  bool IsOpen() const { return fd_ >= 0; }
  bool InPage() const { return inPage_; }
  const TFaxFileHeader& Header() const { return header_; }
  // Current position: file position plus buffered bytes.
  uint64_t Position() const { return filePos_ + buffered_; }

 private:
  int Write(const void* data, size_t n);
  int Flush();
  int WriteAt(uint64_t offset, const void* data, size_t n);
  int RawWrite(const void* data, size_t n);

  int fd_ = -1;
  std::string name_;
  TFaxFileHeader header_;
  TFaxPageHeader page_;
  uint64_t pageHeaderPos_ = 0;
  bool inPage_ = false;
  uint64_t filePos_ = 0;
  size_t buffered_ = 0;
  std::array<uint8_t, kApfBlockSize> buffer_{};
};

// Joins the inputs into one file: the first input's header with the summed
// PageCount, then the pages of every input in order.
int JoinFaxFiles(const std::string& outFileName, const std::vector<std::string>& inFileNames);

// Appends the pages of `source` to `target` in place; the rest of the
// target's header stays as it was.
int AppendFaxFile(const std::string& target, const std::string& source);

}  // namespace qv
