#include "framework/semeval/coupling.h"

#include "framework/oswrap.h"
#include "framework/semeval/semeval.h"

namespace {

constexpr int16_t QUEUES = 10;
constexpr int16_t ENTRIES = 20;
constexpr int16_t BUMPS = 100;

const char overflowText[] = "\t##### Coupling OVERFLOWED #####\n";

Se_TraceFn tracer(Se_Coupling* c) { return c->se ? c->se->trace : nullptr; }

const char* nameOf(Se_Coupling* c, const Se_FcodeBodyS* f) { return c->se->fcodeName(c->se, f); }

void markOverflow(Se_Coupling* c) {
  c->overflowed = 1;
  if (Se_TraceFn t = tracer(c)) t(c->se->traceArgument, overflowText);
}

void dumpFlag(Se_Coupling* c, int b, const char* label) {
  Se_TraceFn t = tracer(c);
  if (!t) return;
  void* a = c->se->traceArgument;
  if (label) t(a, "********** Coupling Bumpflag: %s:", label);
  const Se_BumpFlag& f = c->bumps[b];
  t(a, "\tbumpFlag[%d] => FCOD_%s, queueSet=0x%08lx, value=%s\n", b, nameOf(c, f.fcode),
    static_cast<unsigned long>(f.queueSet), f.value ? "NOX_TRUE" : "NOX_FALSE");
}

void dumpEntry(Se_Coupling* c, int q, int i, const char* label) {
  Se_TraceFn t = tracer(c);
  if (!t) return;
  void* a = c->se->traceArgument;
  if (label) t(a, "********** Coupling Queue: %s:", label);
  t(a, "\tqueue[%d][%d] => FCOD_%s\n", q, i, nameOf(c, c->queues[q].entries[i]));
}

void dumpEngine(Se_Coupling* c) {
  Se_TraceFn t = tracer(c);
  if (!t) return;
  void* a = c->se->traceArgument;
  if (c->overflowed) {
    t(a, overflowText);
    return;
  }
  if (c->bumpCount > 0) {
    t(a, "\n********** Coupling Bumpflags **********\n");
    for (int b = 0; b < c->bumpCount; ++b) dumpFlag(c, b, nullptr);
  }
  if (c->queueCount > 0) {
    t(a, "\n********** Coupling Queues **********\n");
    for (int q = 0; q < c->queueCount; ++q) {
      t(a, "    ***** Queue %d *****\n", q);
      for (int i = 0; i < c->queues[q].count; ++i) dumpEntry(c, q, i, nullptr);
    }
  }
}

int queueOf(Se_Coupling* c, Se_CouplingFn fn) {
  for (int q = 0; q < c->queueCount; ++q)
    if (c->queues[q].function == fn) return q;
  if (c->queueCount < c->queueCapacity) {
    int q = c->queueCount++;
    c->queues[q].function = fn;
    c->queues[q].count = 0;
    return q;
  }
  markOverflow(c);
  return -1;
}

HapCode addToQueue(Se_Coupling* c, int q, const Se_FcodeBodyS* f) {
  Se_CouplingQueue& queue = c->queues[q];
  if (queue.count >= c->entriesPerQueue) {
    markOverflow(c);
    return hap_fail;
  }
  queue.entries[queue.count] = f;
  ++queue.count;
  dumpEntry(c, q, queue.count - 1, "ADDED");
  return hap_OK;
}

const Se_CouplingFn* couplingListOf(const Se_FcodeBodyS* f) {
  if (f == nullptr || f->command == nullptr) return nullptr;
  if ((f->command->kind & SE_FORM_MASK) != se_formNode || f->command->callee.node == nullptr)
    return nullptr;
  return f->command->callee.node->coupling;
}

HapCode setFlag(Se_Coupling* c, const Se_FcodeBodyS* f, uint8_t v) {
  if (c->overflowed) return hap_fail;
  for (int b = 0; b < c->bumpCount; ++b) {
    if (c->bumps[b].fcode != f) continue;
    uint8_t value = v == 1 ? 1 : 0;
    if (c->bumps[b].value != value) {
      c->bumps[b].value = value;
      dumpFlag(c, b, value ? "SET" : "CLEAR");
    }
    return hap_OK;
  }
  if (v != 1) return hap_OK;
  if (c->bumpCount >= c->bumpCapacity) {
    markOverflow(c);
    return hap_fail;
  }
  Se_BumpFlag& flag = c->bumps[c->bumpCount];
  flag.fcode = f;
  flag.value = 1;
  flag.queueSet = 0;
  if (const Se_CouplingFn* list = couplingListOf(f)) {
    for (; *list; ++list) {
      int q = queueOf(c, *list);
      if (q < 0) return hap_fail;
      flag.queueSet |= 1u << q;
    }
  }
  ++c->bumpCount;
  dumpFlag(c, c->bumpCount - 1, "CREATE");
  return hap_OK;
}

// Holds the engine's lock for one operation.
class Held {
 public:
  explicit Held(Se_Coupling* c) : c_(c) { os_lockSemaphore(c_->lock); }
  ~Held() { os_unlockSemaphore(c_->lock); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Se_Coupling* c_;
};

// ---- engine operations ----
HapCode engineClose(Se_Coupling* c) {
  MemMgr* mm = c->memMgr;
  if (c->lock) os_deleteSemaphore(mm, c->lock);
  for (int q = 0; q < c->queueCapacity; ++q) mm->release(mm, c->queues[q].entries);
  mm->release(mm, c->queues);
  mm->release(mm, c->bumps);
  if (c->se) {
    c->se->setBumpFlag = nullptr;
    c->se->clearBumpFlag = nullptr;
    c->se->getBumpFlag = nullptr;
  }
  mm->release(mm, c);
  return hap_OK;
}

HapCode engineCouple(Se_Coupling* c, const Se_FcodeBodyS* f, const Se_CouplingFn* list) {
  Held held(c);
  if (setFlag(c, f, 0) != hap_OK) return hap_fail;
  if (list == nullptr) return hap_OK;
  for (; *list; ++list) {
    int q = queueOf(c, *list);
    if (q < 0) return hap_fail;
    if (addToQueue(c, q, f) != hap_OK) return hap_fail;
  }
  return hap_OK;
}

HapCode engineEndOfMessage(Se_Coupling* c) {
  Held held(c);
  dumpEngine(c);
  HapCode result = hap_OK;
  if (c->overflowed) {
    result = hap_fail;
  } else if (c->queueCount > 0) {
    Se_Handle* se = c->se;
    uint32_t mask = 0;
    for (int b = 0; b < c->bumpCount; ++b)
      if (c->bumps[b].value == 1) mask |= c->bumps[b].queueSet;
    Se_TraceFn t = tracer(c);
    if (t)
      t(se->traceArgument, "********** EOM START processing %d COUPLING groups **********\n",
        c->queueCount);
    for (int q = 0; q < c->queueCount; ++q) {
      uint32_t bit = 1u << q;
      if (t)
        t(se->traceArgument,
          "********** EOM calling COUPLING function for COUPLING group %d **********\n", q);
      se->queueEntries = c->queues[q].entries;
      se->queueCount = static_cast<uint16_t>(c->queues[q].count);
      se->queueBumped = (bit & mask) != 0 ? 1 : 0;
      Is_Handle* is = static_cast<Is_Handle*>(*se->istateSlot);
      HapCode rc = c->queues[q].function(is, se->group, nullptr, nullptr);
      if (rc != hap_OK) {
        se_writeHappening(se, rc, nullptr);
        result = hap_hapReported;
      }
    }
    se->queueEntries = nullptr;
    se->queueCount = 0;
    se->queueBumped = 0;
    if (t)
      t(se->traceArgument, "********** EOM END processing %d COUPLING groups **********\n",
        c->queueCount);
  }
  c->bumpCount = 0;
  c->queueCount = 0;
  c->overflowed = 0;
  return result;
}

void dumpLocked(Se_Coupling* c) {
  Held held(c);
  dumpEngine(c);
}

// ---- the evaluator's bump-flag slots ----
HapCode seSetBump(Se_Handle* h, const Se_FcodeBodyS* f) {
  if (!h->isKnownFcode(h, f)) return hap_fail;
  Held held(h->coupling);
  return setFlag(h->coupling, f, 1);
}
HapCode seClearBump(Se_Handle* h, const Se_FcodeBodyS* f) {
  if (!h->isKnownFcode(h, f)) return hap_fail;
  Held held(h->coupling);
  return setFlag(h->coupling, f, 0);
}
uint8_t seGetBump(Se_Handle* h, const Se_FcodeBodyS* f, HapCode* result) {
  Se_Coupling* c = h->coupling;
  if (!h->isKnownFcode(h, f)) {
    if (result) *result = hap_fail;
    return 0;
  }
  Held held(c);
  if (c->overflowed) {
    if (result) *result = hap_fail;
    return 0;
  }
  if (result) *result = hap_OK;
  for (int b = 0; b < c->bumpCount; ++b)
    if (c->bumps[b].fcode == f) return c->bumps[b].value;
  return 0;
}

}  // namespace

Se_Coupling* se_couplingOpen(Se_Handle* se, MemMgr* mm) {
  if (mm == nullptr) return nullptr;
  auto* c = static_cast<Se_Coupling*>(mm->allocateZeroed(mm, 1, sizeof(Se_Coupling)));
  if (c == nullptr) return nullptr;
  c->bumps = static_cast<Se_BumpFlag*>(mm->allocateZeroed(mm, BUMPS, sizeof(Se_BumpFlag)));
  c->queues =
      static_cast<Se_CouplingQueue*>(mm->allocateZeroed(mm, QUEUES, sizeof(Se_CouplingQueue)));
  c->lock = os_createLockingSemaphore(mm, "seCpl");
  bool ok = c->bumps && c->queues && c->lock;
  for (int q = 0; ok && q < QUEUES; ++q) {
    c->queues[q].entries = static_cast<const Se_FcodeBodyS**>(
        mm->allocateZeroed(mm, ENTRIES, sizeof(const Se_FcodeBodyS*)));
    ok = c->queues[q].entries != nullptr;
  }
  if (!ok) {
    if (c->queues)
      for (int q = 0; q < QUEUES; ++q) mm->release(mm, c->queues[q].entries);
    mm->release(mm, c->queues);
    mm->release(mm, c->bumps);
    if (c->lock) os_deleteSemaphore(mm, c->lock);
    mm->release(mm, c);
    return nullptr;
  }
  c->queueCapacity = QUEUES;
  c->entriesPerQueue = ENTRIES;
  c->bumpCapacity = BUMPS;
  c->close = engineClose;
  c->couple = engineCouple;
  c->endOfMessage = engineEndOfMessage;
  c->dump = dumpLocked;
  c->se = se;
  c->memMgr = mm;
  if (se) {
    se->setBumpFlag = seSetBump;
    se->clearBumpFlag = seClearBump;
    se->getBumpFlag = seGetBump;
  }
  return c;
}
