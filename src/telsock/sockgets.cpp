// Input side of the socket driver (the receive ring lent to the core piece by piece), the
// connection's watchdog and the raw-socket control connection.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/netsock.h"
#include "src/noxdrv/open.h"
#include "src/telsock/telsock.h"

std::atomic<int32_t> nextControlPort{5000};

namespace {

const char socketsDeviceClearString[] = "DCL\n";
constexpr int32_t kControlPortFirst = 5000;
constexpr int32_t kControlPortLast = 5100;

// select for reading on one socket; >0 readable, 0 timed out, <0 failed (errno set).
int waitReadable(int socket, int32_t ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return ::select(socket + 1, &readable, nullptr, nullptr, &tv);
}

// True when the peer has closed (or reset) its side of the connection; bytes it sent before
// may still wait to be read.
bool peerGone(int socket) {
  pollfd p{socket, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void lockBuffer(TelsockHandle* h, bool* locked) {
  if (inet_lockMutex(h->bufferMutex, 0))
    TELSOCK_REPORT(h, DRVR_ERR_SYSTEM, TELSOCK_OP_ROUTINE, "inet_lockMutex", locked);
}

void unlockBuffer(TelsockHandle* h, bool* locked) {
  if (inet_unlockMutex(h->bufferMutex))
    TELSOCK_REPORT(h, DRVR_ERR_SYSTEM, TELSOCK_OP_ROUTINE, "inet_unlockMutex", locked);
}

void emptyRing(TelsockHandle* h) {
  h->inputSize = h->lineInputSize = 0;
  h->inputGetPosition = h->inputFillPosition = 0;
  h->inputGetBufferReleaseBufferCount = 0;
  h->lineScanned = h->lineAfterCr = 0;
}

void lineStep(TelsockHandle* h) {
  if (telsock_lineMode(h)) telnetInputPart2Process(h);
}

// The ring's invariants, each reported with its own text.
void checkRing(const TelsockHandle* h) {
  auto check = [](bool ok, const char* text) {
    if (!ok) inet_assertFailed(text, __FILE__, __LINE__);
  };
  check(h->inputSize >= 0 && h->inputSize <= h->maxBufSize,
        "handle->inputSize>=0 && handle->inputSize<=handle->maxBufSize");
  check(h->lineInputSize >= 0 && h->lineInputSize <= h->maxBufSize,
        "handle->lineInputSize>=0 && handle->lineInputSize<=handle->maxBufSize");
  check(h->inputGetPosition >= 0 && h->inputGetPosition < h->maxBufSize,
        "handle->inputGetPosition>=0 && handle->inputGetPosition<handle->maxBufSize");
  check(h->inputFillPosition >= 0 && h->inputFillPosition < h->maxBufSize,
        "handle->inputFillPosition>=0 && handle->inputFillPosition<handle->maxBufSize");
  check(h->inputGetBufferReleaseBufferCount == 0 || h->inputGetBufferReleaseBufferCount == 1,
        "handle->inputGetBufferReleaseBufferCount==0 || "
        "handle->inputGetBufferReleaseBufferCount==1");
}

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

bool threadsStopping(const TelsockHandle* h) {
  return telsock_load(h->stopDriverThreads) || telsock_load(h->clientDisconnected);
}

// Pauses `ms` unless the connection is ending.
void napUnlessStopping(TelsockHandle* h, int32_t ms) {
  if (!threadsStopping(h)) telsock_threadPause(h, ms);
}

// Pauses `ms` unless the connection is ending; a client that closes meanwhile ends it early.
void napUntilPeerGone(TelsockHandle* h, int32_t ms) {
  constexpr int32_t kStep = 10;
  for (int32_t slept = 0; slept < ms; slept += kStep) {
    if (threadsStopping(h) || peerGone(h->clientSocket)) return;
    telsock_threadPause(h, std::min(kStep, ms - slept));
  }
}

void closeControlListen(TelsockHandle* h) {
  if (h->controlListenSocket != -1) {
    ::close(h->controlListenSocket);
    h->controlListenSocket = -1;
  }
}

}  // namespace

namespace {

// The receive step with the recv flags: MSG_DONTWAIT for the receive that must not wait, 0 for
// the reader's wait (the connection's socket blocks a receive for at most its receive time-out).
int32_t receiveBlock(TelsockHandle* h, bool* locked, int flags) {
  if (telsock_load(h->clientDisconnected)) return 0;
  if (h->inputSize == 0) h->inputGetPosition = h->inputFillPosition = 0;
  int32_t space = h->inputFillPosition < h->inputGetPosition
                      ? h->inputGetPosition - h->inputFillPosition
                      : h->maxBufSize - h->inputFillPosition;
  if (h->inputSize >= h->maxBufSize) space = 0;
  // Telnet keeps one free byte for the LF it adds after a CR that ends the block.
  if (h->isTelnet) space = std::min(space, h->maxBufSize - h->inputSize - 1);
  if (space <= 0) return 0;
  uint8_t* at = h->inputBuffer + h->inputFillPosition;
  ssize_t n = ::recv(h->clientSocket, at, space, flags);
  int err = n < 0 ? errno : 0;
  // Taken in while the parser is busy: no response will carry the acknowledgement soon.
  if (n > 0 && !locked) {
    netTcpQuickAck(h->clientSocket);
  } else if (n > 0) {
    // Input without a query has no answer to carry its ACK: it leaves before the parse, so a
    // client holding its next message for it (Nagle) sends that meanwhile. A query's ACK rides
    // on its answer, or leaves before the reader waits again.
    if (std::memchr(at, '?', static_cast<size_t>(n)) == nullptr) {
      netTcpAckNow(h->clientSocket);
      telsock_store(h->ackOwed, 0);
    } else {
      telsock_store(h->ackOwed, 1);
    }
  }
  if (n > 0) {
    int32_t kept = static_cast<int32_t>(n);
    int32_t closeRequests = 0;
    if (h->isTelnet) {
      const bool endsWithCr = at[kept - 1] == '\r';
      if (!locked) h->watchdogReceiving = 1;
      kept = telnetInputPart1Process(h, at, kept, &h->pendingDeviceClears, &closeRequests,
                                     locked);
      h->watchdogReceiving = 0;
      if (endsWithCr && kept > 0) {
        // The block ended with a CR only because the receive space did (the ring's end): the
        // LF or NUL already waiting belongs to it and was stood for by the LF the step added,
        // so it is taken off the socket rather than read as an empty line of its own.
        uint8_t next = 0;
        if (::recv(h->clientSocket, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1 &&
            (next == '\n' || next == 0))
          ::recv(h->clientSocket, &next, 1, MSG_DONTWAIT);
      }
      if (!locked && telsock_load(h->clientDisconnected)) closeRequests = 1;  // echo failed
    }
    int32_t end = h->inputFillPosition + kept;
    if (end > h->maxBufSize) {
      // The added LF went into the spare byte after the ring; it belongs at the ring's start,
      // which is free (one byte was kept free above).
      h->inputBuffer[0] = h->inputBuffer[h->maxBufSize];
    }
    h->inputFillPosition = end % h->maxBufSize;
    h->inputSize += kept;
    if (h->inputSize == 0) h->inputGetPosition = h->inputFillPosition = 0;
    if (closeRequests == 0) return 0;
    n = 0;  // Ctrl-D: the client is gone
  }
  if (n < 0 && err == ESHUTDOWN) return 0;
  if (n == 0 || err == ECONNABORTED || err == ECONNRESET) {
    if (!locked) {
      unlockBuffer(h, nullptr);
      telsock_disconnect(h, false, nullptr);
      lockBuffer(h, nullptr);
    }
    return 2;
  }
  if (err == EWOULDBLOCK || err == EAGAIN || err == EINTR) return 1;
  TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + err, TELSOCK_OP_ROUTINE, "telsockInputAddBlock::recv",
                 locked);
  return 0;
}

}  // namespace

int32_t telsockInputAddBlock(TelsockHandle* h, bool* locked) {
  return receiveBlock(h, locked, MSG_DONTWAIT);
}

int32_t telsock_inputGetBuffer(TelsockHandle* h, uint8_t** piece, int32_t* count, bool* byteSize,
                               bool* end, bool* locked) {
  TELSOCK_CHECK(h);
  lockBuffer(h, locked);
  checkRing(h);
  telsock_add(h->readerActivity, 1);
  telsock_outputFlush(h, 0, locked);
  for (;;) {
    lineStep(h);  // a later line already in the ring is found without waiting for more input
    if (telsock_available(h) > 0) break;
    if (telsock_load(h->clientDisconnected)) {
      unlockBuffer(h, locked);
      return DRVR_ERR_DISCONNECT;
    }
    int32_t r = telsockInputAddBlock(h, locked);
    if (r == 2 || telsock_load(h->clientDisconnected)) {
      unlockBuffer(h, locked);
      return DRVR_ERR_DISCONNECT;
    }
    if (r == 0) {
      lineStep(h);
      continue;
    }
    if (locked && *locked) {
      if (int32_t error = telsock_coreUnlockHndl(telsock_drvr(h), locked)) {
        unlockBuffer(h, nullptr);
        return error;
      }
    }
    int32_t abort = telsock_load(h->abortInput);
    if (abort) {
      if (magnitude(abort) != DRVR_ERR_DISCONNECT) {
        unlockBuffer(h, locked);
        return abort;
      }
      break;
    }
    telsock_outputFlush(h, 0, locked);
    // Everything received has been used: what no response acknowledged (a command without
    // one) is acknowledged now, so a client's next segment is not held back by a delayed ACK.
    if (telsock_load(h->ackOwed)) {
      telsock_store(h->ackOwed, 0);
      netTcpAckNow(h->clientSocket);
    }
    do {
      if (telsock_load(h->stopDriverThreads) || telsock_load(h->clientDisconnected)) break;
      telsock_add(h->readerActivity, 1);
      telsock_outputFlush(h, 0, locked);
      // Waits up to 500 ms (the socket's receive time-out) and takes in what arrives, in one
      // call; anything but "nothing arrived" ends the wait, the loop above sorts it out.
      if (receiveBlock(h, locked, 0) != 1) break;
    } while (telsock_load(h->abortInput) == 0);
    abort = telsock_load(h->abortInput);
    if (abort && magnitude(abort) != DRVR_ERR_DISCONNECT) {
      unlockBuffer(h, locked);
      return abort;
    }
    if (telsock_load(h->stopDriverThreads) && telsock_available(h) == 0) break;
    lineStep(h);
  }
  lineStep(h);
  int32_t abort = telsock_load(h->abortInput);
  if (abort && magnitude(abort) != DRVR_ERR_DISCONNECT) {
    unlockBuffer(h, locked);
    return abort;
  }
  int32_t available = telsock_available(h);
  if (available > 0) {
    *piece = h->inputBuffer + h->inputGetPosition;
    *count = std::min(available, h->maxBufSize - h->inputGetPosition);
    *byteSize = true;
    *end = false;
    h->inputGetBufferReleaseBufferCount = 1;
    unlockBuffer(h, locked);
    return 0;
  }
  unlockBuffer(h, locked);
  if (abort) return abort;
  if (telsock_load(h->clientDisconnected)) return DRVR_ERR_DISCONNECT;
  return DRVR_ERR_IO_TIMEOUT;
}

int32_t telsock_inputReleaseBuffer(TelsockHandle* h, uint8_t*, int32_t count, bool byteSize,
                                   bool* locked) {
  lockBuffer(h, locked);
  telsock_add(h->readerActivity, 1);
  h->inputGetBufferReleaseBufferCount = 0;
  TELSOCK_ASSERT(byteSize);
  if (!(count > 0)) inet_assertFailed("count>0", __FILE__, __LINE__);
  if (!(count <= h->maxBufSize)) inet_assertFailed("count<=handle->maxBufSize", __FILE__, __LINE__);
  count = std::min(count, h->inputSize);
  h->inputGetPosition = (h->inputGetPosition + count) % h->maxBufSize;
  h->inputSize -= count;
  if (telsock_lineMode(h)) h->lineInputSize = std::max(0, h->lineInputSize - count);
  h->lineScanned = std::max(0, h->lineScanned - count);
  if (h->inputSize == 0) h->inputGetPosition = h->inputFillPosition = 0;
  checkRing(h);
  unlockBuffer(h, locked);
  return 0;
}

int32_t telsock_inputDiscard(TelsockHandle* h, int32_t, bool* locked) {
  lockBuffer(h, locked);
  telsock_add(h->readerActivity, 1);
  emptyRing(h);
  int32_t quiet = 0;
  for (int32_t poll = 0; poll < 100 && !telsock_load(h->clientDisconnected); ++poll) {
    int n = waitReadable(h->clientSocket, 100);
    if (n > 0) {
      int32_t r = telsockInputAddBlock(h, locked);
      if (r == 2 || telsock_load(h->clientDisconnected)) {
        emptyRing(h);
        unlockBuffer(h, locked);
        return DRVR_ERR_DISCONNECT;
      }
      if (h->inputSize > 0) quiet = 0;
      else if (r == 0) ++quiet;
      emptyRing(h);
    } else {
      if (n < 0 && errno != EINTR)
        TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_ROUTINE,
                       "telsock_inputDiscard::select", locked);
      ++quiet;
    }
    if (quiet > 6) break;
  }
  unlockBuffer(h, locked);
  return 0;
}

int32_t telsock_inputBufCout(TelsockHandle* h, int32_t* count, bool* locked) {
  lockBuffer(h, locked);
  *count = telsock_available(h) - *count;
  unlockBuffer(h, locked);
  return 0;
}

int32_t telsock_inputAbort(TelsockHandle* h, int32_t error, bool*) {
  telsock_store(h->abortInput, error);
  return 0;
}

int32_t telsock_inputAbortClear(TelsockHandle* h, bool*) {
  telsock_store(h->abortInput, 0);
  return 0;
}

// ---- watchdog ----

void telsockWatchdogThreadProcedure(_Vx_usr_arg_t word) {
  auto* h = reinterpret_cast<TelsockHandle*>(word);
  const int32_t period = h->isTelnet ? 25 : 200;
  int32_t lastActivity = telsock_load(h->readerActivity);
  int32_t stall = 0;
  while (!telsock_load(h->stopDriverThreads) && !telsock_load(h->clientDisconnected)) {
    if (h->isTelnet) {
      while (telsock_load(h->pendingDeviceClears) > 0) {
        telsock_coreDevclrReport(telsock_drvr(h), true);
        telsock_add(h->pendingDeviceClears, -1);
      }
    }
    int n = waitReadable(h->clientSocket, period);
    if (n == 0) {
      stall = 0;
      lastActivity = telsock_load(h->readerActivity);
      continue;
    }
    if (n < 0) {
      if (errno != EINTR)
        TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_ROUTINE,
                       "telsockWatchdogThreadProcedure::select", nullptr);
      napUnlessStopping(h, period);
      continue;
    }
    if (telsock_load(h->stopDriverThreads) || telsock_load(h->clientDisconnected)) break;
    int32_t activity = telsock_load(h->readerActivity);
    if (peerGone(h->clientSocket)) {
      // The client has closed: what it sent is taken in now and its end read, so that its
      // departure frees its server slot for the next client while the parser still runs its
      // last command.
      stall = 2;
    } else if (activity == lastActivity) {
      ++stall;
    } else {
      stall = 0;
      lastActivity = activity;
    }
    if (stall < 2) {
      napUntilPeerGone(h, period);
      continue;
    }
    // Readable at two polls in a row with no reader in between: the parser is busy.
    if (inet_lockMutex(h->bufferMutex, 1) == 0) {
      if (telsock_ringFull(h))
        napUnlessStopping(h, period);
      else
        telsockInputAddBlock(h, nullptr);
      unlockBuffer(h, nullptr);
    } else {
      lockBuffer(h, nullptr);  // waits until the reader is done
      unlockBuffer(h, nullptr);
    }
  }
  while (!telsock_load(h->stopDriverThreads)) telsock_threadPause(h, 100);
  telsock_threadEnd(h, h->watchdogThread);
}

// ---- control connection ----

int32_t socketsGetControlPortNumber(TelsockHandle* h) {
  if (h->isTelnet) return 0;
  if (h->controlPort != 0) return h->controlPort;
  h->controlListenSocket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (h->controlListenSocket < 0) {
    h->controlListenSocket = -1;
    TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_ROUTINE,
                   "socketsGetControlPortNumber::socket", nullptr);
    return 0;
  }
  // The control port listens on the address the data client reached.
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(h->clientSocket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  bool bound = false;
  int lastErr = 0;
  for (int attempt = 0; attempt < 100 && !bound; ++attempt) {
    int32_t port = nextControlPort.load();
    int32_t next = port + 1 > kControlPortLast ? kControlPortFirst : port + 1;
    nextControlPort.compare_exchange_strong(port, next);
    local.sin_port = htons(static_cast<uint16_t>(port));
    bound = ::bind(h->controlListenSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (!bound) lastErr = errno;
  }
  if (!bound) {
    TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + lastErr, TELSOCK_OP_ROUTINE,
                   "socketsGetControlPortNumber::bind", nullptr);
    closeControlListen(h);
    return 0;
  }
  length = sizeof local;
  if (::getsockname(h->controlListenSocket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_ROUTINE,
                   "socketsGetControlPortNumber::getsockname", nullptr);
    closeControlListen(h);
    return 0;
  }
  h->controlPort = ntohs(local.sin_port);
  int on = 1;
  const char* failed = nullptr;
  if (ioctlSocket(h->controlListenSocket, FIONBIO, &on) != 0)
    failed = "socketsGetControlPortNumber::ioctl(FIONBIO)";
  else if (::listen(h->controlListenSocket, 1) != 0)
    failed = "socketsGetControlPortNumber::listen";
  if (failed) {
    TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_ROUTINE, failed, nullptr);
    h->controlPort = 0;
    closeControlListen(h);
    return 0;
  }
  if (telsock_load(h->controlThread) == 0) {
    telsock_store(h->controlThread, -1);  // running; the thread clears it when it ends
    inet_ThreadHandle tid = inet_createThread(socketsControlThreadProcedure,
                                              reinterpret_cast<_Vx_usr_arg_t>(h), -3, 30000);
    if (tid == 0) {
      telsock_store(h->controlThread, 0);
      h->controlPort = 0;
      closeControlListen(h);
      return 0;
    }
    int32_t expected = -1;
    std::atomic_ref<int32_t>(h->controlThread).compare_exchange_strong(expected, tid);
  }
  return h->controlPort;
}

namespace {

// Processes the complete lines in the control buffer.
void controlLines(TelsockHandle* h) {
  while (h->controlLength > 0) {
    void* lf = std::memchr(h->controlBuffer, '\n', h->controlLength);
    if (!lf) {
      if (h->controlLength == SOCKETS_CONTROL_BUFFER_SIZE) {
        std::memmove(h->controlBuffer, h->controlBuffer + 1, --h->controlLength);
      }
      return;
    }
    int32_t lineLength = static_cast<int32_t>(static_cast<uint8_t*>(lf) - h->controlBuffer) + 1;
    int32_t drop = 1;
    if (lineLength == 1) {
      const uint8_t nl = '\n';
      socket_write(h, telsock_loadSocket(h->controlSocket), &nl, 1, nullptr);
    } else if (lineLength == 4 && std::memcmp(h->controlBuffer, socketsDeviceClearString, 4) == 0) {
      drop = 4;
      telsock_coreDevclrReport(telsock_drvr(h), true);
    }
    h->controlLength -= drop;
    std::memmove(h->controlBuffer, h->controlBuffer + drop, h->controlLength);
  }
}

void closeControlSocket(TelsockHandle* h) {
  int s = telsock_loadSocket(h->controlSocket);
  if (s != -1) {
    telsock_storeSocket(h->controlSocket, -1);
    ::shutdown(s, SHUT_RDWR);
    if (h->hasRetiredControl) ::close(h->retiredControlSocket);
    h->retiredControlSocket = s;
    h->hasRetiredControl = 1;
  }
  h->controlLength = 0;
}

}  // namespace

void socketsControlThreadProcedure(_Vx_usr_arg_t word) {
  auto* h = reinterpret_cast<TelsockHandle*>(word);
  if (h->controlListenSocket == -1) {
    telsock_threadEnd(h, h->controlThread);
    return;
  }
  while (!telsock_load(h->stopDriverThreads) && !telsock_load(h->clientDisconnected)) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(h->controlListenSocket, &readable);
    int control = telsock_loadSocket(h->controlSocket);
    if (control != -1) FD_SET(control, &readable);
    int maxFd = std::max(h->controlListenSocket, control);
    // Bounded so that a departed data client is noticed; the close wakes the wait at once.
    timeval tv{1, 0};
    int n = ::select(maxFd + 1, &readable, nullptr, nullptr, &tv);
    if (telsock_load(h->stopDriverThreads)) break;
    if (n < 0) {
      if (errno != EINTR)
        TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_ROUTINE,
                       "socketsControlThreadProcedure::select", nullptr);
      continue;
    }
    if (control != -1 && FD_ISSET(control, &readable)) {
      ssize_t got;
      do {
        got = netRecv(control, h->controlBuffer + h->controlLength,
                      SOCKETS_CONTROL_BUFFER_SIZE - h->controlLength, 0);
      } while (got < 0 && errno == EINTR);
      if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) {
          uint8_t& c = h->controlBuffer[h->controlLength + i];
          if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
        }
        h->controlLength += static_cast<int32_t>(got);
        controlLines(h);
      } else if (got < 0 && errno == ESHUTDOWN) {
        break;
      } else if (got == 0 || errno == ECONNABORTED || errno == ECONNRESET) {
        closeControlSocket(h);
      } else if (errno != EWOULDBLOCK && errno != EAGAIN) {
        TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_ROUTINE,
                       "socketsControlThreadProcedure::recv(control)", nullptr);
      }
    }
    if (FD_ISSET(h->controlListenSocket, &readable)) {
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      int s = ::accept(h->controlListenSocket, reinterpret_cast<sockaddr*>(&peer), &length);
      if (s < 0) {
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != ECONNABORTED && errno != EPROTO &&
            errno != EINTR)
          TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_ROUTINE,
                         "socketsControlThreadProcedure::accept", nullptr);
        continue;
      }
      char address[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
      // One control connection at a time, and only from the data client's own address.
      if (telsock_loadSocket(h->controlSocket) != -1 ||
          std::strcmp(address, h->clientIpAddress) != 0) {
        ::close(s);
        continue;
      }
      int on = 1;
      if (ioctlSocket(s, FIONBIO, &on) != 0) {
        TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_ROUTINE,
                       "socketsControlThreadProcedure::ioctl(FIONBIO", nullptr);
        ::close(s);
        continue;
      }
      netTcpNoDelay(s);
      h->controlLength = 0;
      telsock_storeSocket(h->controlSocket, s);
    }
  }
  while (!telsock_load(h->stopDriverThreads)) telsock_threadPause(h, 100);
  telsock_threadEnd(h, h->controlThread);
}
