// Fuzz target: a vCard file offered to the phone book's import.
#include <cstddef>
#include <cstdint>

#include "app/phonebook/contactfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qv::TContactRead read = qv::ReadVCards(bytes);
  for (const qv::TContact& c : read.contacts) {
    // Every contact has a number, and no entry spans lines.
    if (c.number.isEmpty()) __builtin_trap();
    for (const QString* text : {&c.name, &c.number}) {
      if (text->contains(u'\n') || text->contains(u'\r')) __builtin_trap();
    }
  }
  return 0;
}
