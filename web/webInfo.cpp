// The system's embedded file set, made from web/files by the build.
#include "web/http.h"

#include <mutex>

extern const HttpFileRecord webInfoFiles[];

int _init_WebInfo() {
  // Registered once, whether by the static initialiser below or by the web start.
  static std::once_flag once;
  std::call_once(once, [] { registerHttpFileset(webInfoFiles); });
  return 0;
}

namespace {
const int webInfoRegistered = _init_WebInfo();
}  // namespace
