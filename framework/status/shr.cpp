// SCPI happening reporter: dispatch, register tree and error/event queue.
#include "framework/status/shr.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/mcat.h"
#include "framework/savrcl.h"
#include "framework/memmgr.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

const char shr_ident[] = "@(#)NOX Rev: 4.05.02; shr Rev 3.12";

namespace {

const char shrRevision[] = "3.12";

// Built in rather than generated: the entry that ends a full queue, and the empty-queue answer.
const HrScpi_Action overflowAction = {nullptr, HRSCPI_QUEUE_ERROR, -350, "Queue overflow"};
const char noErrorText[] = "No error";
const char noRoomText[] = "(Not enough room for explanatory text)";

int shr_version(void*) { return nox_versionNumber(shrRevision); }

// Holds the reporter's lock for one scope; `held` is false when it could not be taken.
struct Locked {
  explicit Locked(HrScpiHandle* h) : lock(h->lock), held(!os_lockSemaphore(h->lock)) {}
  ~Locked() {
    if (held) os_unlockSemaphore(lock);
  }
  Os_LockingSemaphore* lock;
  bool held;
};

// ---- happening table ----

const HrScpi_Action* findActions(const HrScpi_InfoData* info, HapCode code) {
  if (info == nullptr || info->happenings == nullptr || info->happeningCount == 0) return nullptr;
  int low = 0;
  int high = info->happeningCount - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    const HrScpi_HapEntry* e = info->happenings[mid];
    int16_t diff = static_cast<int16_t>(code - e->code);
    if (diff == 0) return e->first;
    if (diff < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return nullptr;
}

bool isErrorKind(uint16_t kind) {
  return kind == HRSCPI_QUEUE_ERROR || kind == HRSCPI_QUEUE_ERROR_BARE ||
         kind == HRSCPI_QUEUE_MESSAGE || kind == HRSCPI_QUEUE_MESSAGE_BARE;
}

const HrScpi_Action* firstErrorAction(const HrScpi_InfoData* info, HapCode code) {
  for (const HrScpi_Action* a = findActions(info, code); a != nullptr; a = a->next)
    if (isErrorKind(a->kind)) return a;
  return nullptr;
}

// The action's fixed text, or its catalogue text; null for a catalogue message without catalogue.
const char* actionText(const HrScpiHandle* h, const HrScpi_Action* a) {
  if (a->kind == HRSCPI_QUEUE_MESSAGE || a->kind == HRSCPI_QUEUE_MESSAGE_BARE) {
    auto messageVar = static_cast<const Mcat_MessageNode* const*>(a->ref);
    if (h->mcat == nullptr || messageVar == nullptr) return nullptr;
    return h->mcat->getMessage(h->mcat, *messageVar);
  }
  return static_cast<const char*>(a->ref);
}

// ---- registers ----

HrScpi_RegState* stateOf(HrScpiHandle* h, const HrScpi_RegElement* e) {
  if (e == nullptr || e->index < 0 || e->index >= h->info->registerCount) return nullptr;
  HrScpi_RegState* s = &h->states[e->index];
  return s->element == e ? s : nullptr;
}

bool isStatusByte(const HrScpiHandle* h, const HrScpi_RegElement* e) {
  return e == h->info->statusByte || e->parent == nullptr;
}

void driverSpollSet(HrScpiHandle* h, uint8_t mask) {
  if (h->stream != nullptr) h->stream->vectors->spollSet(h->stream, mask);
}
void driverSpollClear(HrScpiHandle* h, uint8_t mask) {
  if (h->stream != nullptr) h->stream->vectors->spollClear(h->stream, mask);
}

void setCondition(HrScpiHandle* h, HrScpi_RegState* s, uint16_t mask);
void clearCondition(HrScpiHandle* h, HrScpi_RegState* s, uint16_t mask);

// Sets or clears E's summary bit in its parent from (enable & event); continues upward.
void updateSummary(HrScpiHandle* h, HrScpi_RegState* s) {
  const HrScpi_RegElement* e = s->element;
  if (isStatusByte(h, e)) return;
  HrScpi_RegState* parent = stateOf(h, e->parent);
  if (parent == nullptr || e->summaryBit < 0 || e->summaryBit > 15) return;
  uint16_t bit = static_cast<uint16_t>(1u << e->summaryBit);
  if ((s->enable & s->event) != 0)
    setCondition(h, parent, bit);
  else
    clearCondition(h, parent, bit);
}

void setCondition(HrScpiHandle* h, HrScpi_RegState* s, uint16_t mask) {
  if (isStatusByte(h, s->element)) {
    driverSpollSet(h, static_cast<uint8_t>(mask));
    return;
  }
  uint16_t rising = static_cast<uint16_t>(~s->condition & s->ptr & mask);
  if (rising != 0) {
    s->event |= rising;
    updateSummary(h, s);
  }
  s->condition |= mask;
}

void clearCondition(HrScpiHandle* h, HrScpi_RegState* s, uint16_t mask) {
  if (isStatusByte(h, s->element)) {
    driverSpollClear(h, static_cast<uint8_t>(mask));
    return;
  }
  uint16_t falling = static_cast<uint16_t>(s->condition & s->ntr & mask);
  if (falling != 0) {
    s->event |= falling;
    updateSummary(h, s);
  }
  s->condition &= static_cast<uint16_t>(~mask);
}

void latchEvent(HrScpiHandle* h, HrScpi_RegState* s, uint16_t mask) {
  s->event |= mask;
  updateSummary(h, s);
}

// Applies a status action to its bit; a reference that fails the element check does nothing.
void bitAction(HrScpiHandle* h, const HrScpi_Action* a) {
  auto ref = static_cast<const HrScpi_BitRef*>(a->ref);
  if (ref == nullptr || ref->bit < 0 || ref->bit > 15) return;
  HrScpi_RegState* s = stateOf(h, ref->element);
  if (s == nullptr) return;
  uint16_t mask = static_cast<uint16_t>(1u << ref->bit);
  switch (a->kind) {
    case HRSCPI_LATCH_EVENT: latchEvent(h, s, mask); break;
    case HRSCPI_SET_CONDITION: setCondition(h, s, mask); break;
    case HRSCPI_CLEAR_CONDITION: clearCondition(h, s, mask); break;
    default: break;
  }
}

void resetRegisters(HrScpiHandle* h) {
  for (int i = 0; i < h->info->registerCount; ++i) {
    HrScpi_RegState& s = h->states[i];
    const HrScpi_RegElement* e = h->info->registers[i];
    s.condition = 0;
    s.event = 0;
    s.spare = 0;
    s.element = e;
    s.ptr = e ? e->ptr : 0;
    s.ntr = e ? e->ntr : 0;
    s.enable = e ? e->enable : 0;
  }
}

// ---- error queue and text ring ----

int queueCount(const HrScpiHandle* h) {
  int n = (h->queueWrite - h->queueRead) % h->queueSize;
  return n < 0 ? n + h->queueSize : n;
}

void emptyQueue(HrScpiHandle* h) {
  h->queueWrite = h->queueRead = static_cast<int16_t>(h->queueSize - 1);
  h->ringRead = h->ringWrite = h->ringStart;
  h->ringEmpty = true;
}

void signalQueueEmpty(HrScpiHandle* h) {
  if (h->errorNotify != nullptr) h->errorNotify(h, 0, h->errorNotifyArg);
  if (h->info->errorQueueBit && h->info->registerCount > 0) {
    HrScpi_RegState* stb = stateOf(h, h->info->statusByte);
    if (stb != nullptr) clearCondition(h, stb, 1u << 2);
  }
}

bool isControl(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// Copies n characters; a control character becomes a space, so that no queued text can break
// the framing of the response that reads it.
void copyClean(char* dest, const char* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dest[i] = isControl(src[i]) ? ' ' : src[i];
}

// Stores an explanation in the ring, without its trailing control characters (a text ending in
// a newline, say); returns its text status.
int16_t storeText(HrScpiHandle* h, const char* t) {
  if (t == nullptr || h->textStore == nullptr) return HRSCPI_TEXT_NONE;
  size_t n = strlen(t);
  while (n > 0 && isControl(t[n - 1])) --n;
  if (n == 0) return HRSCPI_TEXT_NONE;
  if (h->ringRead == h->ringWrite && !h->ringEmpty) return HRSCPI_TEXT_NO_ROOM;
  char* w = h->ringWrite;
  char* r = h->ringRead;
  if (w < r) {
    if (n + 1 > static_cast<size_t>(r - w)) return HRSCPI_TEXT_NO_ROOM;
    copyClean(w, t, n);
    w[n] = '\0';
    h->ringWrite = w + n + 1;
    h->ringEmpty = false;
    return HRSCPI_TEXT_WHOLE;
  }
  size_t toGuard = static_cast<size_t>(h->ringEnd - w) + 1;
  if (n <= toGuard) {
    copyClean(w, t, n);
    w[n] = '\0';   // the terminator may land on the guard byte
    w += n + 1;
    h->ringWrite = w > h->ringEnd ? h->ringStart : w;
    h->ringEmpty = false;
    return HRSCPI_TEXT_WHOLE;
  }
  size_t fromStart = static_cast<size_t>(r - h->ringStart);
  if (n + 1 > toGuard + fromStart) return HRSCPI_TEXT_NO_ROOM;
  copyClean(w, t, toGuard);
  size_t rest = n - toGuard;
  copyClean(h->ringStart, t + toGuard, rest);
  h->ringStart[rest] = '\0';
  h->ringWrite = h->ringStart + rest + 1;
  h->ringEmpty = false;
  return HRSCPI_TEXT_WRAPPED;
}

// Appends `src` to `dest` (holding `len` chars) within a buffer of `size` bytes, terminated.
void appendBounded(char* dest, size_t& len, size_t size, const char* src, size_t srcLen) {
  if (dest == nullptr || size == 0 || len + 1 >= size) return;
  size_t room = size - 1 - len;
  size_t k = srcLen < room ? srcLen : room;
  memcpy(dest + len, src, k);
  len += k;
  dest[len] = '\0';
}

// Takes the oldest explanation out of the ring and appends what fits.
void takeText(HrScpiHandle* h, int16_t status, char* dest, size_t& len, size_t size) {
  char* r = h->ringRead;
  if (status == HRSCPI_TEXT_WHOLE) {
    size_t n = strlen(r);
    appendBounded(dest, len, size, r, n);
    r += n + 1;
  } else {
    size_t n1 = strlen(r);   // up to the guard
    appendBounded(dest, len, size, r, n1);
    size_t n2 = strlen(h->ringStart);
    appendBounded(dest, len, size, h->ringStart, n2);
    r = h->ringStart + n2 + 1;
  }
  h->ringRead = r > h->ringEnd ? h->ringStart : r;
  if (h->ringRead == h->ringWrite) h->ringEmpty = true;
}

int stdEventBit(int n) {
  if (n >= -899 && n <= -800) return 0;
  if ((n >= -799 && n <= -700) || n <= -900) return 1;
  if (n >= -699 && n <= -600) return 6;
  if (n >= -599 && n <= -500) return 7;
  if (n >= -499 && n <= -400) return 2;
  if ((n >= -399 && n <= -300) || n > 0) return 3;
  if (n >= -299 && n <= -200) return 4;
  if (n >= -199 && n <= -100) return 5;
  return -1;
}

void queueError(HrScpiHandle* h, const HrScpi_Action* a, const char* t, HapCode code) {
  int free = h->queueRead - h->queueWrite;
  if (free < 1) free += h->queueSize;
  if (free != 1) {
    int16_t w = static_cast<int16_t>(h->queueWrite + 1);
    if (w >= h->queueSize) w = 0;
    h->queueWrite = w;
    HrScpi_QueueEntry& entry = h->queue[w];
    entry.code = code;
    if (free == 2) {
      entry.action = &overflowAction;
      entry.textStatus = HRSCPI_TEXT_NONE;
    } else {
      entry.action = a;
      entry.textStatus = storeText(h, t);
    }
  }
  int16_t n = 0;
  if (h->info->registerCount > 0) {
    n = a->number;
    int bit = stdEventBit(n);
    HrScpi_RegState* ses = stateOf(h, h->info->stdEvent);
    if (bit >= 0 && ses != nullptr) latchEvent(h, ses, static_cast<uint16_t>(1u << bit));
    if (h->info->errorQueueBit) {
      HrScpi_RegState* stb = stateOf(h, h->info->statusByte);
      if (stb != nullptr) setCondition(h, stb, 1u << 2);
    }
  }
  if (h->errorNotify != nullptr) h->errorNotify(h, n, h->errorNotifyArg);
}

// Runs every action of the code's chain; `t` is the explanation or null. Lock held.
void dispatch(HrScpiHandle* h, HapCode code, const char* t) {
  for (const HrScpi_Action* a = findActions(h->info, code); a != nullptr; a = a->next) {
    switch (a->kind) {
      case HRSCPI_LATCH_EVENT:
      case HRSCPI_SET_CONDITION:
      case HRSCPI_CLEAR_CONDITION: bitAction(h, a); break;
      case HRSCPI_QUEUE_ERROR:
      case HRSCPI_QUEUE_MESSAGE: queueError(h, a, t, code); break;
      case HRSCPI_QUEUE_ERROR_BARE:
      case HRSCPI_QUEUE_MESSAGE_BARE: queueError(h, a, nullptr, code); break;
      default: break;
    }
  }
}

// ---- report operations ----

uint8_t shr_report(HapReporter* r, HapCode code) {
  auto h = reinterpret_cast<HrScpiHandle*>(r);
  if (h == nullptr) return 1;
  Locked lk(h);
  if (!lk.held) return 1;
  dispatch(h, code, nullptr);
  return 0;
}

// Drops every explanation queued so far: the ring is emptied and no entry refers to it any more.
void dropExplanations(HrScpiHandle* h) {
  h->ringRead = h->ringWrite = h->ringStart;
  h->ringEmpty = true;
  for (int i = 0; i < h->queueSize; ++i) h->queue[i].textStatus = HRSCPI_TEXT_NONE;
}

// An explanation longer than the longest kept is not stored: the code is dispatched without one,
// every explanation queued so far is dropped with it, and the result is 1. An empty explanation
// counts as none.
uint8_t shr_reportTextList(HapReporter* r, HapCode code, const char* format, va_list args) {
  auto h = reinterpret_cast<HrScpiHandle*>(r);
  if (h == nullptr) return 1;
  if (format == nullptr) return shr_report(r, code);
  Locked lk(h);
  if (!lk.held) return 1;
  if (h->textStore == nullptr) {
    dispatch(h, code, nullptr);
    return 0;
  }
  size_t maxText = h->info->maxTextLength;
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(h->textStore, maxText + 1, format, copy);
  va_end(copy);
  if (n < 0) {
    dispatch(h, code, nullptr);
    return 1;
  }
  if (static_cast<size_t>(n) > maxText) {
    dropExplanations(h);
    dispatch(h, code, nullptr);
    return 1;
  }
  dispatch(h, code, h->textStore[0] != '\0' ? h->textStore : nullptr);
  return 0;
}

uint8_t shr_reportMessageList(HapReporter* r, HapCode code, const Mcat_MessageNode* message,
                              va_list args) {
  auto h = reinterpret_cast<HrScpiHandle*>(r);
  if (h == nullptr) return 1;
  Mcat_Handle* mcat;
  {
    Locked lk(h);
    if (!lk.held) return 1;
    mcat = h->mcat;
  }
  if (mcat == nullptr) return shr_report(r, code);
  const char* format = mcat->getMessage(mcat, message);
  return shr_reportTextList(r, code, format ? format : "", args);
}

// ---- look-ups ----

const char* shr_errorText(HrScpiHandle* h, HapCode code) {
  if (h == nullptr) return nullptr;
  if (code == hap_OK) return noErrorText;
  const HrScpi_Action* a = firstErrorAction(h->info, code);
  if (a == nullptr) return nullptr;
  Locked lk(h);
  return actionText(h, a);
}

int16_t shr_errorNumber(HrScpiHandle* h, HapCode code) {
  if (h == nullptr) return 0;
  const HrScpi_Action* a = firstErrorAction(h->info, code);
  return a ? a->number : 0;
}

int shr_isCommandError(HrScpiHandle* h, HapCode code) {
  if (h == nullptr || code >= 0) return 0;
  const HrScpi_Action* a = findActions(h->info, code);
  return a != nullptr && isErrorKind(a->kind) && a->number >= -199 && a->number <= -100;
}

int shr_isControlHappening(HrScpiHandle* h, HapCode code) {
  return h != nullptr && code >= -105 && code <= -96;
}

// ---- error read-out ----

HapCode shr_readErrorWithHappening(HrScpiHandle* h, int m, int16_t* numberOut, char* textOut,
                                   int16_t* codeOut) {
  if (h == nullptr) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  size_t size = m > 0 ? static_cast<size_t>(m) : 0;
  size_t len = 0;
  if (textOut != nullptr && size > 0) textOut[0] = '\0';
  if (queueCount(h) == 0) {
    if (numberOut) *numberOut = 0;
    if (codeOut) *codeOut = 0;
    appendBounded(textOut, len, size, noErrorText, strlen(noErrorText));
    return hap_OK;
  }
  int16_t rd = static_cast<int16_t>(h->queueRead + 1);
  if (rd >= h->queueSize) rd = 0;
  h->queueRead = rd;
  const HrScpi_QueueEntry& entry = h->queue[rd];
  if (numberOut) *numberOut = entry.action->number;
  if (codeOut) *codeOut = entry.code;

  const char* message = actionText(h, entry.action);
  if (message != nullptr) appendBounded(textOut, len, size, message, strlen(message));
  size_t k = len;
  bool hasText = entry.textStatus == HRSCPI_TEXT_WHOLE || entry.textStatus == HRSCPI_TEXT_WRAPPED;
  if (hasText || entry.textStatus == HRSCPI_TEXT_NO_ROOM) {
    if (k > 0 && k + 1 < size) appendBounded(textOut, len, size, ";", 1);
  }
  if (hasText)
    takeText(h, entry.textStatus, textOut, len, size);   // always consumed, even when cut
  else if (entry.textStatus == HRSCPI_TEXT_NO_ROOM)
    appendBounded(textOut, len, size, noRoomText, strlen(noRoomText));

  if (queueCount(h) == 0) signalQueueEmpty(h);
  return hap_OK;
}

HapCode shr_readError(HrScpiHandle* h, int m, int16_t* numberOut, char* textOut) {
  return shr_readErrorWithHappening(h, m, numberOut, textOut, nullptr);
}

HapCode shr_errorCount(HrScpiHandle* h, int16_t* out) {
  if (h == nullptr || out == nullptr) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  *out = static_cast<int16_t>(queueCount(h));
  return hap_OK;
}

// ---- register operations ----

HapCode shr_happeningState(HrScpiHandle* h, HapCode code, int16_t* out) {
  if (h == nullptr || out == nullptr) return hap_fail;
  Locked lk(h);
  *out = 0;
  const HrScpi_Action* a = findActions(h->info, code);
  if (a == nullptr) return hap_OK;
  if (a->kind != HRSCPI_SET_CONDITION && a->kind != HRSCPI_CLEAR_CONDITION) return hap_OK;
  auto ref = static_cast<const HrScpi_BitRef*>(a->ref);
  if (ref == nullptr || ref->bit < 0 || ref->bit > 15) return hap_OK;
  HrScpi_RegState* s = stateOf(h, ref->element);
  if (s == nullptr) return hap_OK;
  int16_t on = static_cast<int16_t>((s->condition >> ref->bit) & 1);
  *out = a->kind == HRSCPI_SET_CONDITION ? on : static_cast<int16_t>(!on);
  return hap_OK;
}

HapCode shr_setEnable(HrScpiHandle* h, const HrScpi_RegElement* e, uint16_t value) {
  if (h == nullptr) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  HrScpi_RegState* s = stateOf(h, e);
  if (s == nullptr) return hap_fail;
  if (isStatusByte(h, e)) {
    if (h->stream != nullptr)
      h->stream->vectors->spollEnSet(h->stream, static_cast<uint8_t>(value & 0xBF));
    return hap_OK;
  }
  s->enable = value;
  updateSummary(h, s);
  return hap_OK;
}

HapCode shr_getEnable(HrScpiHandle* h, const HrScpi_RegElement* e, int16_t* out) {
  if (h == nullptr || out == nullptr) return hap_fail;
  Locked lk(h);
  HrScpi_RegState* s = stateOf(h, e);
  if (s == nullptr) return hap_fail;
  if (isStatusByte(h, e))
    *out = h->stream ? h->stream->vectors->spollEnRead(h->stream) : 0;
  else
    *out = static_cast<int16_t>(s->enable);
  return hap_OK;
}

HapCode shr_getCondition(HrScpiHandle* h, const HrScpi_RegElement* e, int16_t* out) {
  if (h == nullptr || out == nullptr) return hap_fail;
  Locked lk(h);
  HrScpi_RegState* s = stateOf(h, e);
  if (s == nullptr) return hap_fail;
  *out = static_cast<int16_t>(s->condition);
  return hap_OK;
}

HapCode shr_readEvent(HrScpiHandle* h, const HrScpi_RegElement* e, int16_t* out) {
  if (h == nullptr || out == nullptr) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  HrScpi_RegState* s = stateOf(h, e);
  if (s == nullptr) return hap_fail;
  if (isStatusByte(h, e)) {
    *out = h->stream ? h->stream->vectors->spollRead(h->stream) : 0;
    return hap_OK;
  }
  *out = static_cast<int16_t>(s->event);
  s->event = 0;
  updateSummary(h, s);
  return hap_OK;
}

HapCode shr_clearStatus(HrScpiHandle* h) {
  if (h == nullptr) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  if (queueCount(h) != 0) {
    emptyQueue(h);
    signalQueueEmpty(h);
  }
  for (int i = h->info->registerCount - 1; i >= 1; --i) {
    int16_t ignored;
    h->readEvent(h, h->info->registers[i], &ignored);
  }
  driverSpollClear(h, 0xFF);
  return hap_OK;
}

HapCode setFilter(HrScpiHandle* h, const HrScpi_RegElement* e, uint16_t value, bool positive) {
  if (h == nullptr) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  HrScpi_RegState* s = stateOf(h, e);
  if (s == nullptr) return hap_fail;
  (positive ? s->ptr : s->ntr) = value;
  return hap_OK;
}

HapCode getFilter(HrScpiHandle* h, const HrScpi_RegElement* e, int16_t* out, bool positive) {
  if (h == nullptr || out == nullptr) return hap_fail;
  Locked lk(h);
  HrScpi_RegState* s = stateOf(h, e);
  if (s == nullptr) return hap_fail;
  *out = static_cast<int16_t>(positive ? s->ptr : s->ntr);
  return hap_OK;
}

HapCode shr_setPositiveTransition(HrScpiHandle* h, const HrScpi_RegElement* e, uint16_t v) {
  return setFilter(h, e, v, true);
}
HapCode shr_getPositiveTransition(HrScpiHandle* h, const HrScpi_RegElement* e, int16_t* out) {
  return getFilter(h, e, out, true);
}
HapCode shr_setNegativeTransition(HrScpiHandle* h, const HrScpi_RegElement* e, uint16_t v) {
  return setFilter(h, e, v, false);
}
HapCode shr_getNegativeTransition(HrScpiHandle* h, const HrScpi_RegElement* e, int16_t* out) {
  return getFilter(h, e, out, false);
}

// ---- registration ----

const char* const handleNames[] = {"stream", "mcat"};
const char* const functionNames[] = {"errorNotify"};

HapCode shr_registerHandle(HrScpiHandle* h, const char* name, void* other) {
  if (h == nullptr) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  switch (nox_lookupName(handleNames, 2, name)) {
    case 0: h->stream = static_cast<Drvr_Handle*>(other); return hap_OK;
    case 1: h->mcat = static_cast<Mcat_Handle*>(other); return hap_OK;
    default: return hap_fail;
  }
}

void* shr_getHandle(HrScpiHandle* h, const char* name) {
  if (h == nullptr) return nullptr;
  Locked lk(h);
  switch (nox_lookupName(handleNames, 2, name)) {
    case 0: return h->stream;
    case 1: return h->mcat;
    default: return nullptr;
  }
}

HapCode shr_registerFunction(HrScpiHandle* h, const char* name, Nox_Function function,
                             void* argument) {
  if (h == nullptr) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  if (nox_lookupName(functionNames, 1, name) != 0) return hap_fail;
  h->errorNotify = reinterpret_cast<HrScpi_ErrorNotify>(function);
  h->errorNotifyArg = argument;
  return hap_OK;
}

Nox_Function shr_getFunction(HrScpiHandle* h, const char* name, void** argumentOut) {
  if (h == nullptr) return nullptr;
  Locked lk(h);
  if (!lk.held || nox_lookupName(functionNames, 1, name) != 0) return nullptr;
  if (argumentOut != nullptr) *argumentOut = h->errorNotifyArg;
  return reinterpret_cast<Nox_Function>(h->errorNotify);
}

// ---- status save and recall ----

enum : uint16_t {
  ITEM_START = 1,
  ITEM_REGISTER = 2,
  ITEM_END = 3,
  ITEM_QUEUE_COUNT = 4,
  ITEM_QUEUE_ENTRY = 5,
  ITEM_STATUS_BYTE = 6,
};
constexpr uint32_t statusFormat = 1000;
constexpr uint32_t overflowActionId = 0xFFFFFFFFu;
const char startMark[] = "ShrStart";
const char endMark[] = "ShrEnd";

// An error action is named by its happening-table entry (upper 16 bits) and its place in that
// entry's chain (lower 16 bits); the overflow action has an identifier of its own.
uint32_t actionId(const HrScpiHandle* h, const HrScpi_Action* action) {
  if (action == &overflowAction) return overflowActionId;
  for (uint32_t e = 0; e < h->info->happeningCount; ++e) {
    uint32_t place = 0;
    for (const HrScpi_Action* a = h->info->happenings[e]->first; a != nullptr; a = a->next, ++place)
      if (a == action) return (e << 16) | place;
  }
  return overflowActionId - 1;   // never an action of this reporter
}

const HrScpi_Action* actionFromId(const HrScpiHandle* h, uint32_t id) {
  if (id == overflowActionId) return &overflowAction;
  uint32_t e = id >> 16;
  uint32_t place = id & 0xFFFF;
  if (e >= h->info->happeningCount) return nullptr;
  const HrScpi_Action* a = h->info->happenings[e]->first;
  for (uint32_t i = 0; a != nullptr && i < place; ++i) a = a->next;
  return a != nullptr && isErrorKind(a->kind) ? a : nullptr;
}

// Payload writers write to whichever image they are given: first the scratch image that
// measures them, then the real one.
template <class Payload>
void writeStatusItem(SavRcl_Handle* image, SavRcl_Handle* scratch, uint16_t type, Payload payload) {
  scratch->beginSizeCount(scratch);
  payload(scratch);
  uint32_t length = scratch->endSizeCount(scratch) - 4;
  image->writeU16(image, type);
  image->writeU32(image, length);
  image->restartChecksumC(image);
  payload(image);
  image->writeChecksumC(image);
}

// Walks the ring's texts in queue order without consuming them.
struct RingWalk {
  const HrScpiHandle* h;
  const char* at;
  // The next text of an entry with the given status, joined when wrapped.
  std::string next(int16_t status) {
    std::string t;
    if (status == HRSCPI_TEXT_WHOLE) {
      t = at;
      at += t.size() + 1;
    } else {
      t = at;
      std::string rest = h->ringStart;
      t += rest;
      at = h->ringStart + rest.size() + 1;
    }
    if (at > h->ringEnd) at = h->ringStart;
    return t;
  }
};

HapCode shr_saveStatus(HrScpiHandle* h, SavRcl_Handle* image, SavRcl_Handle* scratch,
                       uint32_t flags) {
  if (h == nullptr || image == nullptr || scratch == nullptr) return hap_systemError;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  const HrScpi_InfoData* info = h->info;
  writeStatusItem(image, scratch, ITEM_START, [&](SavRcl_Handle* r) {
    r->writeU32(r, flags);
    r->writeU32(r, static_cast<uint32_t>(shr_version(nullptr)));
    r->writeU32(r, statusFormat);
    r->writeU16(r, info->registerCount);
    r->writeU16(r, info->maxErrors);
    r->writeU32(r, info->maxTextLength);
    r->writeU32(r, info->textStoreSize);
    r->writeU16(r, static_cast<uint16_t>(info->statusByte ? info->statusByte->index : 0));
    r->writeU16(r, static_cast<uint16_t>(info->stdEvent ? info->stdEvent->index : 0));
    r->writeItem(r, startMark, sizeof startMark);
  });
  if (flags & HRSCPI_SAVE_REGISTERS) {
    for (int i = 0; i < info->registerCount; ++i) {
      const HrScpi_RegState& st = h->states[i];
      const bool stb = st.element != nullptr && isStatusByte(h, st.element);
      writeStatusItem(image, scratch, ITEM_REGISTER, [&](SavRcl_Handle* r) {
        r->writeU16(r, static_cast<uint16_t>(i));
        r->writeU16(r, st.ptr);
        r->writeU16(r, st.ntr);
        r->writeU16(r, st.condition);
        r->writeU16(r, stb ? 0 : st.event);
        r->writeU16(r, stb ? 0 : st.enable);
      });
    }
  }
  if (flags & HRSCPI_SAVE_QUEUE) {
    const int n = queueCount(h);
    writeStatusItem(image, scratch, ITEM_QUEUE_COUNT,
                    [&](SavRcl_Handle* r) { r->writeU16(r, static_cast<uint16_t>(n)); });
    RingWalk ring{h, h->ringRead};
    for (int k = 0; k < n; ++k) {
      const HrScpi_QueueEntry& e = h->queue[(h->queueRead + 1 + k) % h->queueSize];
      const bool hasText = e.textStatus == HRSCPI_TEXT_WHOLE || e.textStatus == HRSCPI_TEXT_WRAPPED;
      std::string text = hasText ? ring.next(e.textStatus) : std::string();
      writeStatusItem(image, scratch, ITEM_QUEUE_ENTRY, [&](SavRcl_Handle* r) {
        r->writeU32(r, static_cast<uint32_t>(k));
        r->writeU32(r, actionId(h, e.action));
        r->writeU16(r, static_cast<uint16_t>(e.code));
        if (hasText) {
          r->writeU16(r, HRSCPI_TEXT_WHOLE);
          r->writeU32(r, static_cast<uint32_t>(text.size() + 1));
          r->writeBytes(r, text.c_str(), static_cast<uint32_t>(text.size() + 1));
        } else {
          r->writeU16(r, static_cast<uint16_t>(e.textStatus));
        }
      });
    }
  }
  if (flags & HRSCPI_SAVE_STATUS_BYTE) {
    if (h->stream == nullptr) return hap_systemError;
    HrScpi_RegState* stb = stateOf(h, info->statusByte);
    const uint16_t spoll = h->stream->vectors->spollRead(h->stream);
    const uint16_t enable = h->stream->vectors->spollEnRead(h->stream);
    writeStatusItem(image, scratch, ITEM_STATUS_BYTE, [&](SavRcl_Handle* r) {
      r->writeU16(r, static_cast<uint16_t>(info->statusByte ? info->statusByte->index : 0));
      r->writeU16(r, stb ? stb->ptr : 0);
      r->writeU16(r, stb ? stb->ntr : 0);
      r->writeU16(r, stb ? stb->condition : 0);
      r->writeU16(r, spoll);
      r->writeU16(r, enable);
    });
  }
  writeStatusItem(image, scratch, ITEM_END,
                  [&](SavRcl_Handle* r) { r->writeItem(r, endMark, sizeof endMark); });
  return image->status(image);
}

// Reads an item that must hold exactly `mark` (with its NUL).
bool readMark(SavRcl_Handle* r, const char* mark) {
  char buf[32];
  uint32_t len = r->peekItemLength(r);
  if (len == 0 || len >= sizeof buf) return false;
  if (r->readItem(r, buf, sizeof buf) != len) return false;
  buf[len - 1] = '\0';
  return strcmp(buf, mark) == 0 && strlen(mark) + 1 == len;
}

void skipBytes(SavRcl_Handle* r, uint32_t length) {
  char drop[128];
  while (length > 0 && r->status(r) == hap_OK) {
    uint32_t n = length < sizeof drop ? length : sizeof drop;
    r->readBytes(r, drop, n);
    length -= n;
  }
}

HapCode shr_recallStatus(HrScpiHandle* h, SavRcl_Handle* r, uint32_t flags) {
  if (h == nullptr || r == nullptr) return hap_systemError;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  const HrScpi_InfoData* info = h->info;
  auto resetAll = [h] {
    emptyQueue(h);
    if (h->info->registerCount > 0) resetRegisters(h);
  };
  resetAll();
  HapCode result = hap_OK;
  bool first = true;
  bool done = false;
  std::string text;
  while (!done && result == hap_OK) {
    const uint16_t type = r->readU16(r);
    const uint32_t length = r->readU32(r);
    if (r->status(r) != hap_OK) {
      result = r->status(r);
      break;
    }
    if (first && type != ITEM_START) {
      result = hap_fail;
      break;
    }
    first = false;
    r->restartChecksumC(r);
    bool ok = true;
    switch (type) {
      case ITEM_START: {
        const uint32_t saved = r->readU32(r);
        ok = (saved & flags) == flags;
        ok = r->readU32(r) == static_cast<uint32_t>(shr_version(nullptr)) && ok;
        const uint32_t format = r->readU32(r);
        ok = format >= 1000 && format <= 1999 && ok;
        ok = r->readU16(r) == info->registerCount && ok;
        ok = r->readU16(r) == info->maxErrors && ok;
        ok = r->readU32(r) == info->maxTextLength && ok;
        ok = r->readU32(r) == info->textStoreSize && ok;
        ok = r->readU16(r) == (info->statusByte ? info->statusByte->index : 0) && ok;
        ok = r->readU16(r) == (info->stdEvent ? info->stdEvent->index : 0) && ok;
        ok = readMark(r, startMark) && ok;
        break;
      }
      case ITEM_REGISTER:
        if (!(flags & HRSCPI_SAVE_REGISTERS)) {
          skipBytes(r, length);
          break;
        } else {
          const uint16_t index = r->readU16(r);
          uint16_t v[5];
          for (uint16_t& x : v) x = r->readU16(r);
          if (index >= info->registerCount) {
            ok = false;
            break;
          }
          HrScpi_RegState& st = h->states[index];
          st.ptr = v[0];
          st.ntr = v[1];
          st.condition = v[2];
          if (st.element == nullptr || !isStatusByte(h, st.element)) {
            st.event = v[3];
            st.enable = v[4];
          }
        }
        break;
      case ITEM_QUEUE_COUNT:
        if (!(flags & HRSCPI_SAVE_QUEUE)) {
          skipBytes(r, length);
        } else {
          const uint16_t n = r->readU16(r);
          if (n > info->maxErrors) ok = false;
          else if (n > 0) h->queueWrite = static_cast<int16_t>(n - 1);
        }
        break;
      case ITEM_QUEUE_ENTRY:
        if (!(flags & HRSCPI_SAVE_QUEUE)) {
          skipBytes(r, length);
        } else {
          const uint32_t position = r->readU32(r);
          const HrScpi_Action* action = actionFromId(h, r->readU32(r));
          const int16_t code = static_cast<int16_t>(r->readU16(r));
          const int16_t status = static_cast<int16_t>(r->readU16(r));
          if (position > static_cast<uint32_t>(h->queueWrite) || action == nullptr) {
            ok = false;
            break;
          }
          HrScpi_QueueEntry& e = h->queue[position];
          e.action = action;
          e.code = code;
          e.textStatus = status;
          if (status == HRSCPI_TEXT_WHOLE) {
            const uint32_t n = r->readU32(r);
            // n counts the terminator: a text of the longest kept length must come back too.
            if (n == 0 || n > info->maxTextLength + 1) {
              ok = false;
              break;
            }
            text.assign(n, '\0');
            if (r->readBytes(r, text.data(), n) != n || strlen(text.c_str()) + 1 != n) {
              ok = false;
              break;
            }
            e.textStatus = storeText(h, text.c_str());
          } else if (status != HRSCPI_TEXT_NONE && status != HRSCPI_TEXT_NO_ROOM) {
            ok = false;
          }
        }
        break;
      case ITEM_END:
        ok = readMark(r, endMark);
        done = true;
        break;
      default:
        skipBytes(r, length);
        break;
    }
    if (!ok) {
      result = hap_fail;
      break;
    }
    if (r->checkChecksumC(r) != hap_OK) {
      result = hap_fail;
      break;
    }
    if (r->status(r) != hap_OK) result = r->status(r);
  }
  if (result != hap_OK) resetAll();
  return result;
}

// ---- open and close ----

void releaseAll(HrScpiHandle* h) {
  MemMgr* mm = h->memMgr;
  if (h->lock != nullptr) os_deleteSemaphore(mm, h->lock);
  if (h->queue != nullptr) mm->release(mm, h->queue);
  if (h->textStore != nullptr) mm->release(mm, h->textStore);
  if (h->states != nullptr) mm->release(mm, h->states);
  mm->release(mm, h);
}

HapCode shr_close(void* handle) {
  auto h = static_cast<HrScpiHandle*>(handle);
  if (h == nullptr) return hap_fail;
  releaseAll(h);
  return hap_OK;
}

const HrScpiHandle shrTemplate = {
    {NOX_HEAD(shr_version, shr_close), shr_report, hr_reportTextGather, shr_reportTextList,
     hr_reportMessageGather, shr_reportMessageList},
    shr_errorText,
    shr_errorNumber,
    shr_isCommandError,
    shr_isControlHappening,
    shr_readErrorWithHappening,
    shr_readError,
    shr_happeningState,
    shr_setEnable,
    shr_getEnable,
    shr_clearStatus,
    shr_getCondition,
    shr_readEvent,
    shr_setPositiveTransition,
    shr_getPositiveTransition,
    shr_setNegativeTransition,
    shr_getNegativeTransition,
    shr_registerHandle,
    shr_getHandle,
    shr_registerFunction,
    shr_getFunction,
    shr_errorCount,
    shr_saveStatus,
    shr_recallStatus,
    {nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported,
     nox_notSupported},
    nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, true,
    nullptr, nullptr, nullptr, nullptr};

}  // namespace

HrScpiHandle* shr_open(MemMgr* memMgr, const HrScpi_InfoData* info) {
  HrScpiHandle* h = nox_openModule(memMgr, info, shr_version(nullptr), shrTemplate);
  if (h == nullptr) return nullptr;
  h->memMgr = memMgr;
  h->info = info;
  h->lock = os_createLockingSemaphore(memMgr, "shrLk");
  if (h->lock == nullptr) {
    releaseAll(h);
    return nullptr;
  }
  h->queueSize = static_cast<int16_t>(info->maxErrors + 1);
  h->queue = static_cast<HrScpi_QueueEntry*>(
      memMgr->allocateZeroed(memMgr, static_cast<size_t>(h->queueSize), sizeof(HrScpi_QueueEntry)));
  if (h->queue == nullptr) {
    releaseAll(h);
    return nullptr;
  }
  if (info->textStoreSize > 0 && info->maxTextLength > 0) {
    size_t size = info->maxTextLength + info->textStoreSize + 1;
    h->textStore = static_cast<char*>(memMgr->allocateZeroed(memMgr, size, 1));
    if (h->textStore == nullptr) {
      releaseAll(h);
      return nullptr;
    }
    h->ringStart = h->textStore + info->maxTextLength + 1;
    h->ringEnd = h->ringStart + info->textStoreSize - 2;   // ring of textStoreSize - 1 bytes
  }
  emptyQueue(h);
  if (info->registerCount > 0) {
    h->states = static_cast<HrScpi_RegState*>(
        memMgr->allocateZeroed(memMgr, info->registerCount, sizeof(HrScpi_RegState)));
    if (h->states == nullptr) {
      releaseAll(h);
      return nullptr;
    }
    resetRegisters(h);
  }
  return h;
}
