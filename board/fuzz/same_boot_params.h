// Field-by-field equality of two boot-line records, for the fuzz entries' round-trip checks.
#pragma once

#include <cstring>

#include "board/bootLine.h"

namespace tess::fuzz {

// strcmp stops at the terminator, so leftover bytes behind a text do not count, as they would with
// memcmp. Every text field must therefore be terminated. A field added to BootParams needs a term
// here, or the round-trip checks miss it.
inline bool sameRecord(const BootParams& a, const BootParams& b) {
  return std::strcmp(a.bootDev, b.bootDev) == 0 && a.unitNum == b.unitNum && a.procNum == b.procNum &&
         std::strcmp(a.hostName, b.hostName) == 0 && std::strcmp(a.bootFile, b.bootFile) == 0 &&
         std::strcmp(a.ead, b.ead) == 0 && std::strcmp(a.bad, b.bad) == 0 && std::strcmp(a.had, b.had) == 0 &&
         std::strcmp(a.gad, b.gad) == 0 && std::strcmp(a.usr, b.usr) == 0 &&
         std::strcmp(a.passwd, b.passwd) == 0 && a.flags == b.flags &&
         std::strcmp(a.targetName, b.targetName) == 0 && std::strcmp(a.startupScript, b.startupScript) == 0 &&
         std::strcmp(a.other, b.other) == 0;
}

}  // namespace tess::fuzz
