// Output side of the socket driver: the output buffer, telnet line-end translation and prompt,
// and socket_write, the one routine that puts bytes on a socket.
#include <cerrno>
#include <cstring>
#include <sys/select.h>
#include <sys/socket.h>

#include "src/telsock/telsock.h"

namespace {

constexpr uint8_t kCR = '\r';
constexpr uint8_t kLF = '\n';
constexpr int32_t kControlWriteLimitMs = 2000;

void append(TelsockHandle* h, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) h->outputBuffer[h->outputLength++] = b;
}

// One element through the telnet line-end table; the caller made room for it (at most 4 bytes).
void telnetTranslate(TelsockHandle* h, int32_t word) {
  const bool eom = word > 255;
  const uint8_t c = static_cast<uint8_t>(word);
  switch (h->crState) {
    case 0:
      if (eom) append(h, {kCR, kLF});
      else if (c == kCR) h->crState = 1;
      else if (c == kLF) h->crState = 2;
      else append(h, {c});
      break;
    case 1:
      if (eom) append(h, {kCR, 0, kCR, kLF}), h->crState = 0;
      else if (c == kCR) append(h, {kCR, 0});
      else if (c == kLF) append(h, {kCR, kLF}), h->crState = 0;
      else append(h, {kCR, 0, c}), h->crState = 0;
      break;
    default:
      if (eom) append(h, {kCR, kLF}), h->crState = 0;
      else if (c == kCR) append(h, {kCR, kLF}), h->crState = 0;
      else if (c == kLF) append(h, {kCR, kLF});
      else append(h, {kCR, kLF, c}), h->crState = 0;
      break;
  }
}

int32_t room(const TelsockHandle* h) { return h->maxBufSize - h->outputLength; }

// Sends the whole buffer; the abort word wins over the send's result.
int32_t sendBuffer(TelsockHandle* h, bool* locked) {
  int32_t error = socket_write(h, h->clientSocket, h->outputBuffer, h->outputLength, locked);
  int32_t abort = telsock_load(h->abortOutput);
  if (abort) {
    h->outputLength = 0;
    return abort;
  }
  if (error == 0) h->outputLength = 0;
  return error;
}

}  // namespace

int32_t telsock_outputWord(TelsockHandle* h, int16_t word, bool* locked) {
  TELSOCK_CHECK(h);
  if (telsock_load(h->clientDisconnected)) return DRVR_ERR_DISCONNECT;
  if (int32_t abort = telsock_load(h->abortOutput)) {
    h->outputLength = 0;
    return abort;
  }
  const bool eom = word > 255;
  int32_t needed = 1;
  if (h->isTelnet) needed = !eom ? 3 : (h->crState == 1 ? 4 : 2);
  if (room(h) < needed) {
    if (int32_t error = telsock_outputFlush(h, 0, locked)) return error;
  }
  if (!h->isTelnet)
    append(h, {eom ? kLF : static_cast<uint8_t>(word)});
  else
    telnetTranslate(h, word);
  if (room(h) > 0) return 0;
  if (int32_t abort = telsock_load(h->abortOutput)) {
    h->outputLength = 0;
    return abort;
  }
  return telsock_outputFlush(h, 0, locked);
}

int32_t telsock_outputBuff(TelsockHandle* h, const uint8_t* bytes, int32_t count, bool* locked) {
  TELSOCK_CHECK(h);
  int32_t i = 0;
  while (i < count) {
    if (telsock_load(h->clientDisconnected)) return DRVR_ERR_DISCONNECT;
    if (int32_t abort = telsock_load(h->abortOutput)) {
      h->outputLength = 0;
      return abort;
    }
    if (!h->isTelnet) {
      int32_t n = std::min(count - i, room(h));
      std::memcpy(h->outputBuffer + h->outputLength, bytes + i, n);
      h->outputLength += n;
      i += n;
    } else {
      // Plain bytes go straight in; a line end, or any byte while one is held, is translated.
      while (i < count && room(h) > 0 && h->crState == 0 && bytes[i] != kCR && bytes[i] != kLF)
        h->outputBuffer[h->outputLength++] = bytes[i++];
      if (i < count && room(h) >= 3 && (h->crState != 0 || bytes[i] == kCR || bytes[i] == kLF))
        telnetTranslate(h, bytes[i++]);
    }
    if (room(h) == 0 || (h->isTelnet && i < count && room(h) < 3 &&
                         (h->crState != 0 || bytes[i] == kCR || bytes[i] == kLF))) {
      if (int32_t error = sendBuffer(h, locked)) return error;
    }
  }
  return 0;
}

int32_t telsock_outputFlush(TelsockHandle* h, uint8_t promptFlag, bool* locked) {
  TELSOCK_CHECK(h);
  if (promptFlag && h->isTelnet) {
    if (int32_t error = telsock_outputBuff(h, reinterpret_cast<const uint8_t*>(h->prompt),
                                           h->promptLength, locked))
      return error;
  }
  if (h->outputLength == 0) return 0;
  if (int32_t abort = telsock_load(h->abortOutput)) {
    h->outputLength = 0;
    return abort;
  }
  return sendBuffer(h, locked);
}

int32_t telsock_outputDiscard(TelsockHandle* h, int32_t, bool*) {
  h->outputLength = 0;
  return 0;
}

int32_t telsock_outputAbort(TelsockHandle* h, int32_t error, bool*) {
  telsock_store(h->abortOutput, error);
  return 0;
}

int32_t telsock_outputAbortClear(TelsockHandle* h, bool*) {
  telsock_store(h->abortOutput, 0);
  return 0;
}

int32_t socket_write(TelsockHandle* h, int socket, const uint8_t* bytes, int32_t count,
                     bool* locked) {
  bool firstWait = true;
  int32_t controlWaitedMs = 0;
  while (count > 0) {
    ssize_t sent = ::send(socket, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      if (socket == h->clientSocket) telsock_store(h->ackOwed, 0);
      bytes += sent;
      count -= static_cast<int32_t>(sent);
      continue;
    }
    int err = sent == 0 ? 0 : errno;
    if (sent < 0 && err == EINTR) continue;
    if (err == ESHUTDOWN) return DRVR_ERR_DISCONNECT;
    if (sent == 0 || err == ECONNABORTED || err == ECONNRESET || err == EPIPE) {
      // Only the data client's departure ends the driver; a failed control peer is just dropped.
      if (socket == h->clientSocket && !locked && h->watchdogReceiving)
        telsock_store(h->clientDisconnected, 1);
      else if (socket == h->clientSocket)
        telsock_disconnect(h, locked != nullptr, locked);
      else
        ::shutdown(socket, SHUT_RDWR);
      return DRVR_ERR_DISCONNECT;
    }
    if (err != EWOULDBLOCK && err != EAGAIN) {
      TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + err, TELSOCK_OP_ROUTINE, "socket_write::send",
                     locked);
      return -DRVR_ERR_SYSTEM;
    }
    // The socket is full: give the handle lock up and wait until it drains or output is aborted.
    const bool isClient = socket == h->clientSocket;
    if (isClient) {
      if (int32_t abort = telsock_load(h->abortOutput)) return abort;
    }
    if (locked && *locked) {
      if (int32_t error = telsock_coreUnlockHndl(telsock_drvr(h), locked)) return error;
    }
    for (;;) {
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(socket, &writable);
      const int32_t firstWaitMs = firstWait ? 500 : 100;
      timeval tv{0, firstWaitMs * 1000};
      firstWait = false;
      int n = ::select(socket + 1, nullptr, &writable, nullptr, &tv);
      if (n > 0) break;
      if (n < 0 && errno != EINTR) {
        TELSOCK_REPORT(h, TELSOCK_SYSERR_BASE + errno, TELSOCK_OP_ROUTINE,
                       "socket_write::select", locked);
        return -DRVR_ERR_SYSTEM;
      }
      if (isClient) {
        if (int32_t abort = telsock_load(h->abortOutput)) return abort;
        if (telsock_load(h->clientDisconnected)) return DRVR_ERR_DISCONNECT;
      } else if ((controlWaitedMs += firstWaitMs) >= kControlWriteLimitMs ||
                 telsock_load(h->stopDriverThreads)) {
        // A control peer that does not read is dropped rather than stall the caller; the
        // control thread then sees the connection end.
        ::shutdown(socket, SHUT_RDWR);
        return DRVR_ERR_DISCONNECT;
      }
    }
  }
  return 0;
}
