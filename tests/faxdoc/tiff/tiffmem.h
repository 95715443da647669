// TIFF files in memory for libtiff: the codec cross-checks and the codec
// benchmarks write and read TIFFs over a byte vector instead of a file.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::test {

struct TMemTiff {
  std::vector<uint8_t> Data;
  toff_t Pos = 0;
};

namespace memtiff {

inline tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<TMemTiff*>(h);
  const tmsize_t avail = tmsize_t(m->Data.size()) - tmsize_t(m->Pos);
  const tmsize_t take = std::max<tmsize_t>(0, std::min(n, avail));
  if (take > 0) std::memcpy(buf, m->Data.data() + m->Pos, size_t(take));
  m->Pos += toff_t(take);
  return take;
}
inline tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<TMemTiff*>(h);
  if (m->Pos + toff_t(n) > m->Data.size()) m->Data.resize(size_t(m->Pos + toff_t(n)));
  std::memcpy(m->Data.data() + m->Pos, buf, size_t(n));
  m->Pos += toff_t(n);
  return n;
}
inline toff_t Seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMemTiff*>(h);
  if (whence == SEEK_SET) m->Pos = off;
  if (whence == SEEK_CUR) m->Pos += off;
  if (whence == SEEK_END) m->Pos = m->Data.size() + off;
  return m->Pos;
}
inline int Close(thandle_t) { return 0; }
inline toff_t Size(thandle_t h) { return static_cast<TMemTiff*>(h)->Data.size(); }
inline int Map(thandle_t, void**, toff_t*) { return 0; }
inline void Unmap(thandle_t, void*, toff_t) {}

}  // namespace memtiff

// Opens `f` for libtiff ("r" or "w"); writing starts an empty file.
inline TIFF* OpenMemTiff(TMemTiff& f, const char* mode) {
  f.Pos = 0;
  if (mode[0] == 'w') f.Data.clear();
  return TIFFClientOpen("mem", mode, &f, memtiff::Read, memtiff::Write, memtiff::Seek, memtiff::Close,
                        memtiff::Size, memtiff::Map, memtiff::Unmap);
}

}  // namespace qv::test
