// Fuzz input as a file: the readers under test work on file names.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace qv::fuzz {

inline std::string WriteTemp(const char* tag, const uint8_t* data, size_t size) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            (std::string("qv_fuzz_") + tag + "_" + std::to_string(::getpid())))
                               .string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

}  // namespace qv::fuzz
