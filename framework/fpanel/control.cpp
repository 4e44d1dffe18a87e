// The front-panel control object: handle and callback registry, key bindings, the key loop of
// the front-panel task and the deferred redraws.
#include <atomic>
#include <cstring>
#include <new>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "platform/tasks.h"

const char fp2_what_str[] = "@(#)NOX Rev: 4.05.02; fpanel control Rev 3.20";

namespace {

const char revision[] = "3.20";

// A key waits this long for a redraw pass in progress; a pass that takes longer is stuck and the
// key is dropped rather than handled beside it.
constexpr int serviceWaitSeconds = 10;

// Flags such as oneShot, shiftLock, stopRequest and enabled are plain bytes that are read and
// written only through load and store here, so another task can change them without the state
// lock. Because the fields stay plain bytes, the whole handle can still be filled by memcpy.
uint8_t load(const uint8_t& b) { return std::atomic_ref<const uint8_t>(b).load(); }
void store(uint8_t& b, uint8_t v) { std::atomic_ref<uint8_t>(b).store(v); }

// The order must match the enum below, because registerFunction and getFunction turn a name into
// its index here and compare that with the enum. Indices from 4 (MenuTitle) to 8 (MenuChanged) go
// to the menus. The length 9 is repeated in both lookups and must change with the table.
const char* const callbackNames[] = {"keyPress", "help",     "AFDisplay",  "IBLog",
                                     "MenuTitle", "MenuDone", "KeyDisplay", "MenuEvent",
                                     "MenuChanged"};
enum { cbKeyPress, cbHelp, cbAFDisplay, cbIBLog, cbFirstMenu };

int version(void*) { return nox_versionNumber(revision); }

// Maps a place in menuSystems to the menu in its slot, or null when the position is out of range
// or the slot is empty. The first six names have no slot, so nameCount 9 leaves positions 0 to 2.
Fp2_MenuHandle* menuAt(Fp2_Handle* h, int16_t i) {
  int16_t position = h->menuSystems[i];
  if (position < 0 || position >= h->nameCount - 6 || h->slots == nullptr) return nullptr;
  return static_cast<Fp2_MenuHandle*>(h->slots[position]);
}

// Frees only what the control itself owns; menus and af must be closed first. It also serves a
// half-built handle, since fields not yet filled are null from the template.
HapCode destroy(Fp2_Handle* h) {
  if (h == nullptr) return hap_fail;
  MemMgr* mm = h->memMgr;
  if (h->slots) mm->release(mm, h->slots);
  if (h->stateLock) os_deleteSemaphore(mm, h->stateLock);
  if (h->serviceLock) os_deleteSemaphore(mm, h->serviceLock);
  h->magic = 0;
  mm->release(mm, h);
  return hap_OK;
}

HapCode close(void* handle) {
  auto* h = static_cast<Fp2_Handle*>(handle);
  if (h == nullptr) return hap_fail;
  for (int16_t i = 0; i < h->menuSystemCount; ++i) {
    if (Fp2_MenuHandle* m = menuAt(h, i)) {
      m->head.close(m);
      // An emptied slot makes menuAt return null, so a position listed twice in menuSystems is
      // closed once.
      h->slots[h->menuSystems[i]] = nullptr;
    }
  }
  if (h->af) h->af->head.close(h->af);
  h->af = nullptr;
  return destroy(h);
}

// Returns the bits pending before the call. FP2_SERVICE_FETCH empties the set, other bits are
// added to it, and 0 changes nothing and so merely reads it. runPass calls this with the state
// lock already held, so that lock must allow its owner to take it again.
uint8_t setServiceBits(Fp2_Handle* h, uint8_t bits) {
  os_lockSemaphore(h->stateLock);
  uint8_t old = h->pending;
  if (bits & FP2_SERVICE_FETCH)
    h->pending = 0;
  else
    h->pending = static_cast<uint8_t>(h->pending | bits);
  os_unlockSemaphore(h->stateLock);
  return old;
}

// Takes the oldest queued service call (state lock held); false when none is queued.
bool takeCall(Fp2_Handle* h, Fp2_ServiceFn* fn, void** argument) {
  if (h->callCount == 0) return false;
  *fn = h->calls[0].fn;
  *argument = h->calls[0].argument;
  // The count drops first so that it gives the number of entries to move: with 3 queued it becomes
  // 2, and entries 1 and 2 move to 0 and 1. Calls therefore run in the order they were queued.
  --h->callCount;
  std::memmove(&h->calls[0], &h->calls[1], h->callCount * sizeof h->calls[0]);
  return true;
}

// One redraw pass (state lock held on entry and exit; servicing set): the queued calls, then
// the pending redraws when `redraws`, until neither is left or a key waits.
void runPass(Fp2_Handle* h, bool redraws) {
  for (;;) {
    // A key waiting for the pass goes first; the pass after the key does the rest.
    if (h->busy) break;
    Fp2_ServiceFn fn = nullptr;
    void* argument = nullptr;
    if (takeCall(h, &fn, &argument)) {
      // The lock is released around the call so that other tasks can queue work or mark a key
      // meanwhile. Afterwards the loop starts over and looks at busy again before taking more
      // work.
      os_unlockSemaphore(h->stateLock);
      fn(argument);
      os_lockSemaphore(h->stateLock);
      continue;
    }
    if (!redraws) break;
    // All bits are taken in one step before drawing. A request raised while the displays run lands
    // in the emptied set and is found on the next turn instead of being lost.
    uint8_t bits = setServiceBits(h, FP2_SERVICE_FETCH);
    if (bits == 0) break;
    os_unlockSemaphore(h->stateLock);
    if ((bits & FP2_SERVICE_AF) && h->af) h->af->fpa_display(h->af);
    if (bits & FP2_SERVICE_MENUS) {
      for (int16_t i = 0; i < h->menuSystemCount; ++i)
        if (Fp2_MenuHandle* m = menuAt(h, i)) m->display(m, load(h->enabled));
    }
    os_lockSemaphore(h->stateLock);
  }
}

// Starts a pass in the calling task unless a key is in hand or a pass runs (state lock held).
void pass(Fp2_Handle* h, bool redraws) {
  // Leaving here loses no work: queued calls and pending bits stay in the handle, and the key loop
  // runs service after each key it has handled.
  if (h->busy || h->servicing) return;
  h->servicing = 1;
  // Lets serviceCall recognise a call made from inside this pass and run it directly.
  h->serviceTask = taskIdSelf();
  // The service lock is taken with the state lock held, and is kept for the whole pass while
  // runPass releases and retakes the state lock. A task waiting for the service lock must
  // therefore not hold the state lock, or the pass could not finish.
  os_lockSemaphore(h->serviceLock);
  runPass(h, redraws);
  h->servicing = 0;
  h->serviceTask = 0;
  os_unlockSemaphore(h->serviceLock);
}

HapCode service(Fp2_Handle* h) {
  os_lockSemaphore(h->stateLock);
  pass(h, true);
  os_unlockSemaphore(h->stateLock);
  return hap_OK;
}

// Runs fn directly, or queues it and lets a pass run it. While another task has a key in hand the
// call stays queued, so hap_OK does not prove that fn has run, and argument must stay valid until
// it has.
HapCode serviceCall(Fp2_Handle* h, Fp2_ServiceFn fn, void* argument) {
  if (h == nullptr || fn == nullptr) return hap_fail;
  const int self = taskIdSelf();
  os_lockSemaphore(h->stateLock);
  // This task is already inside the key or the pass, so fn runs now and its effects are there for
  // the rest of that work. It runs without the state lock, as in a pass.
  if ((h->busy && h->busyTask == self) || (h->servicing && h->serviceTask == self)) {
    os_unlockSemaphore(h->stateLock);
    fn(argument);
    return hap_OK;
  }
  if (!h->busy && h->servicing) {
    // Another task's redraw pass: the call runs at once beside it, as a parameter's couplings
    // always have (what they set is there when the change returns); only a key is waited for.
    os_unlockSemaphore(h->stateLock);
    fn(argument);
    return hap_OK;
  }
  // The same function with the same argument is held once; a repeat returns hap_OK without a
  // second entry. Calls that differ only in argument are separate entries.
  bool queued = false;
  for (int i = 0; i < h->callCount && !queued; ++i)
    queued = h->calls[i].fn == fn && h->calls[i].argument == argument;
  if (!queued) {
    if (h->callCount == FP2_SERVICE_CALLS) {
      os_unlockSemaphore(h->stateLock);
      corvid1_printf(1, "fp2: %d service calls queued, a call is dropped\n", FP2_SERVICE_CALLS);
      return hap_fail;
    }
    h->calls[h->callCount].fn = fn;
    h->calls[h->callCount].argument = argument;
    ++h->callCount;
  }
  // The caller may hold locks that a redraw's callbacks take in another order: its own pass runs
  // only the queued calls and leaves the redraws to the key loop and the display.
  pass(h, false);
  os_unlockSemaphore(h->stateLock);
  return hap_OK;
}

// Marks a key in hand; false when a redraw pass did not end in time (the key is then dropped).
bool setBusy(Fp2_Handle* h) {
  // busy is raised before the wait: it stops new passes from starting and makes a running one end
  // after its current call or redraw.
  os_lockSemaphore(h->stateLock);
  h->busy = 1;
  h->busyTask = taskIdSelf();
  os_unlockSemaphore(h->stateLock);
  // A nonzero result means the wait ran out. The limit is in ticks: at 100 ticks per second, 10
  // seconds are 1000 ticks. On this path busy stays set, so the caller must still call clearBusy.
  if (os_lockSemaphoreTimeout(h->serviceLock, serviceWaitSeconds * os_ticksPerSecond())) {
    corvid1_printf(1, "fp2: redraw pass still running after %d s, key dropped\n",
                   serviceWaitSeconds);
    return false;
  }
  // The lock only serves to wait for the end of the pass. It can be given back at once because
  // busy keeps further passes out while the key is handled.
  os_unlockSemaphore(h->serviceLock);
  return true;
}

void clearBusy(Fp2_Handle* h) {
  os_lockSemaphore(h->stateLock);
  h->busy = 0;
  h->busyTask = 0;
  os_unlockSemaphore(h->stateLock);
}

// Runs the list bound to code in the column (0 normal, 1 shifted); true when a list ran.
bool lookup(Fp2_Handle* h, int16_t code, int column, HapCode* result) {
  // Binary search, so bindings must be sorted by ascending code. With codes 10, 20, 30 and key 30,
  // mid is 1, lo becomes 2 and the next turn finds it.
  int lo = 0;
  int hi = static_cast<int>(h->bindingCount) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const Fp2_KeyBinding& b = h->bindings[mid];
    if (b.code == code) {
      const Fp2_OpNode* list = column == 0 ? b.normal : b.shifted;
      // A binding without a list in this column counts as unbound, so run can still offer the key
      // to af.
      if (list == nullptr) return false;
      *result = fp2_interpret(h, &list, nullptr, nullptr);
      return true;
    }
    if (b.code < code)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

void reportResult(Fp2_Handle* h, HapCode rc) {
  if (rc != hap_OK && h->reporter) h->reporter->report(h->reporter, rc);
}

HapCode run(Fp2_Handle* h, Fp2_KeyStream* stream) {
  if (stream == nullptr) return hap_FPInvalidInStream;
  h->stream = stream;
  store(h->stopRequest, 0);
  // A run that ended by a stop request left busy set; without this no pass could start in the new
  // run.
  clearBusy(h);
  for (;;) {
    int16_t code = stream->getChar(stream);
    if (code == -1 || code == FP2_KEY_END) return hap_EOF;
    // The filter sees the key before busy is set, so a redraw pass in another task may run beside
    // it. A nonzero return consumes the key.
    if (h->keyPress.function) {
      auto filter = reinterpret_cast<Fp2_KeyFilterFn>(h->keyPress.function);
      if (filter(code, h->keyPress.argument) != 0) continue;
    }
    if (setBusy(h)) {
      HapCode rc = hap_OK;
      if (load(h->oneShot) || load(h->shiftLock)) {
        if (lookup(h, code, 1, &rc)) reportResult(h, rc);
      }
      // One-shot mode is used up by this key whether or not a shifted list was bound, and the key
      // goes no further. A one-shot mode set by a normal list below survives until the next key.
      if (load(h->oneShot)) {
        store(h->oneShot, 0);
      } else if (lookup(h, code, 0, &rc)) {
        reportResult(h, rc);
      } else if (code >= 0 && code <= 255 && h->af) {
        h->af->fpa_key(h->af, code, 3);
      }
    }
    // Needed after a dropped key too, and it must come before service, because pass does nothing
    // while busy is set. Service then runs the calls that other tasks queued during the key.
    clearBusy(h);
    service(h);
    if (load(h->stopRequest)) {
      // busy is left set on purpose of the return: no pass starts between this run and the next,
      // and serviceCall from other tasks only queues.
      setBusy(h);
      return hap_languageSwitch;
    }
  }
}

HapCode reset(Fp2_Handle* h) {
  if (h->af) h->af->fpa_reset(h->af);
  for (int16_t i = 0; i < h->menuSystemCount; ++i) {
    if (Fp2_MenuHandle* m = menuAt(h, i)) {
      m->reset(m);
      m->display(m, 0);
    }
  }
  return hap_OK;
}

// The position in the names table decides where a handle goes: 0 to 2 are kept in the control, 1
// to 5 are passed on to af, and from 6 on they go into slots, so index 7 is slot 1. Register index
// 0 first: without af, indices 1 to 5 return hap_systemError, although 1 and 2 are still stored.
HapCode registerHandle(Fp2_Handle* h, const char* name, void* handle) {
  int i = nox_lookupName(h->names, h->nameCount, name);
  if (i < 0) return hap_systemError;
  switch (i) {
    case 0:
      h->af = static_cast<Fp2_AFHandle*>(handle);
      return hap_OK;
    case 1:
      h->reporter = static_cast<HapReporter*>(handle);
      return h->af ? h->af->fpa_setHandle(h->af, "hapreporter", handle) : static_cast<HapCode>(hap_systemError);
    case 2:
      h->mcat = static_cast<Mcat_Handle*>(handle);
      return h->af ? h->af->fpa_setHandle(h->af, "mcat", handle) : static_cast<HapCode>(hap_systemError);
    case 3:
    case 4:
    case 5:
      return h->af ? h->af->fpa_setHandle(h->af, h->names[i], handle) : static_cast<HapCode>(hap_systemError);
    default:
      h->slots[i - 6] = handle;
      return hap_OK;
  }
}

void* getHandle(Fp2_Handle* h, const char* name) {
  int i = nox_lookupName(h->names, h->nameCount, name);
  switch (i) {
    case -1:
      return nullptr;
    case 0:
      return h->af;
    case 1:
      return h->reporter;
    case 2:
      return h->mcat;
    case 3:
    case 4:
    case 5:
      return h->af ? h->af->fpa_getHandle(h->af, h->names[i]) : nullptr;
    default:
      // Slots exist whenever such an index can occur, since fp2_openControl fails if it cannot
      // allocate them.
      return h->slots[i - 6];
  }
}

HapCode registerFunction(Fp2_Handle* h, const char* name, Nox_Function f, void* arg) {
  int i = nox_lookupName(callbackNames, 9, name);
  if (i < 0) return hap_systemError;
  if (i == cbKeyPress) {
    h->keyPress = {f, arg};
    return hap_OK;
  }
  if (i == cbHelp) {
    h->help = {f, arg};
    return hap_OK;
  }
  if (i == cbAFDisplay || i == cbIBLog)
    return h->af ? h->af->fpa_registerFunction(h->af, name, f, arg) : static_cast<HapCode>(hap_OK);
  // The remaining names go to each open menu in turn. The first failure ends the loop, and menus
  // before it keep the new function. A menu opened later does not receive it.
  for (int16_t k = 0; k < h->menuSystemCount; ++k) {
    Fp2_MenuHandle* m = menuAt(h, k);
    if (m == nullptr) continue;
    HapCode rc = m->registerFunction(m, name, f, arg);
    if (rc != hap_OK) return rc;
  }
  return hap_OK;
}

Nox_Function getFunction(Fp2_Handle* h, const char* name, void** arg) {
  int i = nox_lookupName(callbackNames, 9, name);
  if (i < 0) return nullptr;
  if (i == cbKeyPress || i == cbHelp) {
    const Nox_Callback& c = i == cbKeyPress ? h->keyPress : h->help;
    if (arg) *arg = c.argument;
    return c.function;
  }
  if (i == cbAFDisplay || i == cbIBLog)
    return h->af ? h->af->fpa_getFunction(h->af, name, arg) : nullptr;
  // The first menu answers for all, as registerFunction gives them the same function.
  Fp2_MenuHandle* m = h->menuSystemCount > 0 ? menuAt(h, 0) : nullptr;
  return m ? m->getFunction(m, name, arg) : nullptr;
}

// Mode 1 sets one-shot, mode 2 sets the lock, and any other value clears both.
HapCode setKeyMode(Fp2_Handle* h, int16_t mode) {
  store(h->oneShot, mode == 1);
  store(h->shiftLock, mode == 2);
  return hap_OK;
}

// With all set to 0 this only asks whether a redraw is pending. The result describes the state
// before the call, so a first request returns 0.
uint8_t requestRefresh(Fp2_Handle* h, uint8_t all) {
  return setServiceBits(h, all ? FP2_SERVICE_ALL : 0) != 0 ? 1 : 0;
}

// Only raises a flag, which run tests after handling a key; it does not interrupt a wait in
// getChar. run clears the flag when it starts.
HapCode stop(Fp2_Handle* h) {
  store(h->stopRequest, 1);
  return hap_OK;
}

HapCode interpretList(Fp2_Handle* h, const Fp2_OpNode* const* head, Fp2_MenuHandle* menu) {
  // The interpreter receives the address of a list pointer, so it gets a local copy and the
  // caller's head stays as it was. A null head becomes an empty list.
  const Fp2_OpNode* copy = head ? *head : nullptr;
  return fp2_interpret(h, &copy, menu, nullptr);
}

HapCode enable(Fp2_Handle* h, uint8_t flag) {
  if (h == nullptr) return hap_fail;
  store(h->enabled, flag);
  return hap_OK;
}

// Fields not named here start as zero or null, and destroy and menuAt depend on that for a handle
// that is not fully opened.
Fp2_Handle makeTemplate() {
  Fp2_Handle t{};
  t.head = NOX_HEAD(version, close);
  t.run = run;
  t.reset = reset;
  t.registerHandle = registerHandle;
  t.registerFunction = registerFunction;
  t.getHandle = getHandle;
  t.getFunction = getFunction;
  t.setKeyMode = setKeyMode;
  t.requestRefresh = requestRefresh;
  t.destroy = destroy;
  t.stop = stop;
  t.service = service;
  t.interpretList = interpretList;
  t.enable = enable;
  t.setServiceBits = setServiceBits;
  t.interpret = fp2_interpret;
  t.serviceCall = serviceCall;
  for (auto& s : t.unused22to43) s = nox_notSupported;
  return t;
}

const Fp2_Handle controlTemplate = makeTemplate();

}  // namespace

// index is a slot position, not a place in menuSystems as in menuAt; -1 selects the current menu.
Fp2_MenuHandle* fp2_menuSystem(Fp2_Handle* h, int16_t index, Fp2_MenuHandle* current) {
  if (index == -1) return current;
  if (h == nullptr || index < 0 || index >= h->nameCount - 6 || h->slots == nullptr)
    return nullptr;
  return static_cast<Fp2_MenuHandle*>(h->slots[index]);
}

Fp2_Handle* fp2_openControl(MemMgr* mm, const Fp2_ControlInfo* info, uint8_t renew,
                            Fp2_Handle* previous) {
  if (mm == nullptr || info == nullptr || info->head.version == nullptr) return nullptr;
  if (!nox_sameMajorVersion(info->head.version(info), FP2_VERSION)) return nullptr;
  Fp2_Handle* h = previous;
  if (h == nullptr) {
    h = static_cast<Fp2_Handle*>(mm->allocate(mm, sizeof(Fp2_Handle)));
    if (h == nullptr) return nullptr;
    renew = 1;
  } else if (!renew && h->magic == FP2_CONTROL_MAGIC && h->info == info && h->memMgr == mm) {
    // An unchanged control is handed back as it is, with its callbacks, slots and locks.
    return h;
  }
  // Renewing overwrites every field in place, including af and slots, which is why fp2_open reads
  // the previous objects beforehand. From here on a failure destroys h, even when the caller
  // supplied it as previous.
  std::memcpy(static_cast<void*>(h), &controlTemplate, sizeof *h);
  h->memMgr = mm;
  h->magic = FP2_CONTROL_MAGIC;
  h->info = info;
  h->names = info->names;
  h->nameCount = info->nameCount;
  h->menuSystems = info->menuSystems;
  h->menuSystemCount = info->menuSystemCount;
  h->execute = info->execute;
  h->execRet = info->execRet;
  h->bindings = info->bindings;
  h->bindingCount = info->bindingCount;
  h->stateLock = os_createLockingSemaphore(mm, "fp2State");
  if (h->stateLock) h->serviceLock = os_createLockingSemaphore(mm, "fp2Service");
  if (h->stateLock == nullptr || h->serviceLock == nullptr) {
    destroy(h);
    return nullptr;
  }
  if (h->nameCount > 6) {
    h->slots = static_cast<void**>(mm->allocateZeroed(mm, h->nameCount - 6, sizeof(void*)));
    if (h->slots == nullptr) {
      destroy(h);
      return nullptr;
    }
  }
  return h;
}

Fp2_Handle* fp2_open(MemMgr* mm, const Fp2_ControlInfo* info, uint8_t renew,
                     Fp2_Handle* previous) {
  // The previous engine's objects, read before its control object is renewed in place.
  Fp2_AFHandle* prevAF = nullptr;
  void* prevMenus[16] = {};
  if (previous && previous->magic == FP2_CONTROL_MAGIC) {
    prevAF = previous->af;
    for (int16_t i = 0; i < previous->menuSystemCount && i < 16; ++i) prevMenus[i] = menuAt(previous, i);
  }
  Fp2_Handle* h = fp2_openControl(mm, info, renew, previous);
  if (h == nullptr) return nullptr;
  if (info->active) {
    Fp2_AFHandle* af = fp2_openActive(mm, info->active, renew, prevAF);
    if (af == nullptr) {
      close(h);
      return nullptr;
    }
    h->registerHandle(h, "afhandle", af);
    af->fpa_setHandle(af, "fp2Handle", h);
  }
  for (int16_t i = 0; i < info->menuSystemCount; ++i) {
    // The menu's name sits six places after its slot position: position 1 uses names[7]. A
    // position outside the table leaves name null and is handled like a menu that failed to open.
    int16_t position = info->menuSystems[i];
    const char* name =
        position >= 0 && position + 6 < info->nameCount ? info->names[position + 6] : nullptr;
    Fp2_MenuHandle* m = nullptr;
    if (name != nullptr) {
      auto* prevMenu = i < 16 ? static_cast<Fp2_MenuHandle*>(prevMenus[i]) : nullptr;
      m = fp2_openMenu(mm, info->menus[i], renew, prevMenu);
    }
    if (m == nullptr) {
      // Undoes the work in reverse: menu i never opened, so closing starts at i - 1, followed by
      // af and then the control. Clearing each slot prevents a second close of a repeated
      // position.
      for (int16_t k = i - 1; k >= 0; --k) {
        if (Fp2_MenuHandle* opened = menuAt(h, k)) {
          opened->head.close(opened);
          h->slots[info->menuSystems[k]] = nullptr;
        }
      }
      if (h->af) h->af->head.close(h->af);
      h->af = nullptr;
      destroy(h);
      return nullptr;
    }
    // Both directions are linked: the control finds the menu through its slot, and the menu
    // receives the control under fp2Handle.
    h->registerHandle(h, name, m);
    m->registerHandle(m, "fp2Handle", h);
  }
  return h;
}
