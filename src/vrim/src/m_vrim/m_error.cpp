// The library's error texts and ready-made error handlers.
#include <cstdio>

#include "src/vrim/src/m_vrim/vrimint.h"
#include "platform/tasks.h"

namespace {

const char* const kTexts[] = {
    "No error", "Syntax error", "Invalid symbolic name", "Bad address", "Invalid INST",
    "Invalid parameter", "No connection", "Permision denied", "Operation not supported",
    "Out of resources", "Interface not active", "Locked by another user", "Interface not locked",
    "Invalid format", "Data integrity violation", "Timeout occurred", "Arithmetic overflow",
    "Generic I/O error", "Generic O.S. error", "Invalid map request",
    "Device is not active or available", "Invalid address", "Operation not implemented",
    "Externally aborted", "Invalid configuration", "Commander session is not active or available",
    "Version Incompatibility", "Nested I/O prohibited",
    "Interface already in use by non-VRIM process", nullptr, "Bus Error detected",
    "Bus Error with retry"};

void writeLine(INST id, int32_t error) {
  const char* text = igeterrstr(error);
  if (text == nullptr) text = igeterrstr(130);
  char line[256];
  isession* s = vrim_session(id);
  if (id == 0)
    std::snprintf(line, sizeof line, "ERROR: %s\n", text);
  else if (s != nullptr)
    std::snprintf(line, sizeof line, "ERROR: %s: %s\n", s->vrimAddress ? s->vrimAddress : s->openAddress, text);
  else
    std::snprintf(line, sizeof line, "ERROR: <bad INST>: %s\n", text);
  vrim_put_log(line);
}

}  // namespace

const char* igeterrstr(int32_t error) {
  if (error >= 0 && error < static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0])) return kTexts[error];
  switch (error) {
    case 128: return "Internal error occurred";
    case 129: return "Process interrupt occurred";
    case 130: return "Unknown error value";
    default: return nullptr;
  }
}

void I_ERROR_NO_EXIT(INST id, int32_t error) { writeLine(id, error); }

void I_ERROR_EXIT(INST id, int32_t error) {
  writeLine(id, error);
  vrim_thread_exit();
  taskDelete(0);
}
