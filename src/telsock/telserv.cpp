// Telnet receive side: strips commands out of received bytes, answers option negotiation, turns
// interrupt keys into device-clear requests and Ctrl-D into a close request, echoes input while
// the instrument holds the echo option, and edits the ring into whole lines in line mode.
#include <algorithm>

#include "src/telsock/telsock.h"

namespace {

constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kBS = 8;
constexpr uint8_t kLF = '\n';
constexpr uint8_t kCR = '\r';

}  // namespace

int32_t answer(TelsockHandle* handle, uint8_t command, uint8_t option, bool* locked) {
  const uint8_t bytes[3] = {TELNET_IAC, command, option};
  return socket_write(handle, handle->clientSocket, bytes, 3, locked);
}

int32_t willopt(TelsockHandle* handle, uint8_t option, bool* locked) {
  if (option != TELOPT_BINARY && option != TELOPT_ECHO && option != TELOPT_SGA)
    return answer(handle, TELNET_DONT, option, locked);
  if (handle->remoteOptions[option]) return 0;
  handle->remoteOptions[option] = 1;
  if (option == TELOPT_ECHO) handle->localOptions[TELOPT_ECHO] = 0;  // the client echoes
  return answer(handle, TELNET_DO, option, locked);
}

// WONT and DONT for an option that is not on (options 8 and up never are) are not answered: an
// answer there could start a negotiation loop.
int32_t wontopt(TelsockHandle* handle, uint8_t option, bool* locked) {
  if (option >= TELSOCK_OPTIONS || !handle->remoteOptions[option]) return 0;
  handle->remoteOptions[option] = 0;
  if (option == TELOPT_ECHO) handle->localOptions[TELOPT_ECHO] = 1;
  return answer(handle, TELNET_DONT, option, locked);
}

int32_t doopt(TelsockHandle* handle, uint8_t option, bool* locked) {
  if (option == TELOPT_ECHO) {
    if (handle->localOptions[TELOPT_ECHO]) return 0;
    handle->localOptions[TELOPT_ECHO] = 1;
    handle->remoteOptions[TELOPT_ECHO] = 0;
    return answer(handle, TELNET_WILL, option, locked);
  }
  if (option == TELOPT_SGA) {
    if (handle->localOptions[TELOPT_SGA]) return 0;
    handle->localOptions[TELOPT_SGA] = 1;
    return answer(handle, TELNET_WILL, option, locked);
  }
  return answer(handle, TELNET_WONT, option, locked);
}

int32_t dontopt(TelsockHandle* handle, uint8_t option, bool* locked) {
  if (option >= TELSOCK_OPTIONS || !handle->localOptions[option]) return 0;
  handle->localOptions[option] = 0;
  return answer(handle, TELNET_WONT, option, locked);
}

int32_t telnetSetEchoMode(TelsockHandle* handle, int32_t on, bool* locked) {
  int32_t error = on ? doopt(handle, TELOPT_ECHO, locked) : dontopt(handle, TELOPT_ECHO, locked);
  if (error) return error;
  return on ? doopt(handle, TELOPT_SGA, locked) : dontopt(handle, TELOPT_SGA, locked);
}

// The caller guarantees one writable byte after the block (for the LF added after a final CR).
int32_t telnetInputPart1Process(TelsockHandle* handle, uint8_t* bytes, int32_t count,
                                int32_t* deviceClears, int32_t* closeRequests, bool* locked) {
  int32_t out = 0;
  int32_t blockStart = 0;  // retained bytes of this block begin here (for BS)
  for (int32_t in = 0; in < count; ++in) {
    uint8_t c = bytes[in];
    switch (handle->telnetState) {
      case TELNET_ST_IAC:
        if (c == TELNET_SB) {
          handle->telnetState = TELNET_ST_SB;
        } else if (c == TELNET_BRK || c == TELNET_IP || c == TELNET_AO || c == TELNET_EL) {
          telsock_add(*deviceClears, 1);
          handle->telnetState = TELNET_ST_DATA;
        } else if (c >= TELNET_WILL && c <= TELNET_DONT) {
          handle->telnetVerb = c;
          handle->telnetState = TELNET_ST_VERB;
        } else if (c == TELNET_IAC) {
          bytes[out++] = TELNET_IAC;
          handle->telnetState = TELNET_ST_DATA;
        } else {
          // SE, NOP, DM, AYT, EC, GA, and a byte below 240 that is no command: ignored.
          handle->telnetState = TELNET_ST_DATA;
        }
        continue;
      case TELNET_ST_VERB:
        handle->telnetState = TELNET_ST_DATA;
        switch (handle->telnetVerb) {
          case TELNET_WILL: willopt(handle, c, locked); break;
          case TELNET_WONT: wontopt(handle, c, locked); break;
          case TELNET_DO: doopt(handle, c, locked); break;
          default: dontopt(handle, c, locked); break;
        }
        continue;
      case TELNET_ST_SB:
        if (c == TELNET_IAC) handle->telnetState = TELNET_ST_SB_IAC;
        continue;
      case TELNET_ST_SB_IAC:
        handle->telnetState = c == TELNET_SE ? TELNET_ST_DATA : TELNET_ST_SB;
        continue;
      default:
        break;
    }
    if (c == TELNET_IAC) {
      handle->telnetState = TELNET_ST_IAC;
      continue;
    }
    if (handle->telnetState == TELNET_ST_CR) {
      handle->telnetState = TELNET_ST_DATA;
      if (c == 0 || c == kLF) c = kLF;
    }
    if (c == kCtrlC) {
      telsock_add(*deviceClears, 1);
      continue;
    }
    if (c == kCtrlD) {
      ++*closeRequests;
      continue;
    }
    if (c == kCR) {
      handle->telnetState = TELNET_ST_CR;
      if (in == count - 1) {
        bytes[count] = kLF;  // a CR that ends the block reads as CR LF
        ++count;
      }
      if (telsock_lineMode(handle)) bytes[out++] = kCR;
      continue;
    }
    if (c == kBS && out > blockStart && bytes[out - 1] != kBS) {
      --out;
      continue;
    }
    bytes[out++] = c;
  }
  if (out > 0 && telsock_lineMode(handle) && !handle->overrideLocalEcho)
    socket_write(handle, handle->clientSocket, bytes, out, locked);
  return out;
}

void telnetInputPart2Process(TelsockHandle* handle) {
  if (handle->inputSize <= 0 || handle->lineInputSize >= 1) return;
  const int32_t size = handle->maxBufSize;
  uint8_t* ring = handle->inputBuffer;
  const int32_t start = handle->inputGetPosition;
  // What an earlier step edited stays as it is: the walk goes on after it.
  int32_t kept = std::clamp(handle->lineScanned, 0, handle->inputSize);  // bytes retained
  bool afterCr = handle->lineAfterCr != 0;
  int32_t in = kept;
  bool lineFound = false;
  for (; in < handle->inputSize && !lineFound; ++in) {
    uint8_t c = ring[(start + in) % size];
    if (afterCr) {
      afterCr = false;
      if (c == 0 || c == kLF) {
        ring[(start + kept++) % size] = kLF;
        lineFound = true;
        continue;
      }
    }
    if (c == kCR) {
      afterCr = true;
      continue;
    }
    if (c == kLF) {  // a bare LF ends the line too, as many scripts send no CR
      ring[(start + kept++) % size] = c;
      lineFound = true;
      continue;
    }
    if (c == kBS) {
      if (kept > 0) --kept;
      continue;
    }
    ring[(start + kept++) % size] = c;
  }
  const int32_t dropped = in - kept;
  if (lineFound) {
    // The rest stays where it is, so the CRs of later lines still end them; the line moves up
    // to meet it, over the bytes its editing dropped.
    if (dropped > 0)
      for (int32_t i = kept - 1; i >= 0; --i)
        ring[(start + dropped + i) % size] = ring[(start + i) % size];
    handle->inputGetPosition = (start + dropped) % size;
    handle->inputSize -= dropped;
    handle->lineInputSize = kept;
    handle->lineScanned = 0;
    handle->lineAfterCr = 0;
    return;
  }
  handle->inputSize = kept;
  handle->inputFillPosition = (start + kept) % size;
  if (kept == 0) handle->inputGetPosition = handle->inputFillPosition = 0;
  handle->lineScanned = kept;
  handle->lineAfterCr = afterCr ? 1 : 0;
  // A full ring without a line end lets one byte through.
  if (telsock_ringFull(handle)) handle->lineInputSize = 1;
}
