// Fuzz target: the compound index reader on any bytes, then the same bytes
// as the index of a small table opened read-only (a damaged index must be
// refused or rebuilt in memory, never trusted into a crash).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tables/cdx.h"
#include "tables/xbengine.h"

using namespace qv;

namespace {

const std::string& TablePath() {
  static const std::string path = [] {
    const std::string p = "/tmp/qv_fuzz_cdx_" + std::to_string(::getpid()) + ".DBF";
    std::remove(p.c_str());
    xb_CreateNew(p, "XXXXXXXXXX", "XBFOX", 3);
    xb_CreateField("NAME", "C", 10, 0);
    xb_CreateField("AGE", "N", 3, 0);
    xb_CreateField("OK", "L", 1, 0);
    xb_CreateExec();
    for (const char* n : {"b", "a", "c"}) {
      xb_AppendBlank();
      xb_Replace("NAME", n);
      xb_Replace("AGE", "7");
    }
    xb_Close();
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<qv::xb::CdxTagData> tags;
  qv::xb::ReadCdx(bytes, [](const std::string&) { return ' '; }, &tags);

  const std::string table = TablePath();
  const std::string index = table.substr(0, table.size() - 4) + ".CDX";
  FILE* f = std::fopen(index.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  xb_CloseAll();
  if (xb_Use(table, "FUZZ", 1, "XBFOX")) {
    for (int order = 1; order <= xb_TagCount(); ++order) {
      xb_SetOrder(order);
      int walked = 0;
      for (xb_GoTop(); !xb_Eof() && walked < 100; xb_Skip(1), ++walked) xb_KeyData();
      xb_Seek("a");
    }
    xb_Close();
  }
  return 0;
}
