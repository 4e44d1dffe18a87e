// DmcHttp: the object view of one HTTP request for object handlers. Every operation forwards to
// the request functions and the registry of web/http.h. An object lives for one handler run;
// it cannot be copied.
//
// captureStdio makes the request's stream the calling task's standard output (bit 1) and error
// (bit 2) until the matching uncaptureStdio. The server sets no stream: a capture then reports
// EBADF in the task's error number and the task keeps its standard descriptors.
#pragma once
#include <cstdarg>

#include "web/http.h"

class DmcHttp;

class DmcHttpPrivate {
 public:
  DmcHttpPrivate(DmcHttp* owner, _HttpRequestInfo* request) : owner(owner), request(request) {}
  // Copies the private descriptor's data into the response; sets the finished flag. 0.
  int slurp(void* unused);

  DmcHttp* owner;
  _HttpRequestInfo* request;
  int reserved0 = 0;
  int reserved1 = 0;
  int descriptor = -1;  // read by slurp; nothing sets it
  int reserved2 = 0;
  int captureCount = 0;
  int finished = 0;
  int reserved3 = 0;
};

class DmcHttp {
 public:
  explicit DmcHttp(void* request);
  ~DmcHttp();
  DmcHttp(const DmcHttp&) = delete;
  DmcHttp& operator=(const DmcHttp&) = delete;

  const char* url();
  const char* urlArgs();
  void* urlParm();
  void* ssiParm();
  const char* ssiName();
  const char* ssiArgs();

  static DmcError extractValue(const char* args, const char* name, char* buffer, int size);
  DmcError extractValue(const char* name, char* buffer, int size);
  static int decodeBase64(void* out, void* in, unsigned int inLength, unsigned int outSize);

  int genHttpHeader(HttpResponseNum status, HttpDataType type, unsigned int length);
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  static int httpPrintf(DmcHttp* object, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  int write(const void* data, unsigned int count);
  int rawWrite(const void* data, unsigned int count);
  int flushOutput();
  void skipHttpHeader();
  int setExpireTime(unsigned int seconds);
  uint32_t userPermissions();
  uint32_t passwordMode();
  int getSocket();

  static DmcError registerCallback(const char* url, DmcError (*fn)(DmcHttp*), void* parm,
                                   DmcPasswordMode mode, unsigned long permissions);
  DmcError unregisterCallback(const char* url, DmcError (*fn)(DmcHttp*), void* parm);
  DmcError ssiBind(const char* name, void* parm, DmcError (*fn)(DmcHttp*), bool global);
  // Emitters: the variable is read when the tag is met.
  DmcError ssiBind(const char* name, const char* const* variable, bool global);
  DmcError ssiBind(const char* name, const float* variable, bool global);
  DmcError ssiBind(const char* name, const double* variable, bool global);
  DmcError ssiBind(const char* name, const long* variable, bool global);
  DmcError ssiBind(const char* name, const int* variable, bool global);
  DmcError ssiBind(const char* name, const unsigned long* variable, bool global);
  DmcError ssiBind(const char* name, const unsigned int* variable, bool global);
  DmcError ssiBind(const char* name, const unsigned char* variable, bool global);
  DmcError ssiEmit(const char* name);
  int dumpMemory(const void* address, unsigned int count, unsigned int width);
  int captureStdio(int which);
  int uncaptureStdio(int which);
  static _HttpRequestInfo* getHttpRequestInfo(DmcHttp* object);

  DmcHttpPrivate* d();

 private:
  int vprintf(const char* format, va_list args);
  DmcHttpPrivate* priv_;
};
