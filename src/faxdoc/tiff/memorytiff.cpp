// libtiff's client I/O over a byte vector.
#include "faxdoc/tiff/memorytiff.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

TMemoryTiff& Of(thandle_t h) { return *static_cast<TMemoryTiff*>(h); }

tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
  TMemoryTiff& m = Of(h);
  const toff_t left = m.Pos < m.Bytes.size() ? m.Bytes.size() - m.Pos : 0;
  const tmsize_t k = std::min<tmsize_t>(n, tmsize_t(left));
  if (k > 0) std::memcpy(buf, m.Bytes.data() + m.Pos, size_t(k));
  m.Pos += toff_t(k);
  return k;
}

tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
  TMemoryTiff& m = Of(h);
  if (m.Pos + toff_t(n) > m.Bytes.size()) m.Bytes.resize(size_t(m.Pos + toff_t(n)));
  std::memcpy(m.Bytes.data() + m.Pos, buf, size_t(n));
  m.Pos += toff_t(n);
  return n;
}

toff_t Seek(thandle_t h, toff_t off, int whence) {
  TMemoryTiff& m = Of(h);
  const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.Pos : m.Bytes.size();
  m.Pos = base + off;
  return m.Pos;
}

int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return Of(h).Bytes.size(); }
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* OpenMemoryTiff(TMemoryTiff& file, const char* mode) {
  file.Pos = 0;
  if (mode[0] == 'w') file.Bytes.clear();
  return TIFFClientOpen("memory", mode, &file, Read, Write, Seek, Close, Size, Map, Unmap);
}

}  // namespace qv
