/*
 * Talks to the front panel over a serial line in frames made of a code byte, optional text and a
 * line feed. A caller takes the command lock, registers the reply it expects and waits on a
 * semaphore; the receive task reads lines, and dispatch either passes key and knob events to the
 * callback or hands a parsed reply to the waiting caller through deliver. Commands without a reply
 * of their own are followed by an error status query. Firmware images are validated as a whole
 * before their records go out one at a time. The driver must be created, then started, before a
 * request can be answered.
 */
#include "src/hardware/frontpanel/fpanelDrv.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "framework/logging.h"
#include "platform/files.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "platform/tty.h"

namespace {

constexpr const char* kPort = "/tyCo/1";
constexpr int kBaud = 57600;
constexpr int kLineMax = 256;
// The number of codes from 0x41 to 0x7E: 0x7E - 0x41 + 1 = 62. LED codes run one further, to 0x7F,
// hence the kKeys + 1 in ledCommand.
constexpr int kKeys = 62;
constexpr unsigned char FUNC_ERROR_STATUS = 0xA2;

// Takes the place of a null callback, so dispatch can call without a test.
void noCallback(unsigned int, unsigned int) {}

bool validKey(unsigned c) { return c >= 0x41 && c <= 0x7E; }
bool validLed(unsigned c) { return c >= 0x41 && c <= 0x7F; }

}  // namespace

struct fpanelDrvPrivate {
  int tid = 0;
  std::atomic<bool> running{false};
  // -1 while the port is closed. Set and reset by the receive task, read by whoever writes a
  // frame.
  std::atomic<int> fd{-1};
  std::atomic<FpanelCallback> callback{noCallback};
  // The outstanding request: its reply code and where the reply goes. Guarded by replyGuard so
  // that delivery and a time-out never overlap.
  std::mutex replyGuard;
  // Zero means that nothing is outstanding. deliver resets it when the reply is in, which is how
  // request tells a late delivery from a real time-out.
  unsigned char expected = 0;
  void* dest = nullptr;
  // replySem is given by deliver and taken by request; cmdLock admits one exchange at a time,
  // which is why a single `expected` and `dest` are enough.
  SEM_ID replySem = nullptr;
  SEM_ID cmdLock = nullptr;
  // Indexed by key code minus 0x41, so code 0x41 is entry 0 and 0x7E is entry 61. dispatch drops
  // events whose flag is off.
  std::atomic<bool> keyEnable[kKeys] = {};
  std::atomic<bool> repeatEnable[kKeys] = {};
  std::atomic<bool> knob{false};
  std::atomic<bool> knobSwitch{false};
};

namespace {

FPD theDriver = nullptr;
std::mutex createLock;
// Lets opStart wait until the receive task has opened the port. The task deletes it when it ends.
SEM_ID startSem = nullptr;
std::atomic<int> waitOverrideMs{0};

int waitTicks(int seconds) {
  const int ms = waitOverrideMs.load();
  const int rate = sysClkRateGet();
  // An override is rounded down to ticks but is at least one: 10 ms at 60 ticks per second gives
  // 600 / 1000 = 0, and a wait of zero would not wait at all.
  if (ms > 0) return ms * rate / 1000 > 0 ? ms * rate / 1000 : 1;
  return seconds * rate;
}

// Holds the command lock for a scope. The semaphore is binary, so taking it again in the same task
// would block forever; functions ending in Locked, as well as request, therefore expect the caller
// to hold it.
class CmdLock {
 public:
  explicit CmdLock(fpanelDrvPrivate* p) : p_(p) { semTake(p_->cmdLock, WAIT_FOREVER); }
  ~CmdLock() { semGive(p_->cmdLock); }
  CmdLock(const CmdLock&) = delete;
  CmdLock& operator=(const CmdLock&) = delete;

 private:
  fpanelDrvPrivate* p_;
};

void writeFrame(fpanelDrvPrivate* p, const char* frame, size_t len) {
  const int fd = p->fd.load();
  // With the port closed the frame is dropped without a message, and the caller notices through
  // the time-out of its reply.
  if (fd >= 0) ioWrite(fd, frame, len);
}

// Writes a frame and waits for the reply with `replyCode` (0x30 for a download reply).
UINT32 request(fpanelDrvPrivate* p, const char* frame, size_t len, unsigned char replyCode,
               void* dest, int seconds) {
  {
    // Registered before the frame is written, because the receive task may have the reply before
    // this task runs again.
    std::lock_guard g(p->replyGuard);
    p->expected = replyCode;
    p->dest = dest;
  }
  // Removes a leftover signal, which would otherwise end the wait below before the reply has come.
  semTake(p->replySem, NO_WAIT);
  writeFrame(p, frame, len);
  if (semTake(p->replySem, waitTicks(seconds)) == OK) return 0;
  std::lock_guard g(p->replyGuard);
  if (p->expected == 0) {
    // Delivered between the time-out and here: the reply is in.
    semTake(p->replySem, NO_WAIT);
    return 0;
  }
  // Cleared under the guard, so a reply that comes too late is discarded instead of being copied
  // into a caller's variable that may no longer exist.
  p->expected = 0;
  p->dest = nullptr;
  return FP_ERR_TIMEOUT;
}

// `dest` must have room for whatever dispatch delivers for this reply code; it may be null when
// the arrival itself is the answer, as in opInit.
UINT32 plainRequest(FPD d, unsigned char code, unsigned char replyCode, void* dest, int seconds) {
  CmdLock lock(d->priv);
  const char frame[2] = {char(code), '\n'};
  return request(d->priv, frame, 2, replyCode, dest, seconds);
}

// Under the command lock: the command, then its error status.
UINT32 statusCommandLocked(fpanelDrvPrivate* p, const char* frame, size_t len) {
  // The command has no reply of its own, so its outcome is fetched with a status query under the
  // same lock; another command in between would change whose status is read.
  writeFrame(p, frame, len);
  unsigned char status = 0;
  const char query[2] = {char(FUNC_ERROR_STATUS), '\n'};
  if (request(p, query, 2, FUNC_ERROR_STATUS + 1, &status, 2) != 0) return FP_ERR_TIMEOUT;
  // Only the low three bits count as failure, but the whole byte is returned: status 0x08 gives 0,
  // status 0x09 gives 0x09.
  if (status & 0x07) {
    corvid1_printf(1, "FP_DRV: Command 0x%X error = 0x%X\n", unsigned(UINT8(frame[0])), unsigned(status));
    return status;
  }
  return 0;
}

UINT32 statusCommand(FPD d, unsigned char code) {
  CmdLock lock(d->priv);
  const char frame[2] = {char(code), '\n'};
  return statusCommandLocked(d->priv, frame, 2);
}

UINT32 numericCommand(FPD d, unsigned char code, unsigned value) {
  char frame[16];
  frame[0] = char(code);
  // The value travels as decimal text. Code 0x8A with value 5 becomes the three bytes 0x8A, '5'
  // and line feed: n is 2, and the code byte adds one.
  const int n = std::snprintf(frame + 1, sizeof frame - 1, "%u\n", value);
  CmdLock lock(d->priv);
  return statusCommandLocked(d->priv, frame, size_t(n) + 1);
}

unsigned clampU(unsigned v, unsigned lo, unsigned hi) { return v < lo ? lo : v > hi ? hi : v; }

// A key-list command: sets (or clears) the listed flags of `table`, restored on failure.
UINT32 keyListCommand(FPD d, unsigned char code, FpCodes codes, unsigned char count,
                      std::atomic<bool>* table, bool value) {
  // Keeps the frame within its kKeys + 2 bytes: the code, up to 62 keys and the line feed.
  if (count > kKeys) return FP_ERR_BAD_ARG;
  char frame[kKeys + 2];
  size_t n = 0;
  frame[n++] = char(code);
  for (unsigned i = 0; i < count; ++i)
    if (validKey(codes[i])) frame[n++] = char(codes[i]);
  // Codes outside the key range were skipped; if none is left, nothing is sent and the call counts
  // as successful.
  if (n == 1) return 0;
  frame[n++] = '\n';
  CmdLock lock(d->priv);
  bool saved[kKeys];
  for (int i = 0; i < kKeys; ++i) saved[i] = table[i].load();
  // The flags change before the command goes out, so key events that follow the panel's switch
  // already meet the new state. The loop bounds leave out the command code at 0 and the line feed
  // at n - 1.
  for (size_t i = 1; i + 1 < n; ++i) table[UINT8(frame[i]) - 0x41] = value;
  const UINT32 r = statusCommandLocked(d->priv, frame, n);
  if (r != 0)
    for (int i = 0; i < kKeys; ++i) table[i] = saved[i];
  return r;
}

// Works on keyEnable alone; the repeat flags keep their values. As with a key list, the old flags
// return if the panel reports an error or does not answer.
UINT32 allKeysCommand(FPD d, unsigned char code, bool value) {
  CmdLock lock(d->priv);
  bool saved[kKeys];
  for (int i = 0; i < kKeys; ++i) {
    saved[i] = d->priv->keyEnable[i].load();
    d->priv->keyEnable[i] = value;
  }
  const char frame[2] = {char(code), '\n'};
  const UINT32 r = statusCommandLocked(d->priv, frame, 2);
  if (r != 0)
    for (int i = 0; i < kKeys; ++i) d->priv->keyEnable[i] = saved[i];
  return r;
}

UINT32 ledCommand(FPD d, unsigned char code, FpCodes codes, unsigned char count) {
  // There is one more LED code than key codes, and the frame is one byte longer to match. No
  // driver flags depend on LEDs, so a failure needs no undoing.
  if (count > kKeys + 1) return FP_ERR_BAD_ARG;
  char frame[kKeys + 3];
  size_t n = 0;
  frame[n++] = char(code);
  for (unsigned i = 0; i < count; ++i)
    if (validLed(codes[i])) frame[n++] = char(codes[i]);
  if (n == 1) return 0;
  frame[n++] = '\n';
  CmdLock lock(d->priv);
  return statusCommandLocked(d->priv, frame, n);
}

// ---- receive side ----

bool parseSelfTest(const char* payload, fpanelSelfTestRecord* r) {
  // Reads the two closing digits from the end and the rest from the front. "1A,12.0,2.5,0,1,1" has
  // 17 characters: the scan uses 13, then ",1,1" follows. The result is checksum 0x1A, 12.0 V, 2.5
  // V, matrix text "0", and 1 for both digits.
  const size_t len = std::strlen(payload);
  if (len < 4 || payload[len - 4] != ',' || payload[len - 2] != ',') return false;
  const char logic = payload[len - 3], lvds = payload[len - 1];
  if (logic < '0' || logic > '9' || lvds < '0' || lvds > '9') return false;
  unsigned checksum = 0;
  float supply = 0, ref = 0;
  char text[16] = {};
  int used = 0;
  if (std::sscanf(payload, "%x,%f,%f,%15[^,]%n", &checksum, &supply, &ref, text, &used) != 4)
    return false;
  // The text field ends at the comma before the two digits; a longer one is refused.
  if (size_t(used) != len - 4) return false;
  // Written only after every check, so a refused payload leaves the record untouched.
  r->checksum = checksum;
  r->supplyVolts = supply;
  r->refVolts = ref;
  // A text that starts with a digit counts as a pass; any other text is kept for the caller to
  // show.
  r->keypadMatrixPassed = text[0] >= '0' && text[0] <= '9';
  std::memcpy(r->keypadMatrixText, text, sizeof text);
  r->intLogicResult = logic - '0';
  r->lvdsGpi0 = lvds - '0';
  return true;
}

bool parseInfo(const char* payload, fpanelInfoRecord* r) {
  const char* fields[4];
  size_t lens[4];
  const char* s = payload;
  for (int i = 0; i < 4; ++i) {
    // The first three fields need a comma behind them; the last one runs to the end of the text.
    const char* e = i < 3 ? std::strchr(s, ',') : s + std::strlen(s);
    if (!e) return false;
    fields[i] = s;
    lens[i] = size_t(e - s);
    for (const char* c = s; c < e; ++c)
      if (*c == ' ' || *c == '\t' || *c == '\r') return false;
    s = e + 1;
  }
  // Must come before the copies, since `copy` has no bound of its own and adds a terminator behind
  // the field.
  if (lens[0] != 4 || lens[1] != 11 || lens[2] != 11 || lens[3] == 0 || lens[3] > 4) return false;
  auto copy = [](char* out, const char* in, size_t n) {
    std::memcpy(out, in, n);
    out[n] = '\0';
  };
  copy(r->field1, fields[0], lens[0]);
  copy(r->field2, fields[1], lens[1]);
  copy(r->serialNumber, fields[2], lens[2]);
  copy(r->firmwareRev, fields[3], lens[3]);
  return true;
}

bool parseOnTime(const char* payload, fpanelOnTimeRecord* r) {
  unsigned h = 0, m = 0, s = 0;
  char tail = 0;
  // The extra %c catches trailing characters: "12 34 56" converts three items and is accepted, "12
  // 34 56x" converts four and is refused.
  if (std::sscanf(payload, "%u %u %u%c", &h, &m, &s, &tail) != 3) return false;
  r->hours = UINT16(h);
  r->minutes = UINT8(m);
  r->seconds = UINT8(s);
  return true;
}

// Hands a parsed reply to the waiting requester, or discards it.
void deliver(fpanelDrvPrivate* p, unsigned char func, const void* value, size_t size) {
  std::lock_guard g(p->replyGuard);
  const bool download = func >= 0x30 && func <= 0x34;
  // Any of the five download answers satisfies a waiting download request, whichever code it
  // registered; the byte itself is delivered so that the requester can tell them apart.
  const bool wanted = download ? (p->expected >= 0x30 && p->expected <= 0x34) : p->expected == func;
  if (!wanted) {
    corvid1_printf(1, "FP_DRV: Discarding func 0x%X\n", unsigned(func));
    return;
  }
  // The copy is finished before the semaphore is given, so the requester finds complete data when
  // it wakes.
  if (p->dest && size) std::memcpy(p->dest, value, size);
  p->expected = 0;
  p->dest = nullptr;
  semGive(p->replySem);
}

// Copies the payload (after byte 0) up to its line feed; false (logged) when there is none.
bool textPayload(const char* line, int n, char* out, size_t outSize, unsigned char func) {
  const void* lf = std::memchr(line, '\n', size_t(n));
  if (!lf) {
    corvid1_printf(1, "FP_DRV: Missing line feed, func=0x%X\n", unsigned(func));
    return false;
  }
  // Counts the bytes between the function code and the line feed: with the code at 0, "1.02"
  // behind it and the line feed at 5, the length is 4. Longer text is cut to fit the buffer.
  size_t len = size_t(static_cast<const char*>(lf) - line) - 1;
  if (len >= outSize) len = outSize - 1;
  std::memcpy(out, line + 1, len);
  out[len] = '\0';
  return true;
}

void dispatch(fpanelDrvPrivate* p, const char* line, int n) {
  const unsigned char func = UINT8(line[0]);
  // A byte that was not received reads as 0, which is neither a key code nor a line feed, so a
  // short message fails the format checks below.
  const unsigned char b1 = n > 1 ? UINT8(line[1]) : 0;
  const unsigned char b2 = n > 2 ? UINT8(line[2]) : 0;
  char text[kLineMax];
  switch (func) {
    case FUNC_KEY_CODE:
    case FUNC_KEY_CODE_REPEAT: {
      if (!validKey(b1)) {
        corvid1_printf(1, func == FUNC_KEY_CODE ? "FP_DRV: Invalid FUNC_KEY_CODE key code, 0x%X\n"
                                                : "FP_DRV: Invalid FUNC_KEY_CODE_REPEAT key code, 0x%X\n",
                       unsigned(b1));
        return;
      }
      const int i = b1 - 0x41;
      // A repeat needs both flags, a first press just the enable flag.
      const bool deliverIt = p->keyEnable[i] && (func == FUNC_KEY_CODE || p->repeatEnable[i]);
      // Callbacks run on the receive task. One that sends a request from here would time out,
      // because the reply cannot be read until it returns.
      if (deliverIt) p->callback.load()(func, b1);
      return;
    }
    case FUNC_RPG_CW:
    case FUNC_RPG_CCW: {
      if (!p->knob) {
        corvid1_printf(1, "FP_DRV: Discarding func 0x%X\n", unsigned(func));
        return;
      }
      if (!textPayload(line, n, text, sizeof text, func)) return;
      // The count is signed and passed through an unsigned parameter: "-3" arrives as 0xFFFFFFFD
      // and converts back to -3 as an int.
      p->callback.load()(func, unsigned(int(std::strtol(text, nullptr, 10))));
      return;
    }
    case FUNC_RPG_SWITCH:
      if (b1 != '\n') {
        corvid1_printf(1, "FP_DRV: Invalid FUNC_RPG_SWITCH message format, 0x%X,0x%X\n",
                       unsigned(func), unsigned(b1));
        return;
      }
      if (p->knobSwitch) p->callback.load()(func, 0x80);
      else corvid1_printf(1, "FP_DRV: Discarding func 0x%X\n", unsigned(func));
      return;
    case FUNC_INITIALIZED:
      if (b1 != '\n') {
        corvid1_printf(1, "FP_DRV: Invalid FUNC_INITIALIZED msg format, 0x%X,0x%X\n", unsigned(func),
                       unsigned(b1));
        return;
      }
      deliver(p, func, nullptr, 0);
      return;
    case FUNC_POWER_ON_KEY: {
      if (b2 != '\n') {
        corvid1_printf(1, "FP_DRV: Invalid FUNC_POWER_ON_KEY msg format, 0x%X,0x%X\n", unsigned(func),
                       unsigned(b1));
        return;
      }
      // Besides the key codes, 0x7F is accepted in this reply.
      if (!validKey(b1) && b1 != 0x7F) {
        corvid1_printf(1, "FP_DRV: Invalid FUNC_KEY_CODE key code, 0x%X\n", unsigned(b1));
        return;
      }
      deliver(p, func, &b1, 1);
      return;
    }
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: {
      {
        // The guard is released before deliver is called, since deliver takes the same mutex and
        // would deadlock. deliver checks again, because the request may time out between the two.
        std::lock_guard g(p->replyGuard);
        if (!(p->expected >= 0x30 && p->expected <= 0x34)) {
          corvid1_printf(1, "FP_DRV: Discarding func 0x%X\n", unsigned(func));
          return;
        }
      }
      if (b1 != '\n') {
        corvid1_printf(1, "FP_DRV: Invalid F/W update resp format, 0x%X,0x%X\n", unsigned(func),
                       unsigned(b1));
        return;
      }
      deliver(p, func, &func, 1);
      return;
    }
    case 0x83: case 0x9B: case 0xA1: case 0xA3: case 0xB0: case 0xCA: case 0xD1: {
      {
        std::lock_guard g(p->replyGuard);
        if (p->expected != func) {
          corvid1_printf(1, "FP_DRV: Discarding func 0x%X\n", unsigned(func));
          return;
        }
      }
      // The text is parsed on this task into a local record, and just the finished result is
      // copied to the requester.
      if (!textPayload(line, n, text, sizeof text, func)) return;
      if (func == 0x83) {
        // At most 254 characters and the terminator reach the caller.
        char rev[255];
        const size_t len = strnlen(text, sizeof rev - 1);
        std::memcpy(rev, text, len);
        rev[len] = '\0';
        deliver(p, func, rev, len + 1);
      } else if (func == 0x9B || func == 0xCA) {
        const float v = std::strtof(text, nullptr);
        deliver(p, func, &v, sizeof v);
      } else if (func == 0xA3) {
        // Keeps the low five bits: the text "37" becomes 5.
        const unsigned char s = UINT8(std::strtol(text, nullptr, 10) & 0x1F);
        deliver(p, func, &s, 1);
      } else if (func == 0xA1) {
        fpanelSelfTestRecord r{};
        // A malformed reply is logged and not delivered, so the requester runs into its time-out.
        // The information and on-time replies below work the same way.
        if (!parseSelfTest(text, &r)) corvid1_printf(1, "FP_DRV: Formatting error, func=0x%X\n", unsigned(func));
        else deliver(p, func, &r, sizeof r);
      } else if (func == 0xB0) {
        fpanelInfoRecord r{};
        if (!parseInfo(text, &r)) corvid1_printf(1, "FP_DRV: Formatting error, func=0x%X\n", unsigned(func));
        else deliver(p, func, &r, sizeof r);
      } else {
        fpanelOnTimeRecord r{};
        if (!parseOnTime(text, &r)) corvid1_printf(1, "FP_DRV: Formatting error, func=0x%X\n", unsigned(func));
        else deliver(p, func, &r, sizeof r);
      }
      return;
    }
    default:
      corvid1_printf(1, "FP_DRV: Unexpected func = 0x%X\n", unsigned(func));
  }
}

void fpanelDrv_process(fpanelDrvPrivate* p) {
  corvid1_printf(3, "FP_DRV: *** fpanelDrv_process() started ***\n");
  const int fd = ioOpen(kPort, O_RDWR);
  if (fd < 0) {
    corvid1_printf(1, "FP_DRV: Failed to open serial port %s\n", kPort);
  } else {
    // Line mode makes a read return at a line end, and dispatch relies on receiving one message
    // per call. A setting that fails is logged and the task carries on.
    if (ioIoctl(fd, FIOSETOPTIONS, OPT_LINE | OPT_TANDEM) != 0)
      corvid1_printf(1, "FP_DRV: Failed ioctrl(FIOSETOPTIONS)\n");
    if (ioIoctl(fd, FIOBAUDRATE, kBaud) != 0) corvid1_printf(1, "FP_DRV: Failed ioctrl(FIOBAUDRATE)\n");
    if (ioIoctl(fd, FIOFLUSH, 0) != 0) corvid1_printf(1, "FP_DRV: Failed ioctrl(FIOFLUSH)\n");
    // Published before the signal, so that opStart returns with the port ready for writing.
    p->fd = fd;
    semGive(startSem);
    char line[kLineMax + 1];
    while (p->running) {
      const int n = ioRead(fd, line, kLineMax);
      // A read error ends the loop; an empty read just leads back to the test of `running`.
      if (n < 0) break;
      if (n == 0) continue;
      line[n] = '\0';
      dispatch(p, line, n);
    }
    // Withdrawn before the close, so that later frames are dropped instead of going to a closed
    // descriptor.
    p->fd = -1;
    ioClose(fd);
  }
  corvid1_printf(3, "FP_DRV: *** fpanelDrv_process() quitting ***\n");
  std::lock_guard g(createLock);
  // Also reached when the port did not open. No signal was given in that case, and deleting the
  // semaphore is what releases the waiting opStart, as VxWorks semaphores do.
  if (startSem) {
    semDelete(startSem);
    startSem = nullptr;
  }
}

// ---- firmware download ----

int hexPair(const char* s) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int hi = digit(s[0]), lo = digit(s[1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

UINT32 fwDownload(fpanelDrvPrivate* p, const char* image, long size, bool noStart) {
  // Held for the entire download, so no other command gets in between two records; other callers
  // wait meanwhile.
  CmdLock lock(p);
  unsigned char answer = 0;
  // With noStart set the first record goes out at once, without asking the panel to enter its
  // download mode.
  if (!noStart) {
    const char frame[2] = {char(FUNC_FW_DOWNLOAD), '\n'};
    if (request(p, frame, 2, 0x30, &answer, 2) != 0 || answer != '0') {
      corvid1_printf(1, "FP_DRV: fpanelDrv_fwDownload(): FUNC_FW_DOWNLOAD failed.\n");
      return FP_ERR_IMAGE;
    }
  }
  // Counts over the whole image and is not reset by an accepted record, so the second refusal ends
  // the download even if it concerns a different record.
  int refusals = 0;
  long off = 0;
  while (off < size) {
    // Validation has vouched for the record and its line end.
    const long n = hexPair(image + off + 1);
    // A record has 2n + 11 characters from colon to checksum, and validation put a line feed
    // behind them. For n = 16 that makes 44 bytes to send, and the step of 45 below also passes
    // the second line-end character.
    if (request(p, image + off, size_t(2 * n + 12), 0x30, &answer, 2) != 0) {
      corvid1_printf(1, "FP_DRV: fpanelDrv_fwDownload(): update error.\n");
      return FP_ERR_TIMEOUT;
    }
    if (answer == '0') {
      off += 2 * n + 13;
    } else if (answer == '1') {
      return 0;
    } else if (++refusals >= 2) {
      corvid1_printf(1, "FP_DRV: fpanelDrv_fwDownload(): update failure. Recovery needed.\n");
      return FP_ERR_RECOVERY;
    }
  }
  return 0;
}

// ---- the operation table ----

void opStart(FPD d, FpanelCallback cb, int priority) {
  fpanelDrvPrivate* p = d->priv;
  // A second start is ignored together with its callback and priority; the callback can be
  // replaced through opSetKeyCallback.
  if (p->running) return;
  SEM_ID sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  {
    std::lock_guard g(createLock);
    startSem = sem;
  }
  p->callback = cb ? cb : noCallback;
  // Set before the task exists, because its loop ends as soon as it finds the flag false.
  p->running = true;
  p->tid = taskSpawnFn("tFPanelDrv", priority, 0, 6000, [p] { fpanelDrv_process(p); });
  // Waits on the local copy, since the task resets startSem when it ends.
  semTake(sem, WAIT_FOREVER);
}

void opSetKeyCallback(FPD d, FpanelCallback cb) { d->priv->callback = cb ? cb : noCallback; }
UINT32 opInit(FPD d) { return plainRequest(d, 0x80, FUNC_INITIALIZED, nullptr, 1); }
UINT32 opFirmwareRevision(FPD d, char* text) { return plainRequest(d, 0x82, 0x83, text, 2); }
UINT32 opPowerOnKey(FPD d, unsigned char* key) { return plainRequest(d, 0x84, FUNC_POWER_ON_KEY, key, 2); }
UINT32 opEnableAllKeys(FPD d) { return allKeysCommand(d, 0x86, true); }
UINT32 opDisableAllKeys(FPD d) { return allKeysCommand(d, 0x87, false); }
UINT32 opEnableKey(FPD d, FpCodes c, unsigned char n) { return keyListCommand(d, 0x88, c, n, d->priv->keyEnable, true); }
UINT32 opDisableKey(FPD d, FpCodes c, unsigned char n) { return keyListCommand(d, 0x89, c, n, d->priv->keyEnable, false); }
// The panel is sent tens of milliseconds: 1234 becomes 123, and the clamp keeps the number between
// 5 and 255. The other millisecond settings are scaled the same way.
UINT32 opKeyRepeatRate(FPD d, unsigned short ms) { return numericCommand(d, 0x8A, clampU(ms, 50, 2550) / 10); }
UINT32 opKeyRepeatDelay(FPD d, unsigned short ms) { return numericCommand(d, 0x8B, clampU(ms, 100, 2550) / 10); }
UINT32 opEnableKeyRepeat(FPD d, FpCodes c, unsigned char n) { return keyListCommand(d, 0x8C, c, n, d->priv->repeatEnable, true); }
UINT32 opDisableKeyRepeat(FPD d, FpCodes c, unsigned char n) { return keyListCommand(d, 0x8D, c, n, d->priv->repeatEnable, false); }
UINT32 opEnableKeyClicks(FPD d) { return statusCommand(d, 0x8E); }
UINT32 opDisableKeyClicks(FPD d) { return statusCommand(d, 0x8F); }
UINT32 opSoundBeeper(FPD d, unsigned short a, unsigned short ms) {
  char frame[24];
  frame[0] = char(0x90);
  // Even the largest arguments, "60 255", fit the frame easily because both are clamped first.
  const int n = std::snprintf(frame + 1, sizeof frame - 1, "%u %u\n", clampU(a, 0, 60), clampU(ms, 50, 2550) / 10);
  CmdLock lock(d->priv);
  return statusCommandLocked(d->priv, frame, size_t(n) + 1);
}
UINT32 opRpgGateTime(FPD d, unsigned short ms) { return numericCommand(d, 0x91, clampU(ms, 100, 2550) / 10); }
// The flag changes before the command is sent, so knob messages that follow the panel's switch are
// handled by the new setting.
UINT32 opEnableRpg(FPD d) { d->priv->knob = true; return statusCommand(d, 0x92); }
UINT32 opDisableRpg(FPD d) { d->priv->knob = false; return statusCommand(d, 0x93); }
UINT32 opEnableRpgSwitch(FPD d) { d->priv->knobSwitch = true; return statusCommand(d, 0x94); }
UINT32 opDisableRpgSwitch(FPD d) { d->priv->knobSwitch = false; return statusCommand(d, 0x95); }
UINT32 opLedOn(FPD d, FpCodes c, unsigned char n) { return ledCommand(d, 0x97, c, n); }
UINT32 opLedOff(FPD d, FpCodes c, unsigned char n) { return ledCommand(d, 0x98, c, n); }
UINT32 opDisplayDutyCycle(FPD d, unsigned char pc) { return numericCommand(d, 0x99, clampU(pc, 0, 100)); }
UINT32 opDisplayThermVoltage(FPD d, float* v) { return plainRequest(d, 0x9A, 0x9B, v, 2); }
UINT32 opEnableLvds(FPD d) { return statusCommand(d, 0x9C); }
UINT32 opDisableLvds(FPD d) { return statusCommand(d, 0x9D); }
UINT32 opLcdVccOn(FPD d) { return statusCommand(d, 0x9E); }
UINT32 opLcdVccOff(FPD d) { return statusCommand(d, 0x9F); }
// Waits up to 5 seconds for the result, longer than the other requests.
UINT32 opSelfTest(FPD d, fpanelSelfTestRecord* r) { return plainRequest(d, 0xA0, 0xA1, r, 5); }
UINT32 opErrorStatus(FPD d, unsigned char* s) { return plainRequest(d, 0xA2, 0xA3, s, 2); }

// Validates `image` in place and downloads it; `who` names the operation in the log, `path` the
// file when there is one.
UINT32 validateAndDownload(FPD d, char* image, long size, bool noStart, const char* who, const char* path) {
  // Needs a writable buffer, as validation rewrites line ends. Nothing is sent unless the whole
  // image passes.
  if (!fpanelDrv_validateImage(image, size)) return FP_ERR_IMAGE;
  if (path) corvid1_printf(3, "FP_DRV: %s(): Starting FP image download ('%s')\n", who, path);
  else corvid1_printf(3, "FP_DRV: %s(): Starting FP image download\n", who);
  const UINT32 r = fwDownload(d->priv, image, size, noStart);
  if (r != 0) {
    corvid1_printf(1, "FP_DRV: %s(): FP download failed.\n", who);
    // A panel left part-way needs recovery: the caller must know.
    return r == FP_ERR_RECOVERY ? r : FP_ERR_IMAGE;
  }
  corvid1_printf(3, "FP_DRV: %s(): FP download ok.\n", who);
  return 0;
}

UINT32 opFwUpdate(FPD d, const char* image, long size, bool noStart) {
  if (!image || size <= 0) return FP_ERR_IMAGE;
  char* copy = static_cast<char*>(std::malloc(size_t(size)));
  if (!copy) return FP_ERR_IMAGE;
  // The caller's image is const while validation changes its buffer, so the work is done on a
  // copy.
  std::memcpy(copy, image, size_t(size));
  const UINT32 result = validateAndDownload(d, copy, size, noStart, "fpanelDrv_fwUpdate", nullptr);
  std::free(copy);
  return result;
}

UINT32 opFwUpdateFromFile(FPD d, const char* path, bool noStart) {
  if (!path || !*path) {
    corvid1_printf(1, "FP_DRV: fpanelDrv_fwUpdateFromFile(): Invalid filename.\n");
    return FP_ERR_BAD_ARG;
  }
  // Only a file of the flash file system: never a device (the serial line, the null device) nor a
  // name that leaves it.
  const std::string host = ioResolvePath(path);
  const int fd = host.empty() || host == "/dev/null" ? -1 : ioOpen(path, O_RDONLY);
  if (fd < 0) {
    corvid1_printf(1, "FP_DRV: fpanelDrv_fwUpdateFromFile(): Failed to open file '%s'.\n", path);
    return FP_ERR_IMAGE;
  }
  // The size is the offset of the file's end; the position must then return to the start, or the
  // read below would find nothing. An empty file is refused.
  const long size = ioLseek(fd, 0, SEEK_END);
  if (size <= 0 || ioLseek(fd, 0, SEEK_SET) != 0) {
    corvid1_printf(1, "FP_DRV: fpanelDrv_fwUpdateFromFile(): Failed to get file size.\n");
    ioClose(fd);
    return FP_ERR_IMAGE;
  }
  char* buf = static_cast<char*>(std::malloc(size_t(size)));
  if (!buf) {
    corvid1_printf(1, "FP_DRV: fpanelDrv_fwUpdateFromFile(): Failed to allocate buffer.\n");
    ioClose(fd);
    return FP_ERR_IMAGE;
  }
  const long got = ioReadFull(fd, buf, size_t(size));
  // The buffer now holds everything, so the file need not stay open during the slow download.
  ioClose(fd);
  UINT32 result = FP_ERR_IMAGE;
  if (got != size) corvid1_printf(1, "FP_DRV: fpanelDrv_fwUpdateFromFile(): Error reading file.\n");
  else result = validateAndDownload(d, buf, size, noStart, "fpanelDrv_fwUpdateFromFile", path);
  std::free(buf);
  return result;
}

UINT32 opBacklightOn(FPD d) { return statusCommand(d, 0xA9); }
UINT32 opBacklightOff(FPD d) { return statusCommand(d, 0xAA); }
UINT32 opDutyCycleScale(FPD d, unsigned char pc) { return numericCommand(d, 0xAB, clampU(pc, 80, 100)); }
UINT32 opClearOnTime(FPD d) { return statusCommand(d, 0xCF); }
UINT32 opOnTime(FPD d, fpanelOnTimeRecord* r) { return plainRequest(d, 0xD0, 0xD1, r, 2); }
UINT32 opReadInfo(FPD d, fpanelInfoRecord* r) { return plainRequest(d, 0xAF, 0xB0, r, 2); }
UINT32 opSetSerialNumber(FPD d, const char* serial) {
  char frame[14];
  frame[0] = char(0xB1);
  // At most 11 characters are sent, without terminator or padding; with the code and the line feed
  // that makes 13 bytes of the 14 in the frame.
  const size_t len = serial ? strnlen(serial, 11) : 0;
  std::memcpy(frame + 1, serial, len);
  frame[len + 1] = '\n';
  CmdLock lock(d->priv);
  return statusCommandLocked(d->priv, frame, len + 2);
}
UINT32 opDiagAveraging(FPD d, unsigned char count) { return numericCommand(d, 0xC8, clampU(count, 1, 64)); }
UINT32 opDiagTemperature(FPD d, float* c) { return plainRequest(d, 0xC9, 0xCA, c, 2); }

}  // namespace

// Checks Intel HEX records one after another and prepares them for sending. The last record must
// be the end-of-file record with nothing behind it, so an empty image fails. The buffer is
// modified even if a later record is then refused.
bool fpanelDrv_validateImage(char* image, long size) {
  if (!image) return false;
  bool eof = false;
  long off = 0;
  while (off < size) {
    if (eof) {
      corvid1_printf(1, "FP_DRV: fpanelDrv_validateImage() EOF record too early\n");
      return false;
    }
    if (image[off] != ':') {
      corvid1_printf(1, "FP_DRV: fpanelDrv_validateImage() missing colon, wrong file format ?\n");
      return false;
    }
    const int n = off + 3 <= size ? hexPair(image + off + 1) : -1;
    // The record, its checksum and both line-end characters must lie inside the image.
    if (n < 0 || off + 2L * n + 13 > size) break;
    unsigned sum = 0;
    bool digits = true;
    // Covers the length, two address bytes, the type and n data bytes. For ":00000001FF" the sum
    // is 1, and 0x100 - 1 = 0xFF matches the stored value.
    for (int i = 0; i < n + 4; ++i) {
      const int b = hexPair(image + off + 1 + 2 * i);
      if (b < 0) digits = false;
      sum += unsigned(b);
    }
    const int stored = hexPair(image + off + 9 + 2 * n);
    // The final mask handles a sum whose low byte is 0: 0x100 has to become 0x00.
    const unsigned computed = (0x100 - (sum & 0xFF)) & 0xFF;
    if (!digits || stored < 0 || unsigned(stored) != computed) {
      corvid1_printf(1, "FP_DRV: fpanelDrv_validateImage() invalid csum (0x%X, 0x%X)\n",
                     unsigned(stored < 0 ? 0 : stored), computed);
      return false;
    }
    if (hexPair(image + off + 7) == 1) eof = true;
    // Overwrites the first of the two line-end characters, so that fwDownload can send the record
    // straight from the image with the line feed that ends a frame.
    image[off + 2 * n + 11] = '\n';
    off += 2L * n + 13;
  }
  if (!eof) {
    corvid1_printf(1, "FP_DRV: fpanelDrv_validateImage() missing EOF record, wrong file format ?\n");
    return false;
  }
  return true;
}

// A positive value replaces the time-out of every request, in milliseconds; zero or less brings
// back the individual times.
void fpanelDrvWaitSet(int ms) { waitOverrideMs = ms; }

FPD fpanelDrv_create() {
  std::lock_guard g(createLock);
  // All callers share one driver, so a delete through any handle invalidates the others.
  if (theDriver) return theDriver;
  auto* d = new (std::nothrow) fpanelDrv{};
  auto* p = new (std::nothrow) fpanelDrvPrivate{};
  // The reply semaphore starts empty so that the first request really waits; the lock starts full
  // so that the first command gets through.
  SEM_ID reply = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  SEM_ID lock = semBCreate(SEM_Q_FIFO, SEM_FULL);
  // On failure whatever was obtained is released and theDriver stays null, so a later call can try
  // again.
  if (!d || !p || !reply || !lock) {
    if (reply) semDelete(reply);
    if (lock) semDelete(lock);
    delete p;
    delete d;
    return nullptr;
  }
  // The table below is filled by position and must follow the field order of fpanelDrv. Many
  // operations have the same signature, so the compiler would not notice two that were swapped.
  p->replySem = reply;
  p->cmdLock = lock;
  *d = fpanelDrv{p, opStart, opSetKeyCallback, opInit, opFirmwareRevision, opPowerOnKey,
                 opEnableAllKeys, opDisableAllKeys, opEnableKey, opDisableKey, opKeyRepeatRate,
                 opKeyRepeatDelay, opEnableKeyRepeat, opDisableKeyRepeat, opEnableKeyClicks,
                 opDisableKeyClicks, opSoundBeeper, opRpgGateTime, opEnableRpg, opDisableRpg,
                 opEnableRpgSwitch, opDisableRpgSwitch, opLedOn, opLedOff, opDisplayDutyCycle,
                 opDisplayThermVoltage, opEnableLvds, opDisableLvds, opLcdVccOn, opLcdVccOff,
                 opSelfTest, opErrorStatus, opFwUpdate, opFwUpdateFromFile, opBacklightOn,
                 opBacklightOff, opDutyCycleScale, opClearOnTime, opOnTime, opReadInfo,
                 opSetSerialNumber, opDiagAveraging, opDiagTemperature};
  theDriver = d;
  return d;
}

void fpanelDrv_delete(FPD d) {
  if (!d) return;
  fpanelDrvPrivate* p = d->priv;
  if (p->running) {
    p->running = false;
    // The task uses the state until it has left its loop. A cancel that lands between its check
    // of the flag and its next read is lost, so it is repeated until the task has ended.
    const int fd = p->fd.load();
    do {
      // Cancels only while the task still has this descriptor open; the wait of one tick then
      // gives it time to leave.
      if (fd >= 0 && p->fd.load() == fd) ioIoctl(fd, FIOCANCEL, 0);
    } while (p->tid && taskWaitEnd(p->tid, 1) != OK);
  }
  // Comes after the task has ended, because deliver gives replySem. No caller may be inside a
  // request at this point, since its lock and state are released here.
  semDelete(p->replySem);
  semDelete(p->cmdLock);
  std::lock_guard g(createLock);
  delete p;
  if (theDriver == d) theDriver = nullptr;
  delete d;
}
