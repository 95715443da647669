// Fuzz target: the INI reader, the value parsers and a write on top of any text.
#include <cstdint>
#include <string>

#include "platform/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  qv::IniFile ini;
  ini.SetText(text);
  const std::string before = ini.Text();
  if (before != text) __builtin_trap();  // reading alone must keep every byte
  for (const std::string& section : ini.ReadSections()) {
    for (const std::string& key : ini.ReadSection(section)) {
      ini.ReadInteger(section, key, 0);
      ini.ReadBool(section, key, false);
    }
  }
  ini.WriteInteger("Modem", "ComPort", 1);
  if (ini.ReadInteger("Modem", "ComPort", 0) != 1) __builtin_trap();
  ini.EraseSection("Modem");
  if (ini.SectionExists("Modem")) __builtin_trap();
  return 0;
}
