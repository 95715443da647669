// The entries of one index tag in memory: fixed-width byte strings (key
// bytes, then the record number big-endian) kept sorted in chunks of
// contiguous storage.  Inserting or erasing moves at most one chunk, a walk
// reads neighbouring memory, and no entry needs an allocation of its own.
// Positions are plain (chunk, index) pairs: any insert or erase makes them
// stale, which the engine tracks with a generation number per tag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::xb {

class KeySet {
 public:
  struct Pos {
    uint32_t chunk = 0;
    uint32_t index = 0;
  };

  explicit KeySet(size_t width = 0) : width_(width) {}
  void Reset(size_t width);
  size_t Width() const { return width_; }
  size_t Size() const { return size_; }

  Pos Begin() const { return Pos{0, 0}; }
  Pos End() const { return Pos{static_cast<uint32_t>(chunks_.size()), 0}; }
  bool IsBegin(Pos p) const { return p.chunk == 0 && p.index == 0; }
  bool IsEnd(Pos p) const { return p.chunk >= chunks_.size(); }
  std::string_view At(Pos p) const {
    return std::string_view(chunks_[p.chunk].data() + p.index * width_, width_);
  }
  Pos Next(Pos p) const;
  Pos Prev(Pos p) const;  // not for Begin()

  // First entry not less than (LowerBound) or greater than (UpperBound) the
  // probe, compared as byte strings (a shorter probe sorts before the
  // entries it is a prefix of).
  Pos LowerBound(std::string_view probe) const;
  Pos UpperBound(std::string_view probe) const;

  bool Insert(std::string_view entry);  // false when it is there already
  bool Erase(std::string_view entry);   // false when it is not there
  // Replaces the contents with entries already sorted and unique.
  void AssignSorted(const std::vector<std::string>& sorted);
  // Drops the entries of records mapped to 0 and renumbers the others;
  // the mapping must keep record order.
  void Renumber(const std::vector<uint32_t>& newNumber);
  bool Equals(const std::vector<std::string>& sorted) const;

  template <typename F>
  void ForEach(F f) const {
    for (const std::vector<char>& c : chunks_) {
      for (size_t i = 0; i + width_ <= c.size(); i += width_) f(std::string_view(c.data() + i, width_));
    }
  }

 private:
  size_t ChunkCount(uint32_t chunk) const { return chunks_[chunk].size() / width_; }
  // Index of the first chunk whose last entry is >= probe (or > probe).
  uint32_t FindChunk(std::string_view probe, bool upper) const;

  size_t width_;
  size_t size_ = 0;
  std::vector<std::vector<char>> chunks_;
};

}  // namespace qv::xb
