// Fuzz target: the MR decoder (T.4 2-D) and, when bit 7 of the first byte
// is set, the same decoder on MH data.  See codec2d_fuzz.h.
#include "codec2d_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool mh = size > 0 && (data[0] & 128);
  qv::fuzz::FuzzDecoder(mh ? qv::TFaxCoding::MH : qv::TFaxCoding::MR, data, size);
  return 0;
}
