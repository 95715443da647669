// Fuzz target: the APF reader and page decoder on arbitrary files, plus
// joining and appending them.
#include <cstdint>
#include <cstdio>
#include <string>

#include "faxdoc/apffile.h"
#include "faxdoc/pagedecode.h"
#include "fuzztemp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  const std::string path = fuzz::WriteTemp("apf", data, size);
  if (path.empty()) return 0;
  (void)IsAPFFile(path);
  TFaxFileHeader header;
  if (ReadFaxHeader(path, header) == 0) {
    TApfReader reader;
    if (reader.Open(path) == 0) {
      const uint32_t pages = std::min<uint32_t>(header.PageCount + 1u, 6);
      for (uint32_t n = 1; n <= pages; ++n) {
        TRowOptions options;
        options.WhitespaceFrom = 4;
        options.WhitespaceTo = 2;
        options.HalfWidth = n % 2 == 0;
        options.Invert = n % 3 == 0;
        uint64_t rows = 0;
        DecodeApfPage(reader, n, options, [&rows](std::span<const uint8_t>) { ++rows; });
      }
      uint64_t end = 0;
      reader.EndOfPages(std::min<uint32_t>(header.PageCount, 64), end);
    }
    const std::string joined = path + ".join";
    if (JoinFaxFiles(joined, {path, path}) == 0) AppendFaxFile(joined, path);
    std::remove(joined.c_str());
  }
  std::remove(path.c_str());
  return 0;
}
