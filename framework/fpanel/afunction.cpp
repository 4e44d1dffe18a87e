// The active-function object: which parameter each input role edits, in a stack of nested
// levels, the discipline instances of the roles, and the value operations through the records.
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/fpanel/fp2.h"

const char fp2_afunction_what_str[] = "@(#)NOX Rev: 4.05.02; active function Rev 3.20";

namespace {

const char revision[] = "3.20";
const char defaultPrefixes[] = "afpnum kMGTPX";
const char* const handleNames[] = {"semeval", "scum", "scpi", "fp2Handle", "hapreporter", "mcat"};

int fpa_version(void*) { return nox_versionNumber(revision); }

const Fp2_AFData* rec(const Fp2_AFPtr* r) { return r ? *r : nullptr; }
const Fp2_Discipline* disc(const Fp2_AFPtr* r) {
  const Fp2_AFData* d = rec(r);
  return d && d->discipline ? *d->discipline : nullptr;
}

void serviceBits(Fp2_AFHandle* h, uint8_t bits) {
  if (h->fp2) h->fp2->setServiceBits(h->fp2, bits);
}

void lock(Fp2_AFHandle* h) { os_lockSemaphore(h->lock); }
void unlock(Fp2_AFHandle* h) { os_unlockSemaphore(h->lock); }

int16_t* buffer(Fp2_AFHandle* h, uint8_t role) {
  int16_t m = h->subopsPerLevel;
  int16_t n = h->depth;
  switch (role) {
    case FP2_ROLE_KNOB: return h->subopBuffers + m * n;
    case FP2_ROLE_STEP: return h->subopBuffers + 2 * m * n;
    default: return h->subopBuffers;
  }
}

Fp2_Instance** instanceSlot(Fp2_AFHandle* h, uint8_t role) {
  switch (role) {
    case FP2_ROLE_KNOB: return &h->knob;
    case FP2_ROLE_STEP: return &h->step;
    default: return &h->entry;
  }
}
const Fp2_AFPtr** recordSlot(Fp2_Level& l, uint8_t role) {
  switch (role) {
    case FP2_ROLE_KNOB: return &l.knob;
    case FP2_ROLE_STEP: return &l.step;
    default: return &l.entry;
  }
}

const uint8_t roleOrder[3] = {FP2_ROLE_ENTRY, FP2_ROLE_STEP, FP2_ROLE_KNOB};

bool live(Fp2_Instance* d) { return d != nullptr && d != FP2_INSTANCE_OPENING; }

void runList(Fp2_AFHandle* h, const Fp2_OpNode* list) {
  if (h->fp2 == nullptr || list == nullptr) return;
  h->fp2->interpretList(h->fp2, &list, nullptr);
}

void closeRule(Fp2_AFHandle* h, uint8_t mask) {
  Fp2_Instance* closed[3] = {};
  int closedCount = 0;
  for (uint8_t role : roleOrder) {
    if ((mask & role) == 0) continue;
    Fp2_Instance** slot = instanceSlot(h, role);
    Fp2_Instance* d = *slot;
    *slot = nullptr;
    if (!live(d)) continue;
    bool held = false;
    for (uint8_t other : roleOrder)
      if ((mask & other) == 0 && *instanceSlot(h, other) == d) held = true;
    for (int i = 0; i < closedCount; ++i)
      if (closed[i] == d) held = true;
    if (held) continue;
    const Fp2_AFData* r = rec(*recordSlot(h->levels[0], role));
    if (r) runList(h, r->close);
    if (d->ops && d->ops->close) d->ops->close(d);
    closed[closedCount++] = d;
  }
  serviceBits(h, FP2_SERVICE_ALL);
}

Fp2_Instance* openOne(Fp2_AFHandle* h, const Fp2_AFPtr* record, int16_t* subops) {
  const Fp2_Discipline* d = disc(record);
  if (d == nullptr || d->open == nullptr) return nullptr;
  Fp2_Instance* inst = d->open(d, h, record, subops);
  if (inst != nullptr && rec(record)) runList(h, rec(record)->open);
  return inst;
}

void openRule(Fp2_AFHandle* h, uint8_t mask) {
  Fp2_Level& top = h->levels[0];
  if (mask == FP2_ROLES_ALL) {
    h->knob = FP2_INSTANCE_OPENING;
    Fp2_Instance* inst = top.entry ? openOne(h, top.entry, buffer(h, FP2_ROLE_ENTRY)) : nullptr;
    h->entry = h->step = h->knob = inst;
  } else {
    if (mask & FP2_ROLE_KNOB) h->knob = FP2_INSTANCE_OPENING;
    uint8_t openedOrKept = static_cast<uint8_t>(~mask & FP2_ROLES_ALL);
    for (uint8_t role : roleOrder) {
      if ((mask & role) == 0) continue;
      const Fp2_AFPtr* r = *recordSlot(top, role);
      Fp2_Instance* inst = nullptr;
      for (uint8_t other : roleOrder) {
        if (other == role || (openedOrKept & other) == 0) continue;
        Fp2_Instance* o = *instanceSlot(h, other);
        const Fp2_AFPtr* orec = *recordSlot(top, other);
        if (live(o) && orec && r && *orec == *r && disc(orec) == disc(r)) {
          inst = o;
          break;
        }
      }
      if (inst == nullptr && r != nullptr) inst = openOne(h, r, buffer(h, role));
      *instanceSlot(h, role) = inst;
      openedOrKept = static_cast<uint8_t>(openedOrKept | role);
    }
  }
  for (uint8_t role : roleOrder) {
    if (*instanceSlot(h, role) == FP2_INSTANCE_OPENING) *instanceSlot(h, role) = nullptr;
    if (*instanceSlot(h, role) == nullptr) *recordSlot(top, role) = nullptr;
  }
  serviceBits(h, FP2_SERVICE_AF);
}

const Fp2_Level emptyLevel = {nullptr, nullptr, nullptr, -1, {nullptr, nullptr, nullptr}};

// Points the roles of a level moved in the stack at its own copies again.
void rebase(Fp2_Level& l) {
  if (l.entry) l.entry = &l.own[0];
  if (l.step) l.step = &l.own[1];
  if (l.knob) l.knob = &l.own[2];
}

// Makes record the top level's record of the roles of the mask.
void putRecord(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t roles) {
  Fp2_Level& top = h->levels[0];
  if (roles & FP2_ROLE_ENTRY) top.own[0] = *record, top.entry = &top.own[0];
  if (roles & FP2_ROLE_STEP) top.own[1] = *record, top.step = &top.own[1];
  if (roles & FP2_ROLE_KNOB) top.own[2] = *record, top.knob = &top.own[2];
}

void moveBuffers(Fp2_AFHandle* h, bool down) {
  int m = h->subopsPerLevel;
  int n = h->depth;
  int16_t* arrays[3] = {buffer(h, FP2_ROLE_ENTRY), buffer(h, FP2_ROLE_KNOB),
                        buffer(h, FP2_ROLE_STEP)};
  for (int16_t* a : arrays) {
    if (down) {
      std::memmove(a + m, a, sizeof(int16_t) * m * (n - 1));
      std::memset(a, 0, sizeof(int16_t) * m);
    } else {
      std::memmove(a, a + m, sizeof(int16_t) * m * (n - 1));
      std::memset(a + m * (n - 1), 0, sizeof(int16_t) * m);
    }
  }
}

void push(Fp2_AFHandle* h) {
  closeRule(h, FP2_ROLES_ALL);
  for (int i = h->depth - 1; i > 0; --i) {
    h->levels[i] = h->levels[i - 1];
    rebase(h->levels[i]);
  }
  h->levels[0] = emptyLevel;
  moveBuffers(h, true);
}

void pop(Fp2_AFHandle* h) {
  for (int i = 0; i + 1 < h->depth; ++i) {
    h->levels[i] = h->levels[i + 1];
    rebase(h->levels[i]);
  }
  h->levels[h->depth - 1] = emptyLevel;
  moveBuffers(h, false);
}

uint8_t rolesPresent(const Fp2_Level& l) {
  return static_cast<uint8_t>((l.entry ? FP2_ROLE_ENTRY : 0) | (l.step ? FP2_ROLE_STEP : 0) |
                              (l.knob ? FP2_ROLE_KNOB : 0));
}

HapCode pushLevel(Fp2_AFHandle* h) {
  lock(h);
  push(h);
  unlock(h);
  return hap_OK;
}

HapCode popLevel(Fp2_AFHandle* h) {
  lock(h);
  closeRule(h, FP2_ROLES_ALL);
  pop(h);
  uint8_t present = rolesPresent(h->levels[0]);
  if (present) openRule(h, present);
  unlock(h);
  return hap_OK;
}

HapCode clearAF(Fp2_AFHandle* h) {
  lock(h);
  closeRule(h, FP2_ROLES_ALL);
  for (int i = 0; i < h->depth; ++i) h->levels[i] = emptyLevel;
  unlock(h);
  serviceBits(h, FP2_SERVICE_AF);
  return hap_OK;
}

HapCode reportHap(Fp2_AFHandle* h, HapCode code) {
  if (h->reporter) h->reporter->report(h->reporter, code);
  return hap_OK;
}

// Fills the first role's buffer of the mask from the record's sub-op list and copies it to the
// other roles of the mask.
void fillSubops(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t mask, const uint8_t* mode,
                va_list* args) {
  const Fp2_AFData* r = rec(record);
  if (r == nullptr || r->subops == nullptr) return;
  uint8_t first = 0;
  for (uint8_t role : roleOrder)
    if ((mask & role) && first == 0) first = role;
  if (first == 0) return;
  int16_t* b = buffer(h, first);
  const int16_t* array = nullptr;
  int16_t count = 0;
  HapCode rc = fp2u_genericGetSubops(&array, &count, r->subops,
                                     static_cast<uint16_t>(r->subopCount), h, b, mode, args);
  if (rc == hap_OK && array != b && array != nullptr)
    std::memcpy(b, array, sizeof(int16_t) * std::min<int>(count, h->subopsPerLevel));
  if (rc != hap_OK) {
    std::memset(b, 0, sizeof(int16_t) * h->subopsPerLevel);
    reportHap(h, rc);
  }
  for (uint8_t role : roleOrder)
    if ((mask & role) && role != first)
      std::memcpy(buffer(h, role), b, sizeof(int16_t) * h->subopsPerLevel);
}

void popToLevel(Fp2_AFHandle* h, int16_t level, bool* kept) {
  closeRule(h, FP2_ROLES_ALL);
  while (h->depth > 1 && h->levels[1].level >= level) pop(h);
  *kept = h->levels[0].level <= level;
  if (!*kept) {
    h->levels[0] = emptyLevel;
    h->levels[0].level = level;
  }
}

HapCode vSelectAF(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t roles, const uint8_t* mode,
                  va_list* args) {
  // An instance resolver maps the record to the current instance's record.
  Fp2_AFPtr mapped = record ? *record : nullptr;
  if (mapped && h->info->resolver) {
    const void* out = mapped;
    if (h->info->resolver->resolve(h->info->resolver, mapped, 0, &out) == hap_OK)
      mapped = static_cast<Fp2_AFPtr>(out);
    record = &mapped;
  }
  if (roles == 0) return hap_OK;
  lock(h);
  if (record == nullptr || *record == nullptr) {
    clearAF(h);
    unlock(h);
    return hap_OK;
  }
  int16_t level = (*record)->level;
  int16_t top = h->levels[0].level;
  if (level > top) {
    push(h);
    h->levels[0].level = level;
  } else if (level < top) {
    bool kept = false;
    popToLevel(h, level, &kept);
    if (kept && roles != FP2_ROLES_ALL) {
      uint8_t outside = static_cast<uint8_t>(rolesPresent(h->levels[0]) & ~roles);
      if (outside) openRule(h, outside);
    }
  } else {
    closeRule(h, roles);
  }
  fillSubops(h, record, roles, mode, args);
  putRecord(h, record, roles);
  openRule(h, roles);
  unlock(h);
  return hap_OK;
}

HapCode selectAF(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t roles, const uint8_t* mode,
                 ...) {
  va_list args;
  va_start(args, mode);
  HapCode rc = vSelectAF(h, record, roles, mode, &args);
  va_end(args);
  return rc;
}

void keyResult(Fp2_AFHandle* h, HapCode rc) {
  if (rc == hap_OK) return;
  if (rc == hap_FPDisciplineCancel) {
    popLevel(h);
  } else if (rc == hap_FPDisciplineDone) {
    if (h->depth > 1 && h->levels[1].level >= 0) popLevel(h);
  } else {
    reportHap(h, rc);
  }
}

HapCode termKey(Fp2_AFHandle* h, uint8_t code, const Fp2_SuffixData* suffix);

HapCode key(Fp2_AFHandle* h, int16_t code, uint32_t source) {
  if (source == 4) {
    lock(h);
    const Fp2_AFData* r = rec(h->levels[0].entry);
    unlock(h);
    uint8_t term = 0;
    const Fp2_SuffixData* suffix = nullptr;
    if (r && r->kind == fp2_afNumber && r->units && r->units->unit) {
      const Fp2_UnitData* u = r->units->unit;
      for (int16_t i = 0; i < u->termKeyCount && u->termKeys; ++i) {
        if (u->termKeys[i].code == code) {
          term = u->termKeys[i].terminator;
          suffix = u->termKeys[i].suffix ? *u->termKeys[i].suffix : nullptr;
          break;
        }
      }
    }
    return termKey(h, term, suffix);
  }
  if (source == 3 && !h->info->source3ToEntry) return hap_OK;
  lock(h);
  if (live(h->entry) && h->entry->ops->key) {
    serviceBits(h, FP2_SERVICE_AF);
    keyResult(h, h->entry->ops->key(h->entry, code, source == 3 ? 2 : source));
  }
  unlock(h);
  return hap_OK;
}

HapCode knob(Fp2_AFHandle* h, int16_t count) {
  lock(h);
  if (live(h->knob) && h->knob->ops->knob) {
    serviceBits(h, FP2_SERVICE_AF);
    HapCode rc = h->knob->ops->knob(h->knob, count);
    if (rc != hap_OK) reportHap(h, rc);
  }
  unlock(h);
  return hap_OK;
}

HapCode stepKey(Fp2_AFHandle* h, int16_t count) {
  lock(h);
  if (live(h->step) && h->step->ops->step) {
    serviceBits(h, FP2_SERVICE_AF);
    HapCode rc = h->step->ops->step(h->step, count);
    if (rc != hap_OK) reportHap(h, rc);
  }
  unlock(h);
  return hap_OK;
}

HapCode termKey(Fp2_AFHandle* h, uint8_t code, const Fp2_SuffixData* suffix) {
  lock(h);
  if (live(h->entry) && h->entry->ops->terminator) {
    serviceBits(h, FP2_SERVICE_AF);
    keyResult(h, h->entry->ops->terminator(h->entry, code, suffix));
  }
  unlock(h);
  return hap_OK;
}

HapCode clearEntry(Fp2_AFHandle* h) { return key(h, 30, 0); }

// The level stack changes under the lock in the front-panel task while the display task and
// others read it, so the reads take the lock too. The slot points into the stack: a caller in
// another task that reads the record through it holds the lock (fpa_lock) across both.
const Fp2_AFPtr* getAF(Fp2_AFHandle* h, uint8_t role) {
  lock(h);
  const Fp2_AFPtr* r = *recordSlot(h->levels[0], role == 2 || role == 4 ? role : FP2_ROLE_ENTRY);
  unlock(h);
  return r;
}

uint8_t isAF(Fp2_AFHandle* h, const Fp2_AFPtr* record, uint8_t role) {
  lock(h);
  const Fp2_AFPtr* r = getAF(h, role);
  const uint8_t same = r != nullptr && record != nullptr && (r == record || *r == *record) ? 1 : 0;
  unlock(h);
  return same;
}

HapCode reset(Fp2_AFHandle* h) {
  const Fp2_AFInfo* info = h->info;
  for (uint16_t i = 0; i < info->suffixGroups; ++i) {
    const Fp2_SuffPtr* s = info->suffixInit ? info->suffixInit[i] : nullptr;
    if (s == nullptr) break;
    h->suffixTable[i] = *s;
  }
  for (uint16_t i = 0; i < info->cursorGroups; ++i) {
    uint8_t b = info->cursorInit ? info->cursorInit[i] : 0x82;
    if (b == 0x82) break;
    h->cursorTable[i] = static_cast<int8_t>(b);
  }
  clearAF(h);
  serviceBits(h, FP2_SERVICE_AF);
  return hap_OK;
}

HapCode setHandle(Fp2_AFHandle* h, const char* name, void* handle) {
  switch (nox_lookupName(handleNames, 6, name)) {
    case 0: h->se = static_cast<Se_Handle*>(handle); return hap_OK;
    case 1: h->scum = static_cast<Scum_Handle*>(handle); return hap_OK;
    case 2: h->scpi = handle; return hap_OK;
    case 3: h->fp2 = static_cast<Fp2_Handle*>(handle); return hap_OK;
    case 4: h->reporter = static_cast<HapReporter*>(handle); return hap_OK;
    case 5: h->mcat = static_cast<Mcat_Handle*>(handle); return hap_OK;
    default: return hap_systemError;
  }
}

void* getHandle(Fp2_AFHandle* h, const char* name) {
  switch (nox_lookupName(handleNames, 6, name)) {
    case 0: return h->se;
    case 1: return h->scum;
    case 2: return h->scpi;
    case 3: return h->fp2;
    case 4: return h->reporter;
    case 5: return h->mcat;
    default: return nullptr;
  }
}

HapCode registerFunction(Fp2_AFHandle* h, const char* name, Nox_Function f, void* arg) {
  if (name && std::strcmp(name, "AFDisplay") == 0) {
    h->afDisplay = {f, arg};
    return hap_OK;
  }
  if (name && std::strcmp(name, "IBLog") == 0) {
    h->ibLog = {f, arg};
    return hap_OK;
  }
  return hap_systemError;
}

Nox_Function getFunction(Fp2_AFHandle* h, const char* name, void** arg) {
  const Nox_Callback* c = nullptr;
  if (name && std::strcmp(name, "AFDisplay") == 0) c = &h->afDisplay;
  if (name && std::strcmp(name, "IBLog") == 0) c = &h->ibLog;
  if (arg) *arg = c ? c->argument : nullptr;
  return c ? c->function : nullptr;
}

HapCode setRadixChar(Fp2_AFHandle* h, char radix) {
  std::atomic_ref<char>(h->radix).store(radix);
  serviceBits(h, FP2_SERVICE_ALL);
  if (h->fp2) h->fp2->service(h->fp2);
  return hap_OK;
}

const char* getAFLabel(Fp2_AFHandle* h, const Fp2_AFPtr* record) {
  const Fp2_AFData* r = rec(record);
  return r ? fp2u_text(h->mcat, r->label) : "";
}

HapCode formatAF(Fp2_AFHandle* h, const Fp2_AFPtr* record, char* out, int mode,
                 const uint8_t* subopMode, ...) {
  out[0] = '\0';
  const Fp2_Discipline* d = disc(record);
  if (mode != FP2_FORMAT_EXTERNAL && mode != FP2_FORMAT_DISPLAY) return hap_fail;
  if (mode == FP2_FORMAT_DISPLAY) {
    for (uint8_t role : roleOrder) {
      Fp2_Instance* inst = *instanceSlot(h, role);
      if (isAF(h, record, role) && live(inst) && inst->ops->readout)
        return inst->ops->readout(inst, out);
    }
  }
  if (d == nullptr || d->externalFormat == nullptr) return hap_fail;
  va_list args;
  va_start(args, subopMode);
  HapCode rc = d->externalFormat(h, record, out, mode, subopMode, &args);
  va_end(args);
  return rc;
}

int8_t getDiscCursor(Fp2_AFHandle* h, uint8_t roles) {
  for (uint8_t role : roleOrder) {
    Fp2_Instance* inst = *instanceSlot(h, role);
    if ((roles & role) && live(inst))
      return inst->ops->cursor ? inst->ops->cursor(inst) : static_cast<int8_t>(-128);
  }
  return -128;
}

#define FP2_VA(call)            \
  va_list args;                 \
  va_start(args, mode);         \
  auto rc = (call);             \
  va_end(args);                 \
  return rc

HapCode getValue(Fp2_AFHandle* h, const Fp2_AFPtr* r, Fp2_Value* v, const uint8_t* mode, ...) {
  const Fp2_Discipline* d = disc(r);
  if (d == nullptr || d->get == nullptr) return hap_fail;
  FP2_VA(d->get(h, r, v, mode, &args));
}

double getFloat64(Fp2_AFHandle* h, const Fp2_AFPtr* r, const uint8_t* mode, ...) {
  const Fp2_Discipline* d = disc(r);
  double v = 0.0;
  HapCode got = hap_fail;
  if (d && d->getCommon) {
    va_list args;
    va_start(args, mode);
    got = d->getCommon(h, r, &v, fp2_commonDouble, mode, &args);
    va_end(args);
  }
  return got == hap_OK ? v : std::numeric_limits<double>::quiet_NaN();
}

HapCode getText(Fp2_AFHandle* h, const Fp2_AFPtr* r, char* out, const uint8_t* mode, ...) {
  const Fp2_Discipline* d = disc(r);
  HapCode got = hap_fail;
  if (d && d->getCommon) {
    va_list args;
    va_start(args, mode);
    got = d->getCommon(h, r, out, fp2_commonText, mode, &args);
    va_end(args);
  }
  if (got != hap_OK) out[0] = '\0';
  return got;
}

uint32_t getUInt32(Fp2_AFHandle* h, const Fp2_AFPtr* r, const uint8_t* mode, ...) {
  const Fp2_Discipline* d = disc(r);
  uint32_t v = 0;
  HapCode got = hap_fail;
  if (d && d->getCommon) {
    va_list args;
    va_start(args, mode);
    got = d->getCommon(h, r, &v, fp2_commonU32, mode, &args);
    va_end(args);
  }
  return got == hap_OK ? v : 0;
}

HapCode setValue(Fp2_AFHandle* h, const Fp2_AFPtr* r, Fp2_Value* v, const Fp2_SuffixData* s,
                 const uint8_t* mode, ...) {
  const Fp2_Discipline* d = disc(r);
  if (d == nullptr || d->set == nullptr) return hap_fail;
  FP2_VA(d->set(h, r, v, s, mode, &args));
}

HapCode setFloat64(Fp2_AFHandle* h, const Fp2_AFPtr* r, double v, const Fp2_SuffixData* s,
                   const uint8_t* mode, ...) {
  const Fp2_Discipline* d = disc(r);
  if (d == nullptr || d->setCommon == nullptr) return hap_fail;
  FP2_VA(d->setCommon(h, r, &v, fp2_commonDouble, s, mode, &args));
}

HapCode setUInt32(Fp2_AFHandle* h, const Fp2_AFPtr* r, uint32_t v, const uint8_t* mode, ...) {
  const Fp2_Discipline* d = disc(r);
  if (d == nullptr || d->setCommon == nullptr) return hap_fail;
  FP2_VA(d->setCommon(h, r, &v, fp2_commonU32, nullptr, mode, &args));
}

HapCode setText(Fp2_AFHandle* h, const Fp2_AFPtr* r, const char* text, const uint8_t* mode,
                ...) {
  const Fp2_Discipline* d = disc(r);
  if (d == nullptr || d->setCommon == nullptr) return hap_fail;
  FP2_VA(d->setCommon(h, r, text, fp2_commonText, nullptr, mode, &args));
}

HapCode stepAF(Fp2_AFHandle* h, const Fp2_AFPtr* r, int16_t steps, const uint8_t* mode, ...) {
  serviceBits(h, FP2_SERVICE_ALL);
  Fp2_Value v{};
  v.v.kind = se_dtStep;
  v.v.lead.count = steps;
  Fp2_Value* pv = &v;
  FP2_VA(fp2u_semEvaluate(h, r, 0, &pv, mode, &args));
}

const Fp2_SuffixData* getAFDefaultSuff(Fp2_AFHandle* h, const Fp2_AFPtr* record) {
  const Fp2_AFData* r = rec(record);
  if (r == nullptr || (r->kind != fp2_afNumber && r->kind != fp2_afNumberEnum) ||
      r->units == nullptr)
    return nullptr;
  if (r->units->suffixGroup == nullptr) {
    const Fp2_UnitData* u = r->units->unit;
    return u && u->suffixCount > 0 && u->suffixes[0] ? *u->suffixes[0] : nullptr;
  }
  int16_t g = *r->units->suffixGroup;
  return g >= 0 && g < h->info->suffixGroups ? h->suffixTable[g] : nullptr;
}

int8_t* cursorPtr(Fp2_AFHandle* h, const Fp2_AFPtr* record) {
  const Fp2_AFData* r = rec(record);
  if (r == nullptr || r->kind != fp2_afNumber || r->units == nullptr ||
      r->units->cursors == nullptr || r->units->unit == nullptr)
    return nullptr;
  const Fp2_SuffixData* current = getAFDefaultSuff(h, record);
  const Fp2_UnitData* u = r->units->unit;
  for (int16_t i = 0; i < u->suffixCount; ++i) {
    if (u->suffixes[i] && *u->suffixes[i] == current) {
      const int16_t* group = r->units->cursors[i];
      if (group == nullptr || *group < 0 || *group >= h->info->cursorGroups) return nullptr;
      return &h->cursorTable[*group];
    }
  }
  return nullptr;
}

int8_t getCurrCursor(Fp2_AFHandle* h, const Fp2_AFPtr* r) {
  int8_t* p = cursorPtr(h, r);
  return p ? *p : static_cast<int8_t>(-99);
}

HapCode setCurrCursor(Fp2_AFHandle* h, const Fp2_AFPtr* r, int8_t digit) {
  int8_t* p = cursorPtr(h, r);
  if (p == nullptr) return hap_OK;
  lock(h);
  *p = digit;
  serviceBits(h, FP2_SERVICE_AF);
  unlock(h);
  return hap_OK;
}

bool listHas(const Fp2_SuffPtr* const* list, const Fp2_SuffixData* s) {
  for (; list && *list; ++list)
    if (**list == s) return true;
  return false;
}

uint8_t setAFDefaultSuff(Fp2_AFHandle* h, const Fp2_AFPtr* record,
                         const Fp2_SuffixData* suffix) {
  lock(h);
  Fp2_Instance* inst[3] = {live(h->entry) ? h->entry : nullptr, nullptr, nullptr};
  if (live(h->step) && h->step != h->entry) inst[1] = h->step;
  if (live(h->knob) && h->knob != h->entry && h->knob != h->step) inst[2] = h->knob;
  const Fp2_AFPtr* recs[3] = {h->levels[0].entry, h->levels[0].step, h->levels[0].knob};
  const Fp2_SuffixData* before[3] = {};
  for (int i = 0; i < 3; ++i)
    if (inst[i]) before[i] = getAFDefaultSuff(h, recs[i]);
  const Fp2_AFData* r = rec(record);
  uint8_t changed = 0;
  if (r && r->kind == fp2_afNumber && r->units && r->units->suffixGroup && suffix) {
    for (const Fp2_SuffixCoupling* c = suffix->coupling; c && c->group; ++c) {
      int16_t g = *c->group;
      if (g < 0 || g >= h->info->suffixGroups) continue;
      const Fp2_SuffixData* now = h->suffixTable[g];
      const Fp2_SuffixData* next;
      if (listHas(c->list, suffix))
        next = suffix;
      else if (listHas(c->list, now))
        next = now;
      else
        next = c->list && c->list[0] ? *c->list[0] : now;
      if (next != now) {
        h->suffixTable[g] = next;
        changed = 1;
      }
    }
    int16_t own = *r->units->suffixGroup;
    if (own >= 0 && own < h->info->suffixGroups && h->suffixTable[own] != suffix) {
      h->suffixTable[own] = suffix;
      changed = 1;
    }
    if (changed) serviceBits(h, FP2_SERVICE_ALL);
  }
  if (changed) {
    for (int i = 0; i < 3; ++i) {
      if (inst[i] && getAFDefaultSuff(h, recs[i]) != before[i] && inst[i]->ops->control)
        changed = static_cast<uint8_t>(changed && inst[i]->ops->control(inst[i], 2, 0));
    }
  }
  unlock(h);
  return changed;
}

HapCode editStepSize(Fp2_AFHandle* h, uint8_t roles, const uint8_t* mode, ...) {
  if (roles == 0) return hap_OK;
  lock(h);
  const Fp2_AFData* r = rec(h->levels[0].step);
  if (r == nullptr || r->kind != fp2_afNumber || r->stepSize == nullptr || *r->stepSize == nullptr) {
    unlock(h);
    return hap_OK;
  }
  const Fp2_AFPtr* sizeRecord = r->stepSize;
  int16_t level = h->levels[0].level;
  push(h);
  h->levels[0].level = static_cast<int16_t>(level + 1);
  va_list args;
  va_start(args, mode);
  fillSubops(h, sizeRecord, roles, mode, &args);
  va_end(args);
  putRecord(h, sizeRecord, roles);
  openRule(h, roles);
  unlock(h);
  return hap_OK;
}

int16_t* getSubOps(Fp2_AFHandle* h, uint8_t role) { return buffer(h, role == 2 || role == 4 ? role : 1); }

HapCode display(Fp2_AFHandle* h) {
  if (h->afDisplay.function)
    reinterpret_cast<Fp2_AFDisplayFn>(h->afDisplay.function)(h, h->afDisplay.argument);
  return hap_OK;
}

HapCode evaluate(Fp2_AFHandle* h, const Fp2_FunctionOp* fop, Scpi_ParmValue* result) {
  if (h->se == nullptr || fop == nullptr) return hap_fail;
  Nox_IntAlignStruct suffixes{};
  for (uint16_t i = 0; fop->subops && i < fop->subopCount && i < 4; ++i)
    suffixes.suffix[i] = static_cast<uint16_t>(fop->subops[i]);
  Scpi_ParmValue* parms[1] = {fop->valuePresent && fop->value ? &fop->value->v : nullptr};
  Scpi_ParmValue* results[1] = {result};
  Se_Fop request{fop->fcode, fop->query, fop->subops ? &suffixes : nullptr,
                 static_cast<uint16_t>(parms[0] ? 1 : 0), parms,
                 static_cast<uint16_t>(result ? 1 : 0)};
  uint32_t status = 0;
  HapCode rc = h->se->evaluate(h->se, &request, result ? results : nullptr, &status, 1);
  if (rc == hap_hapReported) return hap_OK;
  if (rc == hap_languageSwitch && h->fp2) h->fp2->stop(h->fp2);
  return rc;
}

HapCode setKnobAlgorithm(Fp2_AFHandle* h, Fp2_Instance* d, int32_t value) {
  lock(h);
  if ((d == h->knob || h->knob == FP2_INSTANCE_OPENING) && h->fp2 && h->fp2->stream &&
      h->fp2->stream->vectors && h->fp2->stream->vectors->control) {
    const Drvr_CtrlBlock request = {FP2_KNOB_SETTING_REQUEST, static_cast<Drvr_Word>(value)};
    h->fp2->stream->vectors->control(h->fp2->stream, &request);
  }
  unlock(h);
  return hap_OK;
}

HapCode setPrefixTable(Fp2_AFHandle* h, const char* chars, int8_t low, int8_t high) {
  h->prefixes = chars;
  h->prefixLow = low;
  h->prefixHigh = high;
  return hap_OK;
}

uint32_t getAFUserWord(Fp2_AFHandle*, const Fp2_AFPtr* r) { return rec(r) ? rec(r)->userWord : 0; }
HapCode setAFUserWord(Fp2_AFHandle*, const Fp2_AFPtr* r, uint32_t word) {
  if (rec(r) == nullptr) return hap_fail;
  rec(r)->userWord = word;
  return hap_OK;
}
HapCode lockOp(Fp2_AFHandle* h) { lock(h); return hap_OK; }
HapCode unlockOp(Fp2_AFHandle* h) { unlock(h); return hap_OK; }
HapCode setTermKeySetsSuffix(Fp2_AFHandle* h, uint8_t flag) {
  h->termKeySetsSuffix = flag;
  return hap_OK;
}
const Fp2_AFPtr* getAFStepSizeAFPtr(Fp2_AFHandle*, const Fp2_AFPtr* r) {
  return rec(r) && rec(r)->kind == fp2_afNumber ? rec(r)->stepSize : nullptr;
}

HapCode execAF(Fp2_AFHandle* h, const Fp2_SpecialData* const* r, const uint8_t* mode, ...) {
  Fp2_FunctionOp fop;
  int16_t b[16] = {};
  va_list args;
  va_start(args, mode);
  HapCode rc = fp2u_vBuildSfunFOP(&fop, r ? *r : nullptr, h, b, mode, &args);
  va_end(args);
  return rc == hap_OK ? evaluate(h, &fop, nullptr) : rc;
}

uint32_t discControl(Fp2_AFHandle* h, uint8_t roles, uint16_t code, uint32_t arg) {
  for (uint8_t role : roleOrder) {
    Fp2_Instance* inst = *instanceSlot(h, role);
    if ((roles & role) && live(inst))
      return inst->ops->control ? inst->ops->control(inst, code, arg) : 0;
  }
  return 0;
}

uint32_t getAFKind(Fp2_AFHandle*, const Fp2_AFPtr* r) { return rec(r) ? rec(r)->kind : 0; }

HapCode fpa_close(void* handle) {
  auto* h = static_cast<Fp2_AFHandle*>(handle);
  if (h == nullptr) return hap_fail;
  MemMgr* mm = h->memMgr;
  h->magic = 0;
  if (h->lock) os_deleteSemaphore(mm, h->lock);
  fpa_memClosePools(h);
  if (h->suffixTable) mm->release(mm, h->suffixTable);
  if (h->cursorTable) mm->release(mm, h->cursorTable);
  if (h->levels) mm->release(mm, h->levels);
  if (h->subopBuffers) mm->release(mm, h->subopBuffers);
  mm->release(mm, h);
  return hap_OK;
}

Fp2_AFHandle makeTemplate() {
  Fp2_AFHandle t{};
  t.head = NOX_HEAD(fpa_version, fpa_close);
  t.fpa_selectAF = selectAF;
  t.fpa_pushLevel = pushLevel;
  t.fpa_popLevel = popLevel;
  t.fpa_clearAF = clearAF;
  t.fpa_key = key;
  t.fpa_knob = knob;
  t.fpa_stepKey = stepKey;
  t.fpa_termKey = termKey;
  t.fpa_getAF = getAF;
  t.fpa_isAF = isAF;
  t.fpa_reset = reset;
  t.fpa_setHandle = setHandle;
  t.fpa_getHandle = getHandle;
  t.fpa_registerFunction = registerFunction;
  t.fpa_getFunction = getFunction;
  t.fpa_setRadixChar = setRadixChar;
  t.fpa_getAFLabel = getAFLabel;
  t.fpa_formatAF = formatAF;
  t.fpa_getDiscCursor = getDiscCursor;
  t.fpa_getValue = getValue;
  t.fpa_getFloat64 = getFloat64;
  t.fpa_getText = getText;
  t.fpa_getUInt32 = getUInt32;
  t.fpa_getText2 = getText;
  t.fpa_setValue = setValue;
  t.fpa_setFloat64 = setFloat64;
  t.fpa_setUInt32 = setUInt32;
  t.fpa_setText = setText;
  t.fpa_stepAF = stepAF;
  t.fpa_getCurrCursor = getCurrCursor;
  t.fpa_setCurrCursor = setCurrCursor;
  t.fpa_getAFDefaultSuff = getAFDefaultSuff;
  t.fpa_setAFDefaultSuff = setAFDefaultSuff;
  t.fpa_editStepSize = editStepSize;
  t.fpa_reportHap = reportHap;
  t.fpa_getSubOps = getSubOps;
  t.fpa_display = display;
  t.fpa_evaluate = evaluate;
  t.fpa_clearEntry = clearEntry;
  t.fpa_setKnobAlgorithm = setKnobAlgorithm;
  t.fpa_setPrefixTable = setPrefixTable;
  t.fpa_getAFUserWord = getAFUserWord;
  t.fpa_setAFUserWord = setAFUserWord;
  t.fpa_lock = lockOp;
  t.fpa_unlock = unlockOp;
  t.fpa_setTermKeySetsSuffix = setTermKeySetsSuffix;
  t.fpa_getAFStepSizeAFPtr = getAFStepSizeAFPtr;
  t.fpa_execAF = execAF;
  t.fpa_discControl = discControl;
  t.fpa_getAFKind = getAFKind;
  t.fpa_getAFCurrCursorPtr = cursorPtr;
  for (auto& s : t.unused57to63) s = nox_notSupported;
  t.radix = '.';
  t.prefixes = defaultPrefixes;
  t.prefixLow = -6;
  t.prefixHigh = 6;
  t.termKeySetsSuffix = 1;
  return t;
}

const Fp2_AFHandle afTemplate = makeTemplate();

// The slots other code calls through the shared slot tables sit where those tables put them.
static_assert(offsetof(Fp2_AFHandle, fpa_selectAF) == offsetof(Fp2_AFOps, fpa_selectAF));
static_assert(offsetof(Fp2_AFHandle, fpa_popLevel) == offsetof(Fp2_AFOps, fpa_popLevel));
static_assert(offsetof(Fp2_AFHandle, fpa_isAF) == offsetof(Fp2_AFOps, fpa_isAF));
static_assert(offsetof(Fp2_AFHandle, fpa_formatAF) == offsetof(Fp2_AFOps, fpa_formatAF));
static_assert(offsetof(Fp2_AFHandle, se) == sizeof(Fp2_AFOps));

}  // namespace

Fp2_AFHandle* fp2_openActive(MemMgr* mm, const Fp2_AFInfo* info, uint8_t renew,
                             Fp2_AFHandle* previous) {
  if (mm == nullptr || info == nullptr || info->head.version == nullptr) return nullptr;
  if (!nox_sameMajorVersion(info->head.version(info), FP2_VERSION)) return nullptr;
  if (info->depth < 1 || info->subopsPerLevel < 1) return nullptr;
  Fp2_AFHandle* h = previous;
  if (h == nullptr) {
    h = static_cast<Fp2_AFHandle*>(mm->allocate(mm, sizeof(Fp2_AFHandle)));
    if (h == nullptr) return nullptr;
  } else if (!renew && h->magic == FP2_AF_MAGIC && h->info == info && h->memMgr == mm) {
    return h;
  }
  std::memcpy(static_cast<void*>(h), &afTemplate, sizeof *h);
  h->memMgr = mm;
  h->magic = FP2_AF_MAGIC;
  h->depth = info->depth;
  h->subopsPerLevel = info->subopsPerLevel;
  h->info = info;
  size_t m = info->subopsPerLevel;
  size_t n = static_cast<size_t>(info->depth);
  h->suffixTable = static_cast<const Fp2_SuffixData**>(
      mm->allocateZeroed(mm, info->suffixGroups ? info->suffixGroups : 1, sizeof(void*)));
  h->cursorTable = h->suffixTable ? static_cast<int8_t*>(mm->allocateZeroed(
                                        mm, info->cursorGroups ? info->cursorGroups : 1, 1))
                                  : nullptr;
  h->lock = h->cursorTable ? os_createLockingSemaphore(mm, "ACTV") : nullptr;
  h->levels = h->lock ? static_cast<Fp2_Level*>(mm->allocate(mm, n * sizeof(Fp2_Level))) : nullptr;
  h->subopBuffers = h->levels ? static_cast<int16_t*>(
                                    mm->allocateZeroed(mm, m * (3 * n + 1), sizeof(int16_t)))
                              : nullptr;
  if (h->subopBuffers == nullptr ||
      fpa_memInitPools(h, info->poolCount, info->poolSize) != hap_OK) {
    fpa_close(h);
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) h->levels[i] = emptyLevel;
  reset(h);
  return h;
}
