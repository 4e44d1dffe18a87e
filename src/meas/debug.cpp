/*
 * Passes printf-style arguments to the logger, and reports success for messages the threshold
 * suppresses.
 */
#include "src/meas/debug.h"

#include <cstdarg>

#include "framework/logging.h"

int meas_debugPrint(const char* format, ...) {
  if (GetC1PrintfLogThresholdLevel() < 2) return 0;
  va_list args;
  va_start(args, format);
  const int r = LoggingPrintf(0, format, args);
  va_end(args);
  return r < 0 ? 0x30011 : 0;
}
