// Writer and reader of compact compound index files.
#include "tables/cdx.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tables/xberrors.h"

namespace qv::xb {

namespace {

constexpr size_t kPage = 512;
constexpr size_t kLeafData = 488;  // bytes after the 24-byte leaf header
constexpr uint32_t kNone = 0xFFFFFFFF;

void Put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put32BE(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
uint32_t Get16(std::string_view s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8);
}
uint32_t Get32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
uint32_t Get32BE(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

int BitsFor(uint64_t v) {
  int bits = 0;
  while (v) {
    ++bits;
    v >>= 1;
  }
  return std::max(bits, 1);
}

struct Entry {
  std::string_view key;
  uint32_t recno;
};

struct Node {
  std::string page;
  std::string lastKey;
  uint32_t lastRecno = 0;
};

// Lays out one tree (tag or directory) whose header goes at `headerAt`;
// pages follow the header.  Returns the pages and the root's offset.
uint32_t BuildTree(const std::vector<Entry>& entries, int keyLen, char fill, uint32_t headerAt,
                   std::vector<std::string>* pagesOut) {
  uint32_t maxRecno = 1;
  for (const Entry& e : entries) maxRecno = std::max(maxRecno, e.recno);
  const int dbits = BitsFor(static_cast<uint64_t>(keyLen));
  int bytes = 1;
  while (8 * bytes - 2 * dbits < BitsFor(maxRecno)) ++bytes;
  const int recBits = std::min(8 * bytes - 2 * dbits, 32);
  const uint32_t recMask = recBits >= 32 ? 0xFFFFFFFFu : ((1u << recBits) - 1);

  std::vector<Node> leaves;
  size_t i = 0;
  do {
    Node node;
    node.page.assign(kPage, '\0');
    size_t used = 0;
    int count = 0;
    size_t keyPos = kPage;
    std::string_view prev;
    int prevTrail = 0;
    while (i < entries.size()) {
      const std::string_view key = entries[i].key;
      int trail = 0;
      while (trail < keyLen && key[keyLen - 1 - trail] == fill) ++trail;
      int dup = 0;
      if (count > 0) {
        const int limit = std::min(keyLen - trail, keyLen - prevTrail);
        while (dup < limit && key[dup] == prev[dup]) ++dup;
      }
      const size_t stored = static_cast<size_t>(keyLen - dup - trail);
      if (used + bytes + stored > kLeafData) break;
      uint64_t info = (entries[i].recno & recMask) | (static_cast<uint64_t>(dup) << recBits) |
                      (static_cast<uint64_t>(trail) << (recBits + dbits));
      for (int b = 0; b < bytes; ++b) node.page[24 + count * bytes + b] = static_cast<char>(info >> (8 * b));
      keyPos -= stored;
      std::memcpy(&node.page[keyPos], key.data() + dup, stored);
      used += bytes + stored;
      node.lastKey.assign(key);
      node.lastRecno = entries[i].recno;
      prev = key;
      prevTrail = trail;
      ++count;
      ++i;
    }
    Put16(node.page, 2, static_cast<uint32_t>(count));
    Put16(node.page, 12, static_cast<uint32_t>(kLeafData - used));
    Put32(node.page, 14, recMask);
    node.page[18] = static_cast<char>((1 << dbits) - 1);
    node.page[19] = static_cast<char>((1 << dbits) - 1);
    node.page[20] = static_cast<char>(recBits);
    node.page[21] = static_cast<char>(dbits);
    node.page[22] = static_cast<char>(dbits);
    node.page[23] = static_cast<char>(bytes);
    leaves.push_back(std::move(node));
  } while (i < entries.size());

  // Page numbering: the header takes two pages, then leaves, then the
  // interior levels bottom up.
  uint32_t next = headerAt + 2 * kPage;
  std::vector<std::vector<Node>> levels;
  levels.push_back(std::move(leaves));
  const size_t fanout = std::max<size_t>(2, (kPage - 12) / (keyLen + 8));
  while (levels.back().size() > 1) {
    const std::vector<Node>& below = levels.back();
    std::vector<Node> above;
    for (size_t start = 0; start < below.size(); start += fanout) {
      Node node;
      node.page.assign(kPage, '\0');
      const size_t n = std::min(fanout, below.size() - start);
      Put16(node.page, 2, static_cast<uint32_t>(n));
      for (size_t k = 0; k < n; ++k) {
        const Node& child = below[start + k];
        const size_t at = 12 + k * (keyLen + 8);
        std::string key = child.lastKey;
        key.resize(keyLen, fill);
        std::memcpy(&node.page[at], key.data(), keyLen);
        Put32BE(node.page, at + keyLen, child.lastRecno);
        // child offsets are filled in once every level has its page numbers
      }
      node.lastKey = below[start + n - 1].lastKey;
      node.lastRecno = below[start + n - 1].lastRecno;
      above.push_back(std::move(node));
    }
    levels.push_back(std::move(above));
  }
  std::vector<std::vector<uint32_t>> offsets(levels.size());
  for (size_t l = 0; l < levels.size(); ++l) {
    for (size_t k = 0; k < levels[l].size(); ++k) {
      offsets[l].push_back(next);
      next += kPage;
    }
  }
  for (size_t l = 0; l < levels.size(); ++l) {
    std::vector<Node>& level = levels[l];
    const bool top = l + 1 == levels.size();
    for (size_t k = 0; k < level.size(); ++k) {
      std::string& page = level[k].page;
      Put16(page, 0, (l == 0 ? 2u : 0u) | (top ? 1u : 0u));
      Put32(page, 4, k == 0 ? kNone : offsets[l][k - 1]);
      Put32(page, 8, k + 1 == level.size() ? kNone : offsets[l][k + 1]);
      if (l > 0) {
        const uint32_t n = Get16(page, 2);
        for (uint32_t c = 0; c < n; ++c) Put32BE(page, 12 + c * (keyLen + 8) + keyLen + 4, offsets[l - 1][k * fanout + c]);
      }
      pagesOut->push_back(std::move(page));
    }
  }
  return offsets.back().front();
}

std::string Header(uint32_t root, int keyLen, int options, bool descending, const std::string& keyExpr,
                   const std::string& forExpr) {
  std::string h(2 * kPage, '\0');
  Put32(h, 0, root);
  Put32(h, 4, kNone);
  Put16(h, 12, static_cast<uint32_t>(keyLen));
  h[14] = static_cast<char>(options);
  h[15] = 1;
  Put16(h, 502, descending ? 1 : 0);
  const size_t keyPool = keyExpr.size() + 1;
  const size_t forPool = forExpr.size() + 1;
  Put16(h, 504, static_cast<uint32_t>(keyPool + forPool));
  Put16(h, 506, static_cast<uint32_t>(forExpr.empty() ? 0 : forPool));
  Put16(h, 510, static_cast<uint32_t>(keyPool));
  std::memcpy(&h[512], keyExpr.data(), std::min<size_t>(keyExpr.size(), 500));
  if (keyExpr.size() + forExpr.size() < 500) std::memcpy(&h[512 + keyPool], forExpr.data(), forExpr.size());
  return h;
}

// Walks a tree's leaves left to right.  Returns false on any damage.
bool ReadTree(std::string_view file, uint32_t root, int keyLen, char fill, std::vector<std::string>* out,
              std::vector<uint32_t>* recnos) {
  const size_t pages = file.size() / kPage;
  auto pageOk = [&](uint32_t at) { return at % kPage == 0 && at + kPage <= file.size(); };
  uint32_t at = root;
  for (int depth = 0;; ++depth) {
    if (depth > 32 || !pageOk(at)) return false;
    const uint32_t attr = Get16(file, at);
    if (attr & 2) break;
    const uint32_t n = Get16(file, at + 2);
    if (n == 0 || 12 + static_cast<size_t>(n) * (keyLen + 8) > kPage) return false;
    at = Get32BE(file, at + 12 + keyLen + 4);
  }
  size_t visited = 0;
  while (at != kNone) {
    if (++visited > pages || !pageOk(at)) return false;
    std::string_view page = file.substr(at, kPage);
    if (!(Get16(page, 0) & 2)) return false;
    const uint32_t n = Get16(page, 2);
    const uint32_t recMask = Get32(page, 14);
    const int recBits = static_cast<unsigned char>(page[20]);
    const int dupBits = static_cast<unsigned char>(page[21]);
    const int trailBits = static_cast<unsigned char>(page[22]);
    const int bytes = static_cast<unsigned char>(page[23]);
    if (bytes < 1 || bytes > 8 || recBits + dupBits + trailBits > 8 * bytes || recBits > 32 || dupBits > 16 ||
        trailBits > 16)
      return false;
    if (static_cast<size_t>(n) * bytes > kLeafData) return false;
    const uint32_t dupMask = static_cast<unsigned char>(page[18]);
    const uint32_t trailMask = static_cast<unsigned char>(page[19]);
    size_t keyPos = kPage;
    std::string prev(keyLen, fill);
    for (uint32_t e = 0; e < n; ++e) {
      uint64_t info = 0;
      for (int b = bytes - 1; b >= 0; --b) info = (info << 8) | static_cast<unsigned char>(page[24 + e * bytes + b]);
      const uint32_t recno = static_cast<uint32_t>(info) & recMask;
      const int dup = static_cast<int>((info >> recBits) & dupMask);
      const int trail = static_cast<int>((info >> (recBits + dupBits)) & trailMask);
      if (dup + trail > keyLen) return false;
      const size_t stored = static_cast<size_t>(keyLen - dup - trail);
      if (keyPos < 24 + static_cast<size_t>(n) * bytes + stored) return false;
      keyPos -= stored;
      std::string key = prev.substr(0, dup);
      key.append(page.substr(keyPos, stored));
      key.append(trail, fill);
      if (out) out->push_back(Composite(key, recno));
      if (recnos) recnos->push_back(recno);
      prev = std::move(key);
      if (out && out->size() > 50000000) return false;
    }
    at = Get32(page, 8);
  }
  return true;
}

}  // namespace

std::string Composite(const std::string& key, uint32_t recno) {
  std::string c = key;
  c.resize(key.size() + 4);
  for (int i = 0; i < 4; ++i) c[key.size() + i] = static_cast<char>(recno >> (24 - 8 * i));
  return c;
}

uint32_t CompositeRecno(std::string_view c) {
  if (c.size() < 4) return 0;
  return Get32BE(c, c.size() - 4);
}

std::string BuildCdx(const std::vector<CdxTagData>& tags) {
  // Tag headers and trees first (from page 2 on, after the directory header
  // and one page for a small directory); the directory tree follows last.
  std::string body;
  std::vector<std::pair<std::string, uint32_t>> directory;
  uint32_t at = 2 * kPage;
  for (const CdxTagData& tag : tags) {
    std::vector<Entry> entries;
    if (tag.entries) {
      entries.reserve(tag.entries->Size());
      tag.entries->ForEach([&entries](std::string_view c) { entries.push_back({c.substr(0, c.size() - 4), CompositeRecno(c)}); });
    }
    std::vector<std::string> pages;
    const uint32_t root = BuildTree(entries, tag.def.keyLength, tag.def.fill, at, &pages);
    int options = 0x60 | (tag.def.forExpr.empty() ? 0 : 0x08);
    body += Header(root, tag.def.keyLength, options, tag.def.descending, tag.def.keyExpr, tag.def.forExpr);
    for (const std::string& p : pages) body += p;
    std::string name = tag.def.name;
    name.resize(10, ' ');
    directory.emplace_back(name, at);
    at = 2 * kPage + static_cast<uint32_t>(body.size());
  }
  std::sort(directory.begin(), directory.end());
  std::vector<Entry> dirEntries;
  for (const auto& [name, offset] : directory) dirEntries.push_back({name, offset});
  std::vector<std::string> dirPages;
  // The directory's pages go after the tags; its header is the file's first two pages.
  const uint32_t dirRoot = BuildTree(dirEntries, 10, ' ', at - 2 * kPage, &dirPages);
  std::string image = Header(dirRoot, 10, 0xE0, false, "", "");
  image += body;
  for (const std::string& p : dirPages) image += p;
  return image;
}

int ReadCdx(std::string_view bytes, const std::function<char(const std::string&)>& fillFor,
            std::vector<CdxTagData>* tags) {
  tags->clear();
  if (bytes.size() < 3 * kPage || bytes.size() % kPage != 0) return kErrBadIndex;
  if (Get16(bytes, 12) != 10) return kErrBadIndex;
  std::vector<std::string> names;
  std::vector<uint32_t> offsets;
  if (!ReadTree(bytes, Get32(bytes, 0), 10, ' ', &names, &offsets)) return kErrBadIndex;
  if (names.size() > 255) return kErrBadIndex;
  std::vector<std::pair<uint32_t, std::string>> order;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i].substr(0, 10);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return kErrBadIndex;
    order.emplace_back(offsets[i], name);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [at, name] : order) {
    if (at % kPage != 0 || static_cast<size_t>(at) + 2 * kPage > bytes.size()) return kErrBadIndex;
    std::string_view h = bytes.substr(at, 2 * kPage);
    CdxTagData tag;
    tag.def.name = name;
    tag.def.keyLength = static_cast<int>(Get16(h, 12));
    if (tag.def.keyLength < 1 || tag.def.keyLength > 240) return kErrBadIndex;
    tag.def.descending = Get16(h, 502) != 0;
    std::string_view pool = h.substr(512, 512);
    const size_t keyEnd = pool.find('\0');
    if (keyEnd == std::string_view::npos || keyEnd == 0) return kErrBadIndex;
    tag.def.keyExpr.assign(pool.substr(0, keyEnd));
    std::string_view rest = pool.substr(keyEnd + 1);
    tag.def.forExpr.assign(rest.substr(0, rest.find('\0')));
    tag.def.fill = fillFor(tag.def.keyExpr);
    if (!ReadTree(bytes, Get32(h, 0), tag.def.keyLength, tag.def.fill, &tag.read, nullptr)) return kErrBadIndex;
    tags->push_back(std::move(tag));
  }
  return kOk;
}

int WriteFileAtomically(const std::string& path, const std::string& image) {
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return kErrIo;
  size_t done = 0;
  while (done < image.size()) {
    ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return kErrIo;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return kErrIo;
  }
  return kOk;
}

}  // namespace qv::xb
