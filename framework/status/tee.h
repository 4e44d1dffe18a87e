// The tee happening reporter ("Tee Happening Reporter"): a reporter that forwards every report to
// the reporters set into its n slots, in slot order; tees can feed tees. The result is 1 when any
// reporter returned non-zero, otherwise 0; empty slots are skipped. Forwarding and slot changes
// are serialised by the tee's lock ("thr"), which is held while the reporters are called.
#pragma once
#include <cstdint>
#include "framework/happenings.h"
#include "framework/oswrap.h"

struct MemMgr;
struct Hr_TeeHandle;

// 1 for a bad handle or index, or when the lock cannot be taken; otherwise 0. Null empties a slot.
using Hr_TeeSetReporterOp = int (*)(Hr_TeeHandle* h, int index, HapReporter* reporter);

struct Hr_TeeHandle {
  HapReporter reporter;                  // 0-10
  Hr_TeeSetReporterOp setReporter;       // 11
  Nox_NotSupportedOp unused12to19[8];
  MemMgr* memMgr;
  int count;                             // n, fixed at open
  HapReporter** reporters;               // n slots, null when n is 0
  Os_LockingSemaphore* lock;
};

// A tee of n slots, all empty; null for n below 0 or when memory or the lock cannot be had.
Hr_TeeHandle* hr_openTee(MemMgr* memMgr, int n);

// The identification text, "@(#)NOX Rev: 4.05.02; Tee Happening Reporter Rev 4.05".
extern const char tee_ident[];
