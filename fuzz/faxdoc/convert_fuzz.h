// Shared body of the converter's reader fuzz targets: the input bytes go
// into a scratch file, which is converted into a scratch APF file with the
// default options and then with fine resolution and no scaling.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "faxdoc/faxconvert.h"

namespace qv::fuzz {

inline std::string ScratchPath(const char* what) {
  return (std::filesystem::temp_directory_path() / ("qv_fuzz_" + std::to_string(::getpid()) + "_" + what)).string();
}

inline void ConvertBytes(const uint8_t* data, size_t size,
                         const std::function<std::unique_ptr<TFaxInputReader>()>& makeReader) {
  const std::string in = ScratchPath("in.img");
  const std::string out = ScratchPath("out.apf");
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  for (int pass = 0; pass < 2; ++pass) {
    TFaxConverterState state;
    if (pass == 1) {
      state.HighRes = true;
      state.Options = 0;
      state.PageWidth = 2048;
    }
    state.Reader = makeReader();
    ConvertFile(state, in, out);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace qv::fuzz
