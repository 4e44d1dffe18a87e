// An image is checked in a buffer of exactly its size (so that the AddressSanitizer build sees
// any read past it); a valid one is shown as the boot monitor shows it. A table is renumbered and
// searched: the renumbered valid entries must hold the priorities 1..n once each.
#include "board/fuzz/fuzz_image.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "board/updLib.h"

namespace {

void checkImage(const uint8_t* data, size_t size) {
  std::unique_ptr<unsigned char[]> image(new unsigned char[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(image.get(), data, size);
  const unsigned int length = updCodeValidate(image.get(), size);
  if (length > size) std::abort();
  if (length != 0 && updImageShow(image.get(), 0xFFF00000u) != 0) std::abort();
}

void checkTable(const uint8_t* data, size_t size) {
  unsigned char table[16] = {};
  std::memcpy(table, data, size < 16 ? size : 16);
  const int count = updTableClean(table);
  int seen[5] = {};
  for (int i = 0; i < 4; ++i) {
    const int p = updPriorityGet(i, table);
    const unsigned int address = updAddrGet(i, table);
    if (p >= 1 && p <= 4) {
      ++seen[p];
      if (updIndexGet(address, table) < 0) std::abort();
    } else if (address != 0) {
      std::abort();
    }
  }
  for (int p = 1; p <= 4; ++p)
    if (seen[p] != (p <= count ? 1 : 0)) std::abort();
  const int added = updAddEntry(0xFFE00000u, 1 + count % 4, table);
  if ((added == 2) != (count == 4) || updTableClean(table) != (count == 4 ? 4 : count + 1)) std::abort();
}

}  // namespace

int fuzzFirmwareImage(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0)
    checkImage(data + 1, size - 1);
  else
    checkTable(data + 1, size - 1);
  return 0;
}
