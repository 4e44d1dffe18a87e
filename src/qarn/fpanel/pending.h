// Services the top-level menu routines call whose modules are not linked yet. Each is a weak
// reference: until its module lands the routine logs the missing service once and goes on.
#pragma once
#include <cstdint>

// The cal-factor table editor is the store's (`cfTable`, null until the root task makes it).
#include "src/meas/cftables.h"

// The error list page is the store's.
#include "src/meas/error_list.h"

// The save/recall register list is the store's (`saveRecall`, null until the root task makes it).
#include "src/meas/saverecall.h"

uint8_t instrumentSelfTest() __attribute__((weak));


namespace qarn {
// Logs (level 1) that a routine reached a service that is not linked.
void missing(const char* routine, const char* service);
}  // namespace qarn
