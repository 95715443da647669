// Chunked sorted storage of index entries.
#include "tables/keyset.h"

#include <algorithm>
#include <cstring>

namespace qv::xb {

namespace {
// With 128 here, a chunk that reaches 256 entries splits into two chunks of 128.
constexpr size_t kChunkEntries = 128;  // a chunk splits when it holds twice this

// Reads the last four bytes as a big-endian number, e.g. 00 00 01 02 gives 258; width must be at
// least 4.
uint32_t RecnoOf(const char* entry, size_t width) {
  uint32_t v = 0;
  for (size_t i = width - 4; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(entry[i]);
  return v;
}
}  // namespace

void KeySet::Reset(size_t width) {
  width_ = width;
  size_ = 0;
  chunks_.clear();
}

// Past the last entry of a chunk, the position moves to index 0 of the next chunk. From the last
// chunk this yields End(), because no chunk is ever left empty.
KeySet::Pos KeySet::Next(Pos p) const {
  if (++p.index >= ChunkCount(p.chunk)) {
    ++p.chunk;
    p.index = 0;
  }
  return p;
}

// From index 0, including End(), the position steps to the last entry of the previous chunk.
KeySet::Pos KeySet::Prev(Pos p) const {
  if (p.index > 0) {
    --p.index;
    return p;
  }
  --p.chunk;
  p.index = static_cast<uint32_t>(ChunkCount(p.chunk) - 1);
  return p;
}

// Binary search over the chunks' last entries. Because the chunks are sorted end to end, the first
// chunk whose last entry is at or past the probe holds the bound; the result is chunks_.size()
// when none is.
uint32_t KeySet::FindChunk(std::string_view probe, bool upper) const {
  uint32_t lo = 0, hi = static_cast<uint32_t>(chunks_.size());
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const std::vector<char>& c = chunks_[mid];
    const std::string_view last(c.data() + c.size() - width_, width_);
    const int cmp = last.compare(probe);
    if (upper ? cmp > 0 : cmp >= 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Inside the chosen chunk the bound always exists, because that chunk's last entry is not below
// the probe.
KeySet::Pos KeySet::LowerBound(std::string_view probe) const {
  const uint32_t chunk = FindChunk(probe, false);
  if (chunk >= chunks_.size()) return End();
  size_t lo = 0, hi = ChunkCount(chunk);
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (At(Pos{chunk, static_cast<uint32_t>(mid)}).compare(probe) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return Pos{chunk, static_cast<uint32_t>(lo)};
}

// The same search as LowerBound, except that entries equal to the probe are skipped.
KeySet::Pos KeySet::UpperBound(std::string_view probe) const {
  const uint32_t chunk = FindChunk(probe, true);
  if (chunk >= chunks_.size()) return End();
  size_t lo = 0, hi = ChunkCount(chunk);
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (At(Pos{chunk, static_cast<uint32_t>(mid)}).compare(probe) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return Pos{chunk, static_cast<uint32_t>(lo)};
}

// Entries of the wrong width, or any entry while the width is 0, are refused. An entry past every
// existing one is appended to the last chunk. Splitting keeps the first 128 entries and moves the
// rest into a new chunk placed right after.
bool KeySet::Insert(std::string_view entry) {
  if (entry.size() != width_ || width_ == 0) return false;
  if (chunks_.empty()) {
    chunks_.emplace_back(entry.begin(), entry.end());
    size_ = 1;
    return true;
  }
  Pos p = LowerBound(entry);
  if (!IsEnd(p) && At(p) == entry) return false;
  if (IsEnd(p)) p = Pos{static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(ChunkCount(
                                                                         static_cast<uint32_t>(chunks_.size() - 1)))};
  std::vector<char>& c = chunks_[p.chunk];
  c.insert(c.begin() + static_cast<std::ptrdiff_t>(p.index * width_), entry.begin(), entry.end());
  ++size_;
  if (c.size() >= 2 * kChunkEntries * width_) {
    std::vector<char> upper(c.begin() + static_cast<std::ptrdiff_t>(kChunkEntries * width_), c.end());
    c.resize(kChunkEntries * width_);
    chunks_.insert(chunks_.begin() + p.chunk + 1, std::move(upper));
  }
  return true;
}

// A chunk that becomes empty is removed, which FindChunk and Next rely on.
bool KeySet::Erase(std::string_view entry) {
  if (entry.size() != width_) return false;
  const Pos p = LowerBound(entry);
  if (IsEnd(p) || At(p) != entry) return false;
  std::vector<char>& c = chunks_[p.chunk];
  const auto at = c.begin() + static_cast<std::ptrdiff_t>(p.index * width_);
  c.erase(at, at + static_cast<std::ptrdiff_t>(width_));
  if (c.empty()) chunks_.erase(chunks_.begin() + p.chunk);
  --size_;
  return true;
}

// Fills 128-entry chunks; entries of the wrong width are skipped, so a chunk can hold fewer, and
// width_ is left unchanged.
void KeySet::AssignSorted(const std::vector<std::string>& sorted) {
  chunks_.clear();
  size_ = 0;
  for (size_t i = 0; i < sorted.size(); i += kChunkEntries) {
    const size_t n = std::min(kChunkEntries, sorted.size() - i);
    std::vector<char> c;
    c.reserve(n * width_);
    for (size_t k = 0; k < n; ++k) {
      const std::string& e = sorted[i + k];
      if (e.size() != width_) continue;
      c.insert(c.end(), e.begin(), e.end());
      ++size_;
    }
    if (!c.empty()) chunks_.push_back(std::move(c));
  }
}

// Compacts each chunk in place while rewriting the trailing record number. For example, with
// newNumber {0,0,1,2}, record 1 is dropped and record 2 becomes 1. Record numbers outside the
// mapping are dropped too, and chunks left empty are removed.
void KeySet::Renumber(const std::vector<uint32_t>& newNumber) {
  size_ = 0;
  for (std::vector<char>& c : chunks_) {
    size_t out = 0;
    for (size_t in = 0; in + width_ <= c.size(); in += width_) {
      const uint32_t r = RecnoOf(c.data() + in, width_);
      if (r >= newNumber.size() || newNumber[r] == 0) continue;
      if (out != in) std::memmove(c.data() + out, c.data() + in, width_);
      const uint32_t n = newNumber[r];
      for (int b = 0; b < 4; ++b) c[out + width_ - 4 + b] = static_cast<char>(n >> (24 - 8 * b));
      out += width_;
    }
    c.resize(out);
    size_ += out / width_;
  }
  chunks_.erase(std::remove_if(chunks_.begin(), chunks_.end(), [](const std::vector<char>& c) { return c.empty(); }),
                chunks_.end());
}

// Sizes are compared first; the walk then covers every entry, because ForEach cannot stop early.
bool KeySet::Equals(const std::vector<std::string>& sorted) const {
  if (sorted.size() != size_) return false;
  size_t i = 0;
  bool same = true;
  ForEach([&](std::string_view e) {
    if (same && sorted[i] != e) same = false;
    ++i;
  });
  return same;
}

}  // namespace qv::xb
