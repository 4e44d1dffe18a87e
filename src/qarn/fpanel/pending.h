// Services the top-level menu routines call, and the log line of a routine whose service is not
// there (an object the root task has not made yet).
#pragma once
#include <cstdint>

// The cal-factor table editor is the store's (`cfTable`, null until the root task makes it).
#include "src/meas/cftables.h"

// The error list page is the store's.
#include "src/meas/error_list.h"

// The save/recall register list is the store's (`saveRecall`, null until the root task makes it).
#include "src/meas/saverecall.h"

// The self test the blank menu runs.
#include "src/diag/selftest/selftest.h"

namespace qarn {
// Logs (level 1) that a routine reached a service that is not there.
void missing(const char* routine, const char* service);
}  // namespace qarn
