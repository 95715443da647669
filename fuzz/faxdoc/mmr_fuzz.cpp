// Fuzz target: the MMR decoder (T.6).  See codec2d_fuzz.h.
#include "codec2d_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzDecoder(qv::TFaxCoding::MMR, data, size);
  return 0;
}
