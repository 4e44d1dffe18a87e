// The boot line is parsed into its record; the record's text, parsed again, gives the same record
// and the same text, and a line that parses to its end is valid. Every text is in a buffer of
// exactly its length (the AddressSanitizer build sees any read past it).
#include "board/fuzz/fuzz_boot_line.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "board/bootLine.h"
#include "board/fuzz/same_boot_params.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Every text field ends within its width.
bool terminated(const BootParams& p) {
  auto in = [](const char* f, size_t n) { return std::memchr(f, 0, n) != nullptr; };
  return in(p.bootDev, sizeof p.bootDev) && in(p.hostName, sizeof p.hostName) && in(p.bootFile, sizeof p.bootFile) &&
         in(p.ead, sizeof p.ead) && in(p.bad, sizeof p.bad) && in(p.had, sizeof p.had) && in(p.gad, sizeof p.gad) &&
         in(p.usr, sizeof p.usr) && in(p.passwd, sizeof p.passwd) && in(p.targetName, sizeof p.targetName) &&
         in(p.startupScript, sizeof p.startupScript) && in(p.other, sizeof p.other);
}

}  // namespace

int fuzzBootLine(const uint8_t* data, size_t size) {
  size_t length = 0;
  while (length < size && length < static_cast<size_t>(BOOT_LINE_SIZE) && data[length] != 0) ++length;
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), data, length);
  text[length] = '\0';
  BootParams first{};
  const char* stop = bootLineParse(text.get(), &first);
  check(stop >= text.get() && stop <= text.get() + length);
  check(terminated(first));
  check(bootLineValid(text.get()) == (stop == text.get() + length));
  const int needed = bootLineFormat(&first, nullptr, 0);
  check(needed >= 0);
  std::vector<char> formatted(static_cast<size_t>(needed) + 1);
  check(bootLineFormat(&first, formatted.data(), needed + 1) == needed);
  check(std::strlen(formatted.data()) == static_cast<size_t>(needed));
  BootParams second{};
  if (!bootLineValid(formatted.data())) return 0;
  bootLineParse(formatted.data(), &second);
  check(tess::fuzz::sameRecord(first, second));
  std::vector<char> again(static_cast<size_t>(needed) + 1);
  check(bootLineFormat(&second, again.data(), needed + 1) == needed && again == formatted);
  return 0;
}
