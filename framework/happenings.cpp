// Shared bodies of the reporters' variable-argument slots.
#include "framework/happenings.h"

uint8_t hr_reportTextGather(HapReporter* reporter, HapCode code, const char* format, ...) {
  if (reporter == nullptr || reporter->reportTextList == nullptr) return 1;
  va_list args;
  va_start(args, format);
  uint8_t result = reporter->reportTextList(reporter, code, format, args);
  va_end(args);
  return result;
}

uint8_t hr_reportMessageGather(HapReporter* reporter, HapCode code,
                               const Mcat_MessageNode* message, ...) {
  if (reporter == nullptr || reporter->reportMessageList == nullptr) return 1;
  va_list args;
  va_start(args, message);
  uint8_t result = reporter->reportMessageList(reporter, code, message, args);
  va_end(args);
  return result;
}
