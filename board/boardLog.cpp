#include "board/boardLog.h"

#include <cstdarg>
#include <cstdio>

#include "framework/logging.h"

void boardLog(const char* fmt, ...) {
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  corvid1_printf(1, "%s", line);
}
