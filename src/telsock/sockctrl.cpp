// The socket driver's own control codes (telnet prompt and echo mode), status codes (host name,
// address, control port, prompt, echo mode) and the service request.
#include <cstdio>
#include <cstring>

#include "src/telsock/telsock.h"

// The block carries a pointer to the text. The bytes are copied into the handle, so the caller's
// buffer is not needed after the return.
int32_t telsock_telnetPrompt(TelsockHandle* h, const Drvr_CtrlBlock* block) {
  if (!h->isTelnet) return DRVR_ERR_NOT_SUPPORTED;
  const char* text = reinterpret_cast<const char*>(block->value);
  if (!text) return DRVR_ERR_PARAMETER;
  // Looks at most one byte past the maximum, so an overlong or unterminated text is refused
  // without reading on. A text of exactly TELSOCK_PROMPT_MAX bytes passes, and an empty one gives
  // an empty prompt.
  size_t length = strnlen(text, TELSOCK_PROMPT_MAX + 1);
  if (length > static_cast<size_t>(TELSOCK_PROMPT_MAX)) return DRVR_ERR_PARAMETER;
  std::memcpy(h->prompt, text, length);
  h->prompt[length] = 0;
  h->promptLength = static_cast<int32_t>(length);
  return 0;
}

int32_t telsock_telnetEchoMode(TelsockHandle* h, const Drvr_CtrlBlock* block, bool* locked) {
  if (!h->isTelnet) return DRVR_ERR_NOT_SUPPORTED;
  if (block->value < 0 || block->value > 2) return DRVR_ERR_PARAMETER;
  // The option tables and the echo override are read by the receive step under bufferMutex.
  inet_lockMutex(h->bufferMutex, 0);
  h->overrideLocalEcho = block->value == 2 ? 1 : 0;
  int32_t error = telnetSetEchoMode(h, block->value == 1 ? 0 : 1, locked);
  inet_unlockMutex(h->bufferMutex);
  return error;
}

int32_t telsock_getHostname(TelsockHandle* h, Drvr_Word* value) {
  *value = reinterpret_cast<Drvr_Word>(h->clientHostname);
  return 0;
}

int32_t telsock_getIPaddr(TelsockHandle* h, Drvr_Word* value) {
  *value = reinterpret_cast<Drvr_Word>(h->clientIpAddress);
  return 0;
}

// The first call opens the listening socket and starts the control thread; later ones return the
// stored port.
int32_t telsock_getSocketsPortno(TelsockHandle* h, Drvr_Word* value) {
  if (h->isTelnet) {
    *value = 0;
    return DRVR_ERR_NOT_SUPPORTED;
  }
  *value = socketsGetControlPortNumber(h);
  return 0;
}

// Hands out the handle's own buffer, so a later telsock_telnetPrompt changes the text behind the
// pointer.
int32_t telsock_getTelnetPrompt(TelsockHandle* h, Drvr_Word* value) {
  if (!h->isTelnet) {
    *value = 0;
    return DRVR_ERR_NOT_SUPPORTED;
  }
  *value = reinterpret_cast<Drvr_Word>(h->prompt);
  return 0;
}

int32_t telsock_getTelnetEchoMode(TelsockHandle* h, Drvr_Word* value) {
  if (!h->isTelnet) {
    *value = 0;
    return DRVR_ERR_NOT_SUPPORTED;
  }
  // The watchdog's receive may be negotiating the echo option meanwhile.
  inet_lockMutex(h->bufferMutex, 0);
  *value = !h->localOptions[TELOPT_ECHO] ? 1 : (h->overrideLocalEcho ? 0 : 2);
  inet_unlockMutex(h->bufferMutex);
  return 0;
}

int32_t telsock_requestSpoll(TelsockHandle* h, uint8_t* statusByte, bool fromInterrupt,
                             bool* locked) {
  return telsock_coreSpollRequest(h->drvr, statusByte, fromInterrupt, locked);
}

// A telnet client gets the request inside its output stream, a raw client as a line on the control
// connection. With no control client nothing is sent and that is no error.
int32_t telsock_serviceRequest(TelsockHandle* h, uint8_t statusByte, int32_t*, bool* locked) {
  if (telsock_load(h->clientDisconnected)) return DRVR_ERR_DISCONNECT;
  int32_t error = 0;
  char text[40];
  if (h->isTelnet) {
    // A status byte of 255 gives the longest text, 24 characters, well inside the 40 bytes.
    int srqLength = std::snprintf(text, sizeof text, " <Service Request +%d> ", statusByte);
    TELSOCK_ASSERT(srqLength<40);
    error = telsock_outputBuff(h, reinterpret_cast<const uint8_t*>(text), srqLength, locked);
    if (!error) telsock_outputFlush(h, 0, locked);
  } else {
    // Loaded once, as the control thread may store -1 meanwhile. It retires the old descriptor
    // instead of closing it at once, so a write that still holds it does not reach a reused
    // number.
    int control = telsock_loadSocket(h->controlSocket);
    if (control != -1) {
      int length = std::snprintf(text, sizeof text, "SRQ +%d\n", statusByte);
      error = socket_write(h, control, reinterpret_cast<const uint8_t*>(text), length, locked);
    }
  }
  uint8_t status = 0;
  // Runs even if the send failed; the returned error is the send's alone, and the status byte is
  // dropped.
  telsock_requestSpoll(h, &status, false, locked);
  return error;
}
