// Fuzz target: a table file of any bytes opened read-only, walked record by
// record with every field read, must give an error code or data, never a
// crash, a hang or an allocation beyond the file's size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tables/xbengine.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/qv_fuzz_dbf_" + std::to_string(::getpid()) + ".DBF";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  xb_CloseAll();
  if (xb_Use(path, "FUZZ", 1, "XBFOX")) {
    const int fields = xb_FieldCount();
    int walked = 0;
    for (xb_GoTop(); !xb_Eof() && walked < 100000; xb_Skip(1), ++walked) {
      for (int i = 1; i <= fields; ++i) {
        const std::string name = xb_FieldName(i);
        xb_GetString(name);
        xb_GetTrimString(name);
        xb_GetLogical(name);
        if (xb_FieldType(i) == 'D') xb_GetDateString(name);
      }
      std::string record;
      xb_GetRecord(&record);
    }
    if (fields > 0) xb_EvalTest("UPPER(" + xb_FieldName(1) + ")");
    xb_QueryRecCount();
    xb_Close();
  }
  std::remove(path.c_str());
  return 0;
}
