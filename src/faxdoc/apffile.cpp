// APF file headers, the page reader, the buffered writer, joining and
// appending files.
#include "faxdoc/apffile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "faxdoc/faxerrors.h"
#include "platform/outputfile.h"

namespace qv {

const std::array<uint8_t, 6> kApfSignature = {'A', 'P', 'F', '1', '0', 0x1A};

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int ErrnoCode() { return errno != 0 ? -errno : -ecDeviceRead; }

int OpenRead(const std::string& name) {
  if (name.empty()) return -ecFileNotFound;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  return fd >= 0 ? fd : ErrnoCode();
}

// Reads up to n bytes at offset; returns the count or a negative code.
ssize_t ReadAt(int fd, uint64_t offset, void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, static_cast<uint8_t*>(buf) + done, n - done, off_t(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return ErrnoCode();
    if (r == 0) break;
    done += size_t(r);
  }
  return ssize_t(done);
}

uint64_t FileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Walks `pageCount` pages from FirstPageOffset; `end` is the end of the last.
int WalkPages(int fd, const TFaxFileHeader& header, uint32_t pageCount, uint64_t& end) {
  const uint64_t size = FileSize(fd);
  uint64_t pos = header.FirstPageOffset;
  for (uint32_t i = 0; i < pageCount; ++i) {
    uint8_t raw[kFaxPageHeaderSize];
    const ssize_t r = ReadAt(fd, pos, raw, sizeof raw);
    if (r < 0) return int(r);
    if (size_t(r) < sizeof raw) return -ecReadPastEOF;
    pos += kFaxPageHeaderSize + Get32(raw);
    if (pos > size) return -ecReadPastEOF;
  }
  end = pos;
  return 0;
}

int ReadHeaderFd(int fd, TFaxFileHeader& header) {
  uint8_t raw[kFaxFileHeaderSize];
  const ssize_t r = ReadAt(fd, 0, raw, sizeof raw);
  if (r < 0) return int(r);
  if (size_t(r) < sizeof raw) return -ecReadPastEOF;
  header = TFaxFileHeader::Unpack(std::span<const uint8_t, kFaxFileHeaderSize>(raw, sizeof raw));
  return header.HasSignature() ? 0 : -ecNotAPFFile;
}

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

int WriteAll(int fd, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno == ENOSPC ? -ecDeviceWrite : -errno;
    if (w == 0) return -ecDeviceWrite;
    p += w;
    n -= size_t(w);
  }
  return 0;
}

// Copies [from, to) of fd `in` to the end of `out`.
int CopyRange(int in, uint64_t from, uint64_t to, int out) {
  std::vector<uint8_t> buf(64 * 1024);
  while (from < to) {
    const size_t want = size_t(std::min<uint64_t>(buf.size(), to - from));
    const ssize_t r = ReadAt(in, from, buf.data(), want);
    if (r < 0) return int(r);
    if (r == 0) return -ecReadPastEOF;
    if (const int rc = WriteAll(out, buf.data(), size_t(r)); rc != 0) return rc;
    from += uint64_t(r);
  }
  return 0;
}

}  // namespace

std::string TFaxFileHeader::Station() const {
  return std::string(StationID.data(), std::min<size_t>(StationIDLength, kStationIDLength));
}

void TFaxFileHeader::SetStation(const std::string& id) {
  const size_t n = std::min(id.size(), kStationIDLength);
  StationIDLength = uint8_t(n);
  StationID.fill(' ');
  std::copy(id.begin(), id.begin() + n, StationID.begin());
}

std::array<uint8_t, kFaxFileHeaderSize> TFaxFileHeader::Pack() const {
  std::array<uint8_t, kFaxFileHeaderSize> b{};
  std::copy(Signature.begin(), Signature.end(), b.begin());
  Put32(&b[6], DateStamp);
  b[10] = StationIDLength;
  std::copy(StationID.begin(), StationID.end(), b.begin() + 11);
  b[31] = Reserved1;
  Put16(&b[32], PageCount);
  Put32(&b[34], FirstPageOffset);
  std::copy(Reserved2.begin(), Reserved2.end(), b.begin() + 38);
  return b;
}

TFaxFileHeader TFaxFileHeader::Unpack(std::span<const uint8_t, kFaxFileHeaderSize> b) {
  TFaxFileHeader h;
  std::copy(b.begin(), b.begin() + 6, h.Signature.begin());
  h.DateStamp = Get32(&b[6]);
  h.StationIDLength = b[10];
  std::copy(b.begin() + 11, b.begin() + 31, h.StationID.begin());
  h.Reserved1 = b[31];
  h.PageCount = Get16(&b[32]);
  h.FirstPageOffset = Get32(&b[34]);
  std::copy(b.begin() + 38, b.end(), h.Reserved2.begin());
  return h;
}

std::array<uint8_t, kFaxPageHeaderSize> TFaxPageHeader::Pack() const {
  std::array<uint8_t, kFaxPageHeaderSize> b{};
  Put32(&b[0], DataLength);
  Put16(&b[4], PageFlags);
  std::copy(Reserved.begin(), Reserved.end(), b.begin() + 6);
  return b;
}

TFaxPageHeader TFaxPageHeader::Unpack(std::span<const uint8_t, kFaxPageHeaderSize> b) {
  TFaxPageHeader h;
  h.DataLength = Get32(&b[0]);
  h.PageFlags = Get16(&b[4]);
  std::copy(b.begin() + 6, b.end(), h.Reserved.begin());
  return h;
}

uint32_t DosDateStamp(const std::tm& t) {
  const int year = t.tm_year + 1900;
  if (year < 1980 || year > 2099) return 0;
  return uint32_t(std::clamp(t.tm_sec, 0, 59) / 2) | (uint32_t(t.tm_min) << 5) |
         (uint32_t(t.tm_hour) << 11) | (uint32_t(t.tm_mday) << 16) | (uint32_t(t.tm_mon + 1) << 21) |
         (uint32_t(year - 1980) << 25);
}

uint32_t DosDateStampNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DosDateStamp(local);
}

bool IsAPFFile(const std::string& fileName) {
  const int fd = OpenRead(fileName);
  if (fd < 0) return false;
  TFd guard(fd);
  uint8_t sig[6];
  return ReadAt(fd, 0, sig, sizeof sig) == ssize_t(sizeof sig) &&
         std::equal(kApfSignature.begin(), kApfSignature.end(), sig);
}

int ReadFaxHeader(const std::string& fileName, TFaxFileHeader& header) {
  const int fd = OpenRead(fileName);
  if (fd < 0) return fd;
  TFd guard(fd);
  return ReadHeaderFd(fd, header);
}

// ---- reader ----

TApfReader::~TApfReader() { Close(); }

void TApfReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int TApfReader::Open(const std::string& fileName) {
  Close();
  const int fd = OpenRead(fileName);
  if (fd < 0) return fd;
  fd_ = fd;
  const int rc = ReadHeaderFd(fd_, header_);
  if (rc != 0) Close();
  return rc;
}

int TApfReader::ReadExact(uint64_t offset, void* buf, size_t n) {
  const ssize_t r = ReadAt(fd_, offset, buf, n);
  if (r < 0) return int(r);
  return size_t(r) == n ? 0 : -ecReadPastEOF;
}

int TApfReader::FindPage(uint32_t n, TFaxPageHeader& page) {
  if (fd_ < 0) return -ecFileNotFound;
  if (n == 0 || n > header_.PageCount) return -ecNotAPFFile;
  uint64_t pos = 0;
  if (const int rc = WalkPages(fd_, header_, n - 1, pos); rc != 0) return rc;
  uint8_t raw[kFaxPageHeaderSize];
  if (const int rc = ReadExact(pos, raw, sizeof raw); rc != 0) return rc;
  page_ = TFaxPageHeader::Unpack(std::span<const uint8_t, kFaxPageHeaderSize>(raw, sizeof raw));
  page = page_;
  pageData_ = pos + kFaxPageHeaderSize;
  return 0;
}

int TApfReader::ReadPageData(const std::function<bool(std::span<const uint8_t>)>& piece) {
  if (fd_ < 0) return -ecFileNotFound;
  std::array<uint8_t, kApfBlockSize> buf;
  uint64_t pos = pageData_;
  const uint64_t end = pageData_ + page_.DataLength;
  if (page_.PageFlags & pfLineLengths) {
    // Records must fill DataLength exactly and the file must hold them all:
    // a page cut short has lost its end-of-page record, and sent or shown
    // as it is it would pass for a whole page.
    while (pos < end) {
      if (end - pos < 2) return -ecNotAPFFile;
      uint8_t count[2];
      const ssize_t c = ReadAt(fd_, pos, count, 2);
      if (c < 0) return int(c);
      if (c < 2) return -ecNotAPFFile;
      pos += 2;
      const uint32_t length = Get16(count);
      if (length > end - pos) return -ecNotAPFFile;
      // A record longer than any line gives its first 4096 bytes; the rest
      // is skipped so that the next count word is read where it is.
      const size_t take = std::min<size_t>(length, kApfBlockSize);
      const ssize_t r = ReadAt(fd_, pos, buf.data(), take);
      if (r < 0) return int(r);
      if (size_t(r) < take || (length > take && FileSize(fd_) < pos + length)) return -ecNotAPFFile;
      if (r > 0 && !piece(std::span<const uint8_t>(buf.data(), size_t(r)))) return 0;
      pos += length;
    }
    return 0;
  }
  while (pos < end) {
    const size_t want = size_t(std::min<uint64_t>(kApfBlockSize, end - pos));
    const ssize_t r = ReadAt(fd_, pos, buf.data(), want);
    if (r < 0) return int(r);
    if (r == 0) return -ecNotAPFFile;
    if (!piece(std::span<const uint8_t>(buf.data(), size_t(r)))) return 0;
    pos += uint64_t(r);
  }
  return 0;
}

int TApfReader::ReadPageStream(uint32_t n, TFaxPageHeader& page, std::vector<uint8_t>& data) {
  data.clear();
  if (const int rc = FindPage(n, page); rc != 0) return rc;
  return ReadPageData([&data](std::span<const uint8_t> p) {
    data.insert(data.end(), p.begin(), p.end());
    return true;
  });
}

int TApfReader::EndOfPages(uint32_t pageCount, uint64_t& offset) {
  if (fd_ < 0) return -ecFileNotFound;
  return WalkPages(fd_, header_, pageCount, offset);
}

// ---- writer ----

TApfWriter::~TApfWriter() { Close(); }

int TApfWriter::CreateFaxFile(const std::string& fileName) {
  Close();
  if (fileName.empty()) return -ecFileNotFound;
  const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -errno;
  fd_ = fd;
  name_ = fileName;
  filePos_ = 0;
  buffered_ = 0;
  inPage_ = false;
  header_ = TFaxFileHeader{};
  header_.Signature = kApfSignature;
  header_.FirstPageOffset = kFirstPageOffset;
  const auto raw = header_.Pack();
  return Write(raw.data(), raw.size());
}

int TApfWriter::CreateReceiveFile(const std::string& fileName, const std::string& provisionalStation) {
  if (const int rc = CreateFaxFile(fileName); rc != 0) return rc;
  header_.DateStamp = DosDateStampNow();
  std::string padded = provisionalStation.substr(0, kStationIDLength);
  padded.resize(kStationIDLength, ' ');
  header_.SetStation(padded);
  const auto raw = header_.Pack();
  return WriteAt(0, raw.data(), raw.size());
}

int TApfWriter::RawWrite(const void* data, size_t n) {
  const int rc = WriteAll(fd_, data, n);
  if (rc == 0) filePos_ += n;
  return rc;
}

int TApfWriter::Flush() {
  if (buffered_ == 0) return 0;
  const size_t n = buffered_;
  buffered_ = 0;
  return RawWrite(buffer_.data(), n);
}

int TApfWriter::Write(const void* data, size_t n) {
  if (fd_ < 0) return -ecDeviceWrite;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (buffered_ + n <= buffer_.size()) {
    std::memcpy(buffer_.data() + buffered_, p, n);
    buffered_ += n;
    return 0;
  }
  // Fill the buffer up and write it, write whole blocks directly, keep the rest.
  const size_t head = buffer_.size() - buffered_;
  std::memcpy(buffer_.data() + buffered_, p, head);
  buffered_ = buffer_.size();
  if (const int rc = Flush(); rc != 0) return rc;
  p += head;
  n -= head;
  const size_t direct = n - n % buffer_.size();
  if (direct > 0) {
    if (const int rc = RawWrite(p, direct); rc != 0) return rc;
    p += direct;
    n -= direct;
  }
  std::memcpy(buffer_.data(), p, n);
  buffered_ = n;
  return 0;
}

int TApfWriter::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (fd_ < 0) return -ecDeviceWrite;
  if (const int rc = Flush(); rc != 0) return rc;
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, static_cast<const uint8_t*>(data) + done, n - done, off_t(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno == ENOSPC ? -ecDeviceWrite : -errno;
    if (w == 0) return -ecDeviceWrite;
    done += size_t(w);
  }
  return 0;
}

int TApfWriter::BeginPage(uint16_t flags) {
  if (fd_ < 0) return -ecDeviceWrite;
  pageHeaderPos_ = Position();
  page_ = TFaxPageHeader{};
  page_.PageFlags = flags;
  inPage_ = true;
  const auto raw = page_.Pack();
  return Write(raw.data(), raw.size());
}

int TApfWriter::AppendPageData(std::span<const uint8_t> data) {
  if (!inPage_) return -ecBadArgument;
  if (const int rc = Write(data.data(), data.size()); rc != 0) return rc;
  page_.DataLength += uint32_t(data.size());
  return 0;
}

int TApfWriter::AppendLineRecord(std::span<const uint8_t> line) {
  if (line.size() > kApfBlockSize) return -ecBadArgument;
  uint8_t count[2];
  Put16(count, uint16_t(line.size()));
  if (const int rc = AppendPageData(count); rc != 0) return rc;
  return AppendPageData(line);
}

int TApfWriter::EndPage() {
  if (!inPage_) return -ecBadArgument;
  if (header_.PageCount == 0xFFFF) return -ecBadArgument;
  ++header_.PageCount;
  inPage_ = false;
  const auto raw = page_.Pack();
  return WriteAt(pageHeaderPos_, raw.data(), raw.size());
}

int TApfWriter::EndReceivedPage(const std::string& remoteStation) {
  if (!inPage_) return -ecBadArgument;
  if (header_.PageCount == 0xFFFF) return -ecBadArgument;
  if (const int rc = Flush(); rc != 0) return rc;
  ++header_.PageCount;
  inPage_ = false;
  header_.SetStation(remoteStation);
  header_.DateStamp = DosDateStampNow();
  const auto raw = header_.Pack();
  if (const int rc = WriteAt(0, raw.data(), raw.size()); rc != 0) return rc;
  uint64_t pos = 0;
  if (const int rc = WalkPages(fd_, header_, header_.PageCount - 1u, pos); rc != 0) return rc;
  const auto rawPage = page_.Pack();
  return WriteAt(pos, rawPage.data(), rawPage.size());
}

int TApfWriter::DiscardPage() {
  if (!inPage_) return -ecBadArgument;
  inPage_ = false;
  if (pageHeaderPos_ >= filePos_) {
    buffered_ = size_t(pageHeaderPos_ - filePos_);
    return 0;
  }
  buffered_ = 0;
  if (::ftruncate(fd_, off_t(pageHeaderPos_)) != 0) return -errno;
  filePos_ = pageHeaderPos_;
  if (::lseek(fd_, off_t(filePos_), SEEK_SET) < 0) return -errno;
  return 0;
}

int TApfWriter::FinishFaxFile(const std::string& stationID) {
  if (fd_ < 0) return -ecDeviceWrite;
  header_.SetStation(stationID);
  header_.DateStamp = DosDateStampNow();
  const auto raw = header_.Pack();
  int rc = WriteAt(0, raw.data(), raw.size());
  const int closeRc = Close();
  if (rc == 0) rc = closeRc;
  return rc;
}

int TApfWriter::Close() {
  if (fd_ < 0) return 0;
  int rc = Flush();
  if (::close(fd_) != 0 && rc == 0) rc = -errno;
  fd_ = -1;
  inPage_ = false;
  return rc;
}

void TApfWriter::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffered_ = 0;
  inPage_ = false;
  if (!name_.empty()) ::unlink(name_.c_str());
}

// ---- joining ----

int JoinFaxFiles(const std::string& outFileName, const std::vector<std::string>& inFileNames) {
  if (inFileNames.empty() || outFileName.empty()) return -ecBadArgument;
  // Creating the output would empty an input that is the same file.
  std::error_code ec;
  for (const std::string& in : inFileNames)
    if (std::filesystem::equivalent(in, outFileName, ec)) return -ecBadArgument;
  TFaxFileHeader first;
  if (const int rc = ReadFaxHeader(inFileNames[0], first); rc != 0) return rc;

  // The joined file replaces the output only when it is complete.
  TOutputFile file;
  if (const int rc = file.Create(outFileName); rc != 0) return rc;
  const int out = ::open(file.Path().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  if (out < 0) return -errno;
  int rc = 0;
  uint32_t pages = 0;
  {
    TFd outGuard(out);
    for (size_t i = 0; i < inFileNames.size() && rc == 0; ++i) {
      const int in = OpenRead(inFileNames[i]);
      if (in < 0) {
        rc = in;
        break;
      }
      TFd inGuard(in);
      TFaxFileHeader h;
      if ((rc = ReadHeaderFd(in, h)) != 0) break;
      pages += h.PageCount;
      if (pages > 0xFFFF) {
        rc = -ecBadArgument;
        break;
      }
      // Every input's pages must lie within its file, or the joined file
      // would carry the damage on.  Bytes after the last counted page (a
      // page whose writer stopped) would be read as the next file's first
      // page: each input is cut at the end of its pages.
      uint64_t end = 0;
      if ((rc = WalkPages(in, h, h.PageCount, end)) != 0) break;
      rc = CopyRange(in, i == 0 ? 0 : kFirstPageOffset, end, out);
    }
    if (rc == 0) {
      first.PageCount = uint16_t(pages);
      const auto raw = first.Pack();
      if (::pwrite(out, raw.data(), raw.size(), 0) != ssize_t(raw.size())) rc = -ecDeviceWrite;
    }
  }
  if (rc == 0) rc = file.Commit();
  return rc;
}

int AppendFaxFile(const std::string& target, const std::string& source) {
  TFaxFileHeader src;
  if (const int rc = ReadFaxHeader(source, src); rc != 0) return rc;
  if (target.empty()) return -ecFileNotFound;
  const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -errno;
  TFd guard(fd);
  TFaxFileHeader h;
  if (const int rc = ReadHeaderFd(fd, h); rc != 0) return rc;
  if (uint32_t(h.PageCount) + src.PageCount > 0xFFFF) return -ecBadArgument;
  uint64_t end = 0;
  if (const int rc = WalkPages(fd, h, h.PageCount, end); rc != 0) return rc;
  if (::lseek(fd, off_t(end), SEEK_SET) < 0) return -errno;
  const int in = OpenRead(source);
  if (in < 0) return in;
  TFd inGuard(in);
  if (const int rc = CopyRange(in, src.FirstPageOffset, FileSize(in), fd); rc != 0) return rc;
  // Drop whatever followed the target's pages before (an unfinished page).
  const off_t newEnd = ::lseek(fd, 0, SEEK_CUR);
  if (newEnd < 0 || ::ftruncate(fd, newEnd) != 0) return -errno;
  h.PageCount = uint16_t(h.PageCount + src.PageCount);
  const auto raw = h.Pack();
  if (::pwrite(fd, raw.data(), raw.size(), 0) != ssize_t(raw.size())) return -ecDeviceWrite;
  return 0;
}

}  // namespace qv
