// Fuzz target: a CSV file offered to the phone book's import, and the
// export of what it read, which must read back the same.
#include <cstddef>
#include <cstdint>

#include "app/phonebook/contactfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qv::TContactRead read = qv::ReadCsvContacts(bytes);
  if (read.contacts.empty()) return 0;
  const qv::TContactRead back = qv::ReadCsvContacts(qv::WriteCsvContacts(read.contacts));
  // Entries come back as they went, except that an entry empty on both sides is dropped.
  std::vector<qv::TContact> expected;
  for (const qv::TContact& c : read.contacts) {
    if (!c.name.isEmpty() || !c.number.isEmpty()) expected.push_back(c);
  }
  if (back.contacts != expected) __builtin_trap();
  return 0;
}
