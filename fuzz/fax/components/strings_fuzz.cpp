// Fuzz target: loading a string resource of any bytes and looking texts up.
#include <cstdint>
#include <vector>

#include "fax/components/faxexceptions.h"
#include "fax/components/faxstrings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::TStringTable table;
  try {
    table.Load(std::vector<uint8_t>(data, data + size));
  } catch (const qv::EStringResourceError&) {
    return 0;
  }
  for (uint32_t id = 0; id < 64; ++id) table.Text(id);
  return 0;
}
