// DmcHttp: forwards to the request functions and the registry.
#include "web/DmcHttp.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/fioLib.h"
#include "platform/ticks.h"
#include "platform/vxtypes.h"

namespace {

// The parameter is the address of a char pointer, not the text itself, so the text may be
// repointed after binding and the tag shows the current one. A null at either level emits nothing.
DmcError emitText(DmcHttp* o) {
  auto* v = static_cast<const char* const*>(o->ssiParm());
  if (v && *v) o->write(*v, static_cast<unsigned>(std::strlen(*v)));
  return DMC_OK;
}
// T must match the type of the bound pointer, because the void* in the registry has lost it. %g
// keeps six significant digits: 3.14159265 goes out as 3.14159, and 1000000 as 1e+06.
template <typename T>
DmcError emitFloat(DmcHttp* o) {
  o->printf("%g", static_cast<double>(*static_cast<const T*>(o->ssiParm())));
  return DMC_OK;
}
// Widening to long lets one format serve both int and long. The bound pointer is dereferenced
// untested, so it must not be null.
template <typename T>
DmcError emitSigned(DmcHttp* o) {
  o->printf("%ld", static_cast<long>(*static_cast<const T*>(o->ssiParm())));
  return DMC_OK;
}
template <typename T>
DmcError emitUnsigned(DmcHttp* o) {
  o->printf("%lu", static_cast<unsigned long>(*static_cast<const T*>(o->ssiParm())));
  return DMC_OK;
}
// Emits the byte as a decimal number, not as a character: 65 gives "65", not "A".
DmcError emitByte(DmcHttp* o) {
  o->printf("%d", *static_cast<const unsigned char*>(o->ssiParm()));
  return DMC_OK;
}

}  // namespace

// The void* must really point to an _HttpRequestInfo, as the cast is unchecked. The request is
// borrowed: the destructor frees only the private part.
DmcHttp::DmcHttp(void* request)
    : priv_(new DmcHttpPrivate(this, static_cast<_HttpRequestInfo*>(request))) {}

DmcHttp::~DmcHttp() { delete priv_; }

DmcHttpPrivate* DmcHttp::d() { return priv_; }

_HttpRequestInfo* DmcHttp::getHttpRequestInfo(DmcHttp* object) {
  return object ? object->priv_->request : nullptr;
}

const char* DmcHttp::url() { return priv_->request->url; }
const char* DmcHttp::urlArgs() { return priv_->request->args; }
// The parameter belongs to the registry entry in hookItem. Null means either that no entry is set
// or that it was registered with a null parameter.
void* DmcHttp::urlParm() {
  return priv_->request->hookItem ? priv_->request->hookItem->parm : nullptr;
}
// SSI functions and URL handlers share hookItem, so an emitter finds its variable only while
// hookItem points at its own entry.
void* DmcHttp::ssiParm() { return urlParm(); }
const char* DmcHttp::ssiName() { return priv_->request->ssiName; }
const char* DmcHttp::ssiArgs() { return priv_->request->ssiArgs; }

// Null arguments count as "value not found" here and do not reach the library. The :: is needed
// because the plain name would find the member overloads instead.
DmcError DmcHttp::extractValue(const char* args, const char* name, char* buffer, int size) {
  if (!args || !buffer) return DMC_ERR_VALUE;
  return ::extractValue(args, name, buffer, size) == 0 ? DMC_OK : DMC_ERR_VALUE;
}

DmcError DmcHttp::extractValue(const char* name, char* buffer, int size) {
  return extractValue(urlArgs(), name, buffer, size);
}

int DmcHttp::decodeBase64(void* out, void* in, unsigned int inLength, unsigned int outSize) {
  return ::decodeBase64(out, in, inLength, outSize);
}

// The length becomes signed on the way, so 0xFFFFFFFF arrives as -1.
int DmcHttp::genHttpHeader(HttpResponseNum status, HttpDataType type, unsigned int length) {
  return ::genHttpHeader(priv_->request, status, type, static_cast<int32_t>(length));
}

// Common end of printf and httpPrintf: a variable argument list cannot be passed on through "...",
// so both hand over a va_list.
int DmcHttp::vprintf(const char* format, va_list args) {
  return vfHttpPrintf(priv_->request, format, args);
}

int DmcHttp::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintf(format, args);
  va_end(args);
  return n;
}

int DmcHttp::httpPrintf(DmcHttp* object, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = object->vprintf(format, args);
  va_end(args);
  return n;
}

int DmcHttp::write(const void* data, unsigned int count) {
  return httpWrite(priv_->request, data, static_cast<int>(count));
}

int DmcHttp::rawWrite(const void* data, unsigned int count) {
  return httpRawWrite(priv_->request, data, static_cast<int>(count));
}

int DmcHttp::flushOutput() {
  httpWrite(priv_->request, "", 0);
  return httpFlush(priv_->request);
}

// Sends nothing; it only marks the header as already sent.
void DmcHttp::skipHttpHeader() { priv_->request->headerSent = 1; }

int DmcHttp::setExpireTime(unsigned int seconds) {
  // 0 and 0xFFFFFFFF are stored as the markers 0 and -1, not as times. Other values are offsets
  // from now: 60 at clock second 1000 stores 1060.
  if (seconds == 0 || seconds == 0xFFFFFFFFu) {
    priv_->request->expireTime = seconds == 0 ? 0 : static_cast<time_t>(-1);
  } else {
    vx_timespec now{};
    vx_clock_gettime(VX_CLOCK_REALTIME, &now);
    priv_->request->expireTime = static_cast<time_t>(now.tv_sec) + seconds;
  }
  return 0;
}

uint32_t DmcHttp::userPermissions() { return priv_->request->userPermissions; }
uint32_t DmcHttp::passwordMode() { return priv_->request->passwordMode; }
int DmcHttp::getSocket() { return priv_->request->socket; }

DmcError DmcHttp::registerCallback(const char* url, DmcError (*fn)(DmcHttp*), void* parm,
                                   DmcPasswordMode mode, unsigned long permissions) {
  registerCppHttpFunction(url, fn, parm, HTTP_M_POST | HTTP_M_GET | HTTP_M_HEAD, mode,
                          static_cast<uint32_t>(permissions));
  return DMC_OK;
}

DmcError DmcHttp::unregisterCallback(const char*, DmcError (*)(DmcHttp*), void*) { return DMC_OK; }

// A global binding goes into the shared registry as an SSI entry; otherwise it goes on this
// request's own list, which httpFreeSsiList releases. The parameter is kept as a pointer, so the
// variable must outlive the binding.
DmcError DmcHttp::ssiBind(const char* name, void* parm, DmcError (*fn)(DmcHttp*), bool global) {
  if (global)
    registerCppHttpFunction(name, fn, parm, HTTP_M_SSI, DMC_PASSWORD_SSI, 2);
  else
    registerCppSSIFunction(priv_->request, name, fn, parm);
  return DMC_OK;
}

// The const_cast only fits the pointer into the void* parameter; emitText reads it as const again.
// Each typed overload below must name the emitter of its own variable type.
DmcError DmcHttp::ssiBind(const char* name, const char* const* v, bool global) {
  return ssiBind(name, const_cast<char**>(v), emitText, global);
}
DmcError DmcHttp::ssiBind(const char* name, const float* v, bool global) {
  return ssiBind(name, const_cast<float*>(v), emitFloat<float>, global);
}
DmcError DmcHttp::ssiBind(const char* name, const double* v, bool global) {
  return ssiBind(name, const_cast<double*>(v), emitFloat<double>, global);
}
DmcError DmcHttp::ssiBind(const char* name, const long* v, bool global) {
  return ssiBind(name, const_cast<long*>(v), emitSigned<long>, global);
}
DmcError DmcHttp::ssiBind(const char* name, const int* v, bool global) {
  return ssiBind(name, const_cast<int*>(v), emitSigned<int>, global);
}
DmcError DmcHttp::ssiBind(const char* name, const unsigned long* v, bool global) {
  return ssiBind(name, const_cast<unsigned long*>(v), emitUnsigned<unsigned long>, global);
}
DmcError DmcHttp::ssiBind(const char* name, const unsigned int* v, bool global) {
  return ssiBind(name, const_cast<unsigned int*>(v), emitUnsigned<unsigned int>, global);
}
DmcError DmcHttp::ssiBind(const char* name, const unsigned char* v, bool global) {
  return ssiBind(name, const_cast<unsigned char*>(v), emitByte, global);
}

DmcError DmcHttp::ssiEmit(const char* name) {
  return httpInclude(priv_->request, name, 3) == 0 ? DMC_OK : DMC_ERR_INCLUDE;
}

int DmcHttp::dumpMemory(const void* address, unsigned int count, unsigned int width) {
  // Other widths fall back to single bytes, so count then means bytes. Otherwise count is in units
  // of width: 3 units of width 4 dump 12 bytes, all of which must be readable.
  if (width != 1 && width != 2 && width != 4) width = 1;
  const auto* bytes = static_cast<const unsigned char*>(address);
  const unsigned total = count * width;
  int written = 0;
  for (unsigned line = 0; line < total; line += 16) {
    char text[128];
    int n = std::snprintf(text, sizeof text, "%08lx  ",
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes + line)) &
                              0xFFFFFFFFul);
    const unsigned inLine = total - line < 16 ? total - line : 16;
    for (unsigned i = 0; i < 16; ++i) {
      // A space follows each complete group, at i = 3, 7, 11 and 15 for width 4. Bytes appear in
      // memory order, not as word values.
      const bool groupEnd = (i + 1) % width == 0;
      if (i < inLine)
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), groupEnd ? "%02x " : "%02x",
                           bytes[line + i]);
      else
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), groupEnd ? "   " : "  ");
    }
    write(text, static_cast<unsigned>(n));
    written += n;
    n = std::snprintf(text, sizeof text, "  *");
    for (unsigned i = 0; i < 16; ++i) {
      char c = ' ';
      if (i < inLine) {
        unsigned char b = bytes[line + i];
        // Only printable ASCII is shown as is, so control bytes cannot break the line layout.
        c = b >= 32 && b <= 126 ? static_cast<char>(b) : '.';
      }
      text[n++] = c;
    }
    text[n++] = '*';
    text[n++] = '\n';
    write(text, static_cast<unsigned>(n));
    written += n;
  }
  return written;
}

int DmcHttp::captureStdio(int which) {
  // Captures nest by count: only the first redirects, and the which of an inner call has no
  // effect.
  if (++priv_->captureCount == 1) {
    // Output already buffered must leave before the redirected text, or the two would appear out
    // of order.
    flushOutput();
    FILE* stream = priv_->request->stream;
    if (stream) std::fflush(stream);
    const int fd = stream ? fileno(stream) : -1;
    // Without a stream on the connection the task keeps its standard descriptors.
    if (which & 1) ioTaskStdSet(0, 1, fd);
    if (which & 2) ioTaskStdSet(0, 2, fd);
    if (fd < 0) errnoSet(EBADF);
  }
  return 0;
}

int DmcHttp::uncaptureStdio(int which) {
  // Text still in the stdio buffers must go out while the descriptors point at the request's
  // stream; flushed after the reset, it would land on the task's own output.
  std::fflush(stdout);
  std::fflush(stderr);
  // The test for a positive count keeps an unmatched call from driving it below zero. Only the
  // outermost release resets descriptors, by its own which, so that should equal the one of the
  // first capture.
  if (priv_->captureCount > 0 && --priv_->captureCount == 0) {
    if (which & 1) ioTaskStdSet(0, 1, -1);
    if (which & 2) ioTaskStdSet(0, 2, -1);
  }
  return 0;
}

int DmcHttpPrivate::slurp(void*) {
  char* buffer = static_cast<char*>(std::malloc(1024));
  if (!buffer) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
    return 0;
  }
  for (;;) {
    ssize_t n = descriptor >= 0 ? ::read(descriptor, buffer, 4) : -1;
    // End of data (0) and a failed read (-1) end the loop alike, as does a descriptor of -1;
    // finished is set in each case.
    if (n <= 0) break;
    owner->write(buffer, static_cast<unsigned>(n));
  }
  std::free(buffer);
  finished = 1;
  return 0;
}
