// Human-interface happening reporter: queues of front-panel texts with merging and priorities.
#include "framework/status/hihr.h"

#include <cstdio>
#include <cstring>

#include "framework/mcat.h"
#include "framework/memmgr.h"

const char hihr_ident[] = "@(#)NOX Rev: 4.05.02; HIHR Rev 3.11";

namespace {

const char hihrRevision[] = "3.11";

int hihr_version(void*) { return nox_versionNumber(hihrRevision); }

Hihr_Handle* handleOf(HapReporter* r) { return reinterpret_cast<Hihr_Handle*>(r); }

struct Locked {
  explicit Locked(Hihr_Handle* h) : lock(h->lock), held(!os_lockSemaphore(h->lock)) {}
  ~Locked() {
    if (held) os_unlockSemaphore(lock);
  }
  Os_LockingSemaphore* lock;
  bool held;
};

int16_t priorityOf(const Hihr_Report* r) { return r && r->priority ? r->priority->priority : 0; }

const char* messageText(const Hihr_Handle* h, const Hihr_Report* r) {
  if (h->mcat == nullptr || r == nullptr || r->message == nullptr) return "";
  const char* t = h->mcat->getMessage(h->mcat, *r->message);
  return t ? t : "";
}

// ---- queues: used and free entries are two lists linked by index ----

void unlink(Hihr_Queue* q, int32_t i) {
  Hihr_Entry& e = q->entries[i];
  if (e.prev >= 0) q->entries[e.prev].next = e.next; else q->first = e.next;
  if (e.next >= 0) q->entries[e.next].prev = e.prev; else q->last = e.prev;
}

// Links entry i into the used list after entry `after` (-1: at the front).
void linkAfter(Hihr_Queue* q, int32_t i, int32_t after) {
  Hihr_Entry& e = q->entries[i];
  e.prev = after;
  e.next = after >= 0 ? q->entries[after].next : q->first;
  if (e.next >= 0) q->entries[e.next].prev = i; else q->last = i;
  if (after >= 0) q->entries[after].next = i; else q->first = i;
}

void freeEntry(Hihr_Queue* q, int32_t i) {
  unlink(q, i);
  Hihr_Entry& e = q->entries[i];
  e.report = nullptr;
  e.code = 0;
  e.repeat = 0;
  memset(e.text, 0, q->desc->maxText + 1);
  if (e.stamps) memset(e.stamps, 0, 2 * q->stampLength);
  e.prev = -1;
  e.next = q->freeHead;
  if (q->freeHead >= 0) q->entries[q->freeHead].prev = i;
  q->freeHead = i;
}

int32_t takeFree(Hihr_Queue* q) {
  int32_t i = q->freeHead;
  if (i < 0) return -1;
  q->freeHead = q->entries[i].next;
  if (q->freeHead >= 0) q->entries[q->freeHead].prev = -1;
  return i;
}

void clearQueue(Hihr_Queue* q) {
  while (q->first >= 0) freeEntry(q, q->first);
}

// The kept queue of a descriptor, or null.
Hihr_Queue* queueOf(const Hihr_Handle* h, const Hihr_QueueDesc* d) {
  if (d == nullptr) return nullptr;
  if (h->mode == HIHR_HISTBUFF)
    return d == h->info->history ? h->queues[0] : nullptr;
  if (d->index < 0 || d->index >= h->queueCount) return nullptr;
  Hihr_Queue* q = h->queues[d->index];
  return q && q->desc == d ? q : nullptr;
}

void notifyUpdate(Hihr_Handle* h, const Hihr_Queue* q) {
  if (h->update != nullptr) h->update(h, q->desc, h->updateArg);
}

void stamp(Hihr_Handle* h, Hihr_Queue* q, Hihr_Entry& e, bool last) {
  if (h->timeStamp != nullptr && e.stamps != nullptr)
    h->timeStamp(e.stamps + (last ? q->stampLength : 0), h->timeStampArg);
}

// ---- posting ----

bool post(Hihr_Handle* h, const Hihr_Report* r, HapCode code, const char* format, va_list args) {
  if (h->info == nullptr || h->textBuffer == nullptr || h->mcat == nullptr || r == nullptr ||
      r->queue == nullptr)
    return false;
  Hihr_Queue* q;
  const char* sep;
  uint32_t sepLength;
  if (h->mode == HIHR_NORMAL) {
    q = queueOf(h, r->queue);
    if (q == nullptr) return false;
    sep = r->queue->separator;
    sepLength = r->queue->separatorLength;
  } else {
    if (!r->queue->errorQueue) return true;   // the history keeps error reports only
    q = h->queues[0];
    const Hihr_QueueDesc* hist = h->info->history;
    bool own = hist->separator != nullptr && hist->separatorLength > 0;
    sep = own ? hist->separator : r->queue->separator;
    sepLength = own ? hist->separatorLength : r->queue->separatorLength;
  }
  if (sep == nullptr) sepLength = 0;

  // The text: the message, then the separator and the explanation while there is room.
  char* text = h->textBuffer;
  size_t limit = h->scratchSize - 1;
  const char* msg = messageText(h, r);
  size_t len = strnlen(msg, limit);
  memcpy(text, msg, len);
  text[len] = '\0';
  if (!r->noExplanation && len + sepLength < limit) {
    size_t before = len;
    if (len > 0) {
      memcpy(text + len, sep, sepLength);
      len += sepLength;
    }
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(text + len, limit - len + 1, format, copy);
    va_end(copy);
    if (n <= 0) {
      len = before;   // nothing added: no separator either
    } else {
      len += static_cast<size_t>(n) < limit - len ? static_cast<size_t>(n) : limit - len;
    }
    text[len] = '\0';
  }
  // Cut to the report's queue, and never beyond the slots of the queue it goes to.
  size_t maxText = r->queue->maxText < q->desc->maxText ? r->queue->maxText : q->desc->maxText;
  if (len > maxText) {
    len = maxText;
    text[len] = '\0';
  }

  // Merging with an entry of the same report and the same text.
  uint32_t merge = r->mergeMode == HIHR_MERGE_QUEUE_DEFAULT ? q->desc->defaultMerge : r->mergeMode;
  if (merge == HIHR_MERGE_NEWEST || merge == HIHR_MERGE_ANY) {
    bool newestOnly = q->desc->ordering == HIHR_APPEND && merge == HIHR_MERGE_NEWEST;
    for (int32_t i = newestOnly ? q->last : q->first; i >= 0; i = q->entries[i].next) {
      Hihr_Entry& e = q->entries[i];
      if (e.report == r && strcmp(e.text, text) == 0) {
        ++e.repeat;
        stamp(h, q, e, true);
        notifyUpdate(h, q);
        return true;
      }
      if (newestOnly) break;
    }
  }

  // Room.
  if (q->freeHead < 0) {
    uint32_t policy = q->desc->fullPolicy;
    if (policy == HIHR_REFUSE) return false;
    if (q->desc->ordering == HIHR_APPEND) {
      freeEntry(q, policy == HIHR_DROP_OLDEST ? q->first : q->last);
    } else if (policy == HIHR_DROP_OLDEST) {
      if (priorityOf(r) > priorityOf(q->entries[q->first].report)) return false;
      freeEntry(q, q->first);
    } else {
      if (!(priorityOf(q->entries[q->last].report) < priorityOf(r))) return false;
      freeEntry(q, q->last);
    }
  }

  int32_t i = takeFree(q);
  if (i < 0) return false;
  if (q->desc->ordering == HIHR_APPEND) {
    linkAfter(q, i, q->last);
  } else {
    int32_t after = q->last;
    while (after >= 0 && priorityOf(q->entries[after].report) < priorityOf(r))
      after = q->entries[after].prev;
    linkAfter(q, i, after);
  }
  Hihr_Entry& e = q->entries[i];
  e.report = r;
  e.code = static_cast<uint16_t>(code);
  e.repeat = 1;
  memcpy(e.text, text, len + 1);
  stamp(h, q, e, false);
  notifyUpdate(h, q);
  return true;
}

bool withdraw(Hihr_Handle* h, const Hihr_Report* r) {
  Hihr_Queue* q = r ? queueOf(h, r->queue) : nullptr;
  if (q == nullptr) return false;
  bool removed = false;
  for (int32_t i = q->first; i >= 0;) {
    int32_t next = q->entries[i].next;
    if (q->entries[i].report == r) {
      freeEntry(q, i);
      removed = true;
    }
    i = next;
  }
  if (removed) notifyUpdate(h, q);
  return true;
}

// ---- report operations ----

const Hihr_Action* findActions(const Hihr_Info* info, HapCode code) {
  if (info->happenings == nullptr) return nullptr;
  int low = 0;
  int high = static_cast<int>(info->happeningCount) - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int16_t diff = static_cast<int16_t>(code - info->happenings[mid]->code);
    if (diff == 0) return info->happenings[mid]->first;
    if (diff < 0) high = mid - 1; else low = mid + 1;
  }
  return nullptr;
}

uint8_t hihr_reportTextList(HapReporter* rep, HapCode code, const char* format, va_list args) {
  Hihr_Handle* h = handleOf(rep);
  if (h == nullptr || h->info == nullptr || format == nullptr) return 1;
  const Hihr_Action* a = findActions(h->info, code);
  if (a == nullptr) return 0;
  Locked lk(h);
  if (!lk.held) return 1;
  bool failed = false;
  for (; a != nullptr; a = a->next) {
    const Hihr_Report* r = a->report;
    switch (a->kind) {
      case HIHR_CLEAR_QUEUE:
        if (h->mode == HIHR_NORMAL) {
          Hihr_Queue* q = r ? queueOf(h, r->queue) : nullptr;
          if (q == nullptr) { failed = true; break; }
          clearQueue(q);
          notifyUpdate(h, q);
        }
        break;
      case HIHR_CLEAR_HISTORY:
        if (h->mode == HIHR_HISTBUFF) {
          clearQueue(h->queues[0]);
          notifyUpdate(h, h->queues[0]);
        }
        break;
      case HIHR_WITHDRAW:
        if (h->mode == HIHR_NORMAL && !withdraw(h, r)) failed = true;
        break;
      case HIHR_POST:
        if (priorityOf(r) >= h->threshold && !post(h, r, code, format, args)) failed = true;
        break;
      default:
        failed = true;
        break;
    }
  }
  return failed ? 1 : 0;
}

uint8_t hihr_report(HapReporter* rep, HapCode code) { return rep->reportText(rep, code, ""); }

uint8_t hihr_reportMessageList(HapReporter* rep, HapCode code, const Mcat_MessageNode* message,
                               va_list args) {
  Hihr_Handle* h = handleOf(rep);
  if (h == nullptr) return 1;
  Mcat_Handle* mcat;
  {
    Locked lk(h);
    mcat = h->mcat;
  }
  if (mcat == nullptr) return 1;
  const char* format = mcat->getMessage(mcat, message);
  return hihr_reportTextList(rep, code, format ? format : "", args);
}

// ---- reading ----

int readQueue(Hihr_Handle* h, Hihr_ReadRecord* records, char* textBuffer, uint32_t size,
              uint16_t firstPosition, uint16_t count, const Hihr_QueueDesc* desc,
              uint16_t* countOut, uint8_t* stampBuffer, uint32_t* attributeOut, bool remove) {
  if (h == nullptr || h->info == nullptr) return HIHR_READ_NO_TABLE;
  Locked lk(h);
  if (records == nullptr || textBuffer == nullptr || size == 0 || countOut == nullptr ||
      attributeOut == nullptr)
    return HIHR_READ_BAD_ARGUMENT;
  Hihr_Queue* q = queueOf(h, desc);
  if (q == nullptr) return HIHR_READ_NOT_MINE;
  if (firstPosition > desc->capacity) return HIHR_READ_BAD_ARGUMENT;
  *countOut = 0;
  *attributeOut = desc->readerAttribute;
  int32_t i = q->first;
  for (int skip = 0; skip < firstPosition && i >= 0; ++skip) i = q->entries[i].next;
  uint32_t used = 0;
  for (uint16_t n = 0; n < count && i >= 0; ++n) {
    Hihr_Entry& e = q->entries[i];
    Hihr_ReadRecord& rec = records[n];
    rec.code = e.code;
    rec.zero = 0;
    rec.attribute = e.report && e.report->priority ? e.report->priority->attribute : 0;
    rec.repeat = e.repeat;
    if (stampBuffer != nullptr && e.stamps != nullptr)
      memcpy(stampBuffer + n * 2 * q->stampLength, e.stamps, 2 * q->stampLength);
    const char* text = e.text[0] != '\0' ? e.text : messageText(h, e.report);
    size_t len = strlen(text);
    if (len > desc->maxText) len = desc->maxText;
    if (size - used <= len) return HIHR_READ_TEXT_FULL;
    memcpy(textBuffer + used, text, len);
    textBuffer[used + len] = '\0';
    rec.text = textBuffer + used;
    used += static_cast<uint32_t>(len + 1);
    int32_t next = e.next;
    uint32_t mode = e.report && e.report->removal ? e.report->removal->mode : 0;
    if (remove && h->mode == HIHR_NORMAL &&
        (mode == HIHR_REMOVE_ON_READ || (mode == HIHR_REMOVE_IF_QUEUE_SAYS && desc->removeOnRead == 1)))
      freeEntry(q, i);
    i = next;
    ++*countOut;
  }
  return HIHR_READ_OK;
}

int hihr_readQueue(Hihr_Handle* h, Hihr_ReadRecord* records, char* textBuffer, uint32_t size,
                   uint16_t firstPosition, uint16_t count, const Hihr_QueueDesc* desc,
                   uint16_t* countOut, uint8_t* stampBuffer, uint32_t* attributeOut) {
  return readQueue(h, records, textBuffer, size, firstPosition, count, desc, countOut, stampBuffer,
                   attributeOut, true);
}

// ---- thresholds and registration ----

HapCode hihr_setPriorityThreshold(Hihr_Handle* h, int16_t level) {
  if (h == nullptr) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  if (level > h->threshold) {
    for (uint16_t k = 0; k < h->queueCount; ++k) {
      Hihr_Queue* q = h->queues[k];
      bool removed = false;
      for (int32_t i = q->first; i >= 0;) {
        int32_t next = q->entries[i].next;
        if (priorityOf(q->entries[i].report) < level) {
          freeEntry(q, i);
          removed = true;
        }
        i = next;
      }
      if (removed) notifyUpdate(h, q);
    }
  }
  h->threshold = level;
  return hap_OK;
}

HapCode hihr_getPriorityThreshold(Hihr_Handle* h, int16_t* level) {
  if (h == nullptr || level == nullptr) return hap_fail;
  Locked lk(h);
  *level = h->threshold;
  return hap_OK;
}

HapCode hihr_registerHandle(Hihr_Handle* h, const char* name, void* other) {
  if (h == nullptr || name == nullptr || strcmp(name, "mcatHandle") != 0) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  h->mcat = static_cast<Mcat_Handle*>(other);
  return hap_OK;
}

void* hihr_getHandle(Hihr_Handle* h, const char* name) {
  if (h == nullptr || name == nullptr || strcmp(name, "mcatHandle") != 0) return nullptr;
  Locked lk(h);
  return h->mcat;
}

// Gives every entry of every queue its two stamps; false when memory runs out.
bool takeStampAreas(Hihr_Handle* h) {
  uint32_t len = h->info->timeStampLength;
  for (uint16_t k = 0; k < h->queueCount; ++k) {
    Hihr_Queue* q = h->queues[k];
    if (q->stampArea != nullptr) continue;
    q->stampArea = static_cast<uint8_t*>(
        h->memMgr->allocateZeroed(h->memMgr, static_cast<size_t>(q->desc->capacity) * 2 * len, 1));
    if (q->stampArea == nullptr) return false;
    q->stampLength = len;
    for (uint16_t i = 0; i < q->desc->capacity; ++i)
      q->entries[i].stamps = q->stampArea + static_cast<size_t>(i) * 2 * len;
  }
  return true;
}

HapCode hihr_registerFunction(Hihr_Handle* h, const char* name, Nox_Function function,
                              void* argument) {
  if (h == nullptr || name == nullptr) return hap_fail;
  Locked lk(h);
  if (!lk.held) return hap_fail;
  if (strcmp(name, "update") == 0) {
    h->update = reinterpret_cast<Hihr_UpdateFn>(function);
    h->updateArg = argument;
    if (h->update != nullptr)
      for (uint16_t k = 0; k < h->queueCount; ++k) notifyUpdate(h, h->queues[k]);
    return hap_OK;
  }
  if (strcmp(name, "timeStamp") == 0) {
    if (h->info->timeStampLength == 0 || !takeStampAreas(h)) return hap_fail;
    h->timeStamp = reinterpret_cast<Hihr_TimeStampFn>(function);
    h->timeStampArg = argument;
    return hap_OK;
  }
  return hap_fail;
}

Nox_Function hihr_getFunction(Hihr_Handle* h, const char* name, void** argument) {
  if (h == nullptr || name == nullptr) return nullptr;
  Locked lk(h);
  if (strcmp(name, "update") == 0) {
    if (argument) *argument = h->updateArg;
    return reinterpret_cast<Nox_Function>(h->update);
  }
  if (strcmp(name, "timeStamp") == 0) {
    if (argument) *argument = h->timeStampArg;
    return reinterpret_cast<Nox_Function>(h->timeStamp);
  }
  return nullptr;
}

int16_t hihr_queueIndex(Hihr_Handle* h, const Hihr_QueueDesc* desc) {
  if (h == nullptr || desc == nullptr) return -2;
  return desc->index;
}

// ---- open and close ----

void releaseAll(Hihr_Handle* h) {
  MemMgr* mm = h->memMgr;
  if (h->queues != nullptr) {
    for (uint16_t k = 0; k < h->queueCount; ++k) {
      Hihr_Queue* q = h->queues[k];
      if (q == nullptr) continue;
      if (q->entries) mm->release(mm, q->entries);
      if (q->stampArea) mm->release(mm, q->stampArea);
      mm->release(mm, q);
    }
    mm->release(mm, h->queues);
  }
  if (h->textBuffer != nullptr) mm->release(mm, h->textBuffer);
  if (h->lock != nullptr) os_deleteSemaphore(mm, h->lock);
  mm->release(mm, h);
}

HapCode hihr_close(void* handle) {
  if (handle == nullptr) return hap_fail;
  releaseAll(static_cast<Hihr_Handle*>(handle));
  return hap_OK;
}

const Hihr_Handle hihrTemplate = {
    {NOX_HEAD(hihr_version, hihr_close), hihr_report, hr_reportTextGather, hihr_reportTextList,
     hr_reportMessageGather, hihr_reportMessageList},
    hihr_registerHandle,
    hihr_registerFunction,
    hihr_setPriorityThreshold,
    hihr_getPriorityThreshold,
    hihr_getHandle,
    hihr_getFunction,
    hihr_readQueue,
    {nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported,
     nox_notSupported, nox_notSupported, nox_notSupported},
    hihr_queueIndex,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0,
    nullptr};

// Builds queue q for descriptor d from `texts` onward; false when memory runs out.
bool makeQueue(Hihr_Handle* h, const Hihr_QueueDesc* d, char*& texts, Hihr_Queue*& out) {
  MemMgr* mm = h->memMgr;
  auto* q = static_cast<Hihr_Queue*>(mm->allocateZeroed(mm, 1, sizeof(Hihr_Queue)));
  if (q == nullptr) return false;
  out = q;
  q->desc = d;
  q->first = q->last = -1;
  q->freeHead = d->capacity > 0 ? 0 : -1;
  q->textArea = texts;
  q->entries = static_cast<Hihr_Entry*>(mm->allocateZeroed(mm, d->capacity, sizeof(Hihr_Entry)));
  if (q->entries == nullptr && d->capacity > 0) return false;
  for (int32_t i = 0; i < d->capacity; ++i) {
    Hihr_Entry& e = q->entries[i];
    e.prev = i - 1;
    e.next = i + 1 < d->capacity ? i + 1 : -1;
    e.text = texts;
    texts += d->maxText + 1;
  }
  return true;
}

}  // namespace

int hihr_debug_read(Hihr_Handle* h, Hihr_ReadRecord* records, char* textBuffer, uint32_t size,
                    uint16_t firstPosition, uint16_t count, const Hihr_QueueDesc* desc,
                    uint16_t* countOut, uint8_t* stampBuffer, uint32_t* attributeOut) {
  return readQueue(h, records, textBuffer, size, firstPosition, count, desc, countOut, stampBuffer,
                   attributeOut, false);
}

Hihr_Handle* hihr_open(MemMgr* memMgr, const Hihr_Info* info, uint8_t mode) {
  if (memMgr == nullptr || info == nullptr) return nullptr;
  if (mode != HIHR_NORMAL && mode != HIHR_HISTBUFF) return nullptr;
  if (mode == HIHR_HISTBUFF && info->history == nullptr) return nullptr;
  if (mode == HIHR_NORMAL && info->queueCount > 0 && info->queues == nullptr) return nullptr;
  Hihr_Handle* h = nox_openModule(memMgr, info, hihr_version(nullptr), hihrTemplate);
  if (h == nullptr) return nullptr;
  h->memMgr = memMgr;
  h->info = info;
  h->mode = mode;

  const Hihr_QueueDesc* const* descs = mode == HIHR_NORMAL ? info->queues : &info->history;
  uint16_t n = mode == HIHR_NORMAL ? info->queueCount : 1;
  uint32_t largest = 0;
  size_t slots = 0;
  for (uint16_t k = 0; k < n; ++k) {
    const Hihr_QueueDesc* d = descs[k];
    // Normal-mode queues sit at their own index; a descriptor that cannot is refused.
    if (d == nullptr || (mode == HIHR_NORMAL && (d->index < 0 || d->index >= n))) {
      releaseAll(h);
      return nullptr;
    }
    if (d->maxText > largest) largest = d->maxText;
    slots += static_cast<size_t>(d->capacity) * (d->maxText + 1);
  }
  if (info->history != nullptr && info->history->maxText > largest) largest = info->history->maxText;
  h->scratchSize = 2 * largest + 1 < 33 ? 33 : 2 * largest + 1;
  h->textBuffer = static_cast<char*>(memMgr->allocateZeroed(memMgr, h->scratchSize + slots + 1, 1));
  h->queues = static_cast<Hihr_Queue**>(memMgr->allocateZeroed(memMgr, n, sizeof(Hihr_Queue*)));
  h->queueCount = n;
  if (h->textBuffer == nullptr || h->queues == nullptr) {
    releaseAll(h);
    return nullptr;
  }
  char* texts = h->textBuffer + h->scratchSize;
  for (uint16_t k = 0; k < n; ++k) {
    const Hihr_QueueDesc* d = descs[k];
    int slot = mode == HIHR_NORMAL ? d->index : 0;
    if (h->queues[slot] != nullptr || !makeQueue(h, d, texts, h->queues[slot])) {
      releaseAll(h);
      return nullptr;
    }
  }
  h->lock = os_createLockingSemaphore(memMgr, "hihrLk");
  if (h->lock == nullptr) {
    releaseAll(h);
    return nullptr;
  }
  return h;
}
