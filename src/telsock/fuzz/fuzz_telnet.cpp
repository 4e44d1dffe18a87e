// A telnet connection's driver handle opened on the driver core as the service opens one (without
// its watchdog and control threads), its client socket one end of a local socket pair. The client's
// bytes arrive block by block through the receive step the watchdog and the reader use; after each
// block the reader takes whatever the core may have (a whole line in line mode) through the
// core's buffer routines, which check the ring's bounds. The driver's answers are drained from the
// other end; any failed consistency check of the driver aborts.
#include "src/telsock/fuzz/fuzz_telnet.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "framework/memmgr.h"
#include "src/telsock/telsock.h"

namespace {

void abortOnAssert(const char*, const char*, int32_t) { std::abort(); }

int32_t accept(Drvr_Handle*, uint8_t, void*) { return 0; }

void drain(int peer) {
  char buf[4096];
  while (::recv(peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

Drvr_Handle* open(int socket, int32_t size) {
  // One manager for every connection, as the services have.
  static MemMgr* mm = os_memMgrOpen();
  int32_t error = 0;
  Drvr_Handle* drvr = telsock_coreOpenInit(mm, TELSOCK_CONN_TELNET, &error);
  if (drvr == nullptr) return nullptr;
  TelsockHandle* h = telsock_handle(drvr);
  h->drvr = drvr;
  h->clientSocket = socket;
  h->controlListenSocket = h->controlSocket = -1;
  h->isTelnet = 1;
  h->maxBufSize = size;
  h->outputBuffer = static_cast<uint8_t*>(mm->allocate(mm, size + 1));
  h->inputBuffer = static_cast<uint8_t*>(mm->allocate(mm, size + 1));
  h->bufferMutex = inet_createMutex(nullptr, &error);
  std::strcpy(h->prompt, "SCPI> ");
  h->promptLength = 6;
  error = telsock_coreConnectCallout(drvr, accept, nullptr);
  if (telsock_coreOpenComplete(drvr, &error) != 0) std::abort();
  return drvr;
}

// Takes what the core may have now, as its reader does, without waiting for more.
void readAvailable(TelsockHandle* h) {
  for (;;) {
    if (telsock_lineMode(h)) telnetInputPart2Process(h);
    if (telsock_available(h) <= 0 || telsock_load(h->clientDisconnected)) return;
    uint8_t* piece = nullptr;
    int32_t count = 0;
    bool byteSize = false, end = false;
    if (telsock_inputGetBuffer(h, &piece, &count, &byteSize, &end, nullptr) != 0) return;
    if (piece < h->inputBuffer || count <= 0 || piece + count > h->inputBuffer + h->maxBufSize)
      std::abort();
    telsock_inputReleaseBuffer(h, piece, count, byteSize, nullptr);
  }
}

}  // namespace

int fuzzTelnet(const uint8_t* data, size_t size) {
  static std::once_flag once;
  std::call_once(once, [] {
    inet_setAssertHandler(abortOnAssert);
    telsock_installTransport();
  });
  if (size < 2) return 0;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  const int32_t ring = 8 << (2 * (data[0] & 3));
  Drvr_Handle* drvr = open(pair[0], ring);
  if (drvr == nullptr) {
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
  }
  TelsockHandle* h = telsock_handle(drvr);
  // The open offers echo and suppress-go-ahead: line mode unless the client refuses them.
  h->localOptions[TELOPT_ECHO] = h->localOptions[TELOPT_SGA] = (data[0] & 4) ? 0 : 1;
  h->overrideLocalEcho = (data[0] & 8) ? 1 : 0;
  const size_t block = data[1] % 64 + 1;
  for (size_t at = 2; at < size && !telsock_load(h->clientDisconnected);) {
    const size_t n = std::min(block, size - at);
    if (::send(pair[1], data + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    at += n;
    // Until the block is taken in (a full ring takes it in parts, as the reader frees room).
    for (int round = 0; round < 64; ++round) {
      inet_lockMutex(h->bufferMutex, 0);
      telsockInputAddBlock(h, nullptr);
      inet_unlockMutex(h->bufferMutex);
      drain(pair[1]);
      readAvailable(h);
      int waiting = 0;
      if (::recv(pair[0], &waiting, 1, MSG_PEEK | MSG_DONTWAIT) != 1 || telsock_load(h->clientDisconnected)) break;
    }
  }
  // The client leaves, then the connection closes.
  drain(pair[1]);
  ::close(pair[1]);
  if (!telsock_load(h->clientDisconnected)) telsock_disconnect(h, false, nullptr);
  drvr->vectors->close(drvr);
  return 0;
}
