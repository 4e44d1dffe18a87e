#include "framework/semeval/semeval.h"

#include <cstring>

#include "framework/semeval/coupling.h"

const char se_ident[] = "@(#)NOX Rev: 4.05.02; Semeval Rev 3.20";

const char se_unboundText[] = "function code not bound to a handler.";
const char se_notLockedText[] = "resource lock not available; not executed.";
const char se_noResultText[] = "no room for the query's result; not executed.";

namespace {

const char seRevision[] = "3.20";

int seVersion(void*) { return nox_versionNumber(seRevision); }

Is_Handle* stateOf(Se_Handle* h) { return static_cast<Is_Handle*>(*h->istateSlot); }
Rlock_Handle* locksOf(Se_Handle* h) { return static_cast<Rlock_Handle*>(*h->rlockSlot); }
HapReporter* reporterOf(Se_Handle* h) { return static_cast<HapReporter*>(*h->reporterSlot); }

// ---- records ----
int isKnown(Se_Handle* h, const Se_FcodeBodyS* f) {
  if (f == nullptr) return 1;
  if (h == nullptr || h->info == nullptr) return 0;
  for (const Se_FcodeTable* s = h->info->fcodes; s; s = s->next) {
    if (f->number < s->first || f->number - s->first >= s->count || s->records == nullptr)
      continue;
    if (s->records[f->number - s->first] == f) return 1;
  }
  return 0;
}

const char* fcodeName(Se_Handle* h, const Se_FcodeBodyS* f) {
  if (f == nullptr) return "null";
  for (const Se_FcodeTable* s = h->info ? h->info->fcodes : nullptr; s; s = s->next) {
    if (s->names == nullptr || s->records == nullptr) continue;
    if (f->number < s->first || f->number - s->first >= s->count) continue;
    if (s->records[f->number - s->first] == f) return s->names[f->number - s->first];
  }
  return "";
}

const Se_FcodeBodyS* fcodeByName(Se_Handle* h, const char* name) {
  if (name == nullptr || h->info == nullptr) return nullptr;
  for (const Se_FcodeTable* s = h->info->fcodes; s; s = s->next) {
    if (s->names == nullptr || s->records == nullptr) continue;
    for (uint32_t i = 0; i < s->count; ++i)
      if (s->names[i] && std::strcmp(s->names[i], name) == 0) return s->records[i];
  }
  return nullptr;
}

uint32_t fcodeNumber(Se_Handle*, const Se_FcodeBodyS* f) { return f ? f->number : 0; }

// ---- registrations ----
int groupIndex(Se_Handle* h, const char* name) {
  return nox_lookupName(h->info->groupNames, h->info->groupSize, name);
}

// The evaluator's own slot cannot be replaced: wrappers and coupling functions read it.
HapCode registerHandle(Se_Handle* h, const char* name, void* handle) {
  int i = groupIndex(h, name);
  if (i < 0 || i == h->info->selfIndex) return hap_fail;
  h->group[i] = handle;
  return hap_OK;
}

HapCode getHandle(Se_Handle* h, const char* name, void** out) {
  int i = groupIndex(h, name);
  if (i < 0 || out == nullptr) return hap_fail;
  *out = h->group[i];
  return hap_OK;
}

HapCode registerFunction(Se_Handle* h, const char* name, Nox_Function fn, void* argument) {
  if (name == nullptr) return hap_systemError;
  if (std::strcmp(name, "verbose") == 0) {
    h->trace = reinterpret_cast<Se_TraceFn>(fn);
    h->traceArgument = argument;
  } else if (std::strcmp(name, "startFcode") == 0) {
    h->start = reinterpret_cast<Se_StartFn>(fn);
    h->startArgument = argument;
  } else if (std::strcmp(name, "endFcode") == 0) {
    h->end = reinterpret_cast<Se_EndFn>(fn);
    h->endArgument = argument;
  } else {
    return hap_systemError;
  }
  return hap_OK;
}

Nox_Function getFunction(Se_Handle* h, const char* name, void** argument) {
  if (name == nullptr) return nullptr;
  Nox_Function fn;
  void* arg;
  if (std::strcmp(name, "verbose") == 0) {
    fn = reinterpret_cast<Nox_Function>(h->trace);
    arg = h->traceArgument;
  } else if (std::strcmp(name, "startFcode") == 0) {
    fn = reinterpret_cast<Nox_Function>(h->start);
    arg = h->startArgument;
  } else if (std::strcmp(name, "endFcode") == 0) {
    fn = reinterpret_cast<Nox_Function>(h->end);
    arg = h->endArgument;
  } else {
    return nullptr;
  }
  if (argument) *argument = arg;
  return fn;
}

HapCode setLockedAccess(Se_Handle* h, uint8_t value) {
  h->lockedAccess = value;
  return hap_OK;
}

int32_t elementIndex(Se_Handle* h, const Is_IdStruct* d, const Nox_IntAlignStruct* suffixes) {
  Is_Handle* is = stateOf(h);
  if (is == nullptr) return -1;
  return is->indexFromSuffixes(is, d, suffixes ? suffixes->suffix : nullptr);
}

// ---- locks ----
HapCode lockSide(Se_Handle* h, const Se_FcodeBodyS* f, uint8_t query, bool lock) {
  Rlock_Handle* rl = locksOf(h);
  if (rl == nullptr) return hap_OK;
  if (f == nullptr || !isKnown(h, f)) return hap_fail;
  const Se_Command* rec = query ? f->query : f->command;
  if (rec == nullptr) return hap_fail;
  if (rec->locks == nullptr) return hap_OK;  // nothing to take
  return lock ? rl->lockResourceList(rl, rec->locks) : rl->unlockResourceList(rl, rec->locks);
}
HapCode lockFcode(Se_Handle* h, const Se_FcodeBodyS* f, uint8_t query) {
  return lockSide(h, f, query, true);
}
HapCode unlockFcode(Se_Handle* h, const Se_FcodeBodyS* f, uint8_t query) {
  return lockSide(h, f, query, false);
}

// ---- evaluation ----
HapCode unbound(Se_Handle* h, bool query) {
  se_writeHappening(h, query ? hap_queryGenError : hap_execGenError, se_unboundText);
  return hap_hapReported;
}

// True when the request gives at least `need` result slots, none of them null.
bool hasSlots(const Se_Fop* r, Scpi_ParmValue** s, uint32_t need) {
  if (need == 0) return true;
  if (s == nullptr || r->resultCount < need) return false;
  for (uint32_t i = 0; i < need; ++i)
    if (s[i] == nullptr) return false;
  return true;
}

HapCode noRoom(Se_Handle* h) {
  se_writeHappening(h, hap_queryGenError, se_noResultText);
  return hap_hapReported;
}

// The first result slot of a plain function, or null when the request gives none.
Scpi_ParmValue* firstSlot(const Se_Fop* r, Scpi_ParmValue** s) {
  return s && r->resultCount > 0 ? s[0] : nullptr;
}

struct Buffers {
  alignas(8) unsigned char area[5][SE_VALUE_AREA];
};

void fillBlock(Se_SetPdb& pdb, Buffers& b, Se_Handle* h, Is_Handle* is, const Se_Fop* r,
               const Scpi_ParmValue* value, const Se_Parm* binding) {
  std::memset(&pdb, 0, sizeof pdb);
  std::memset(&b, 0, sizeof b);
  pdb.se = h;
  pdb.is = is;
  pdb.reporter = reporterOf(h);
  pdb.request = r;
  pdb.value = value;
  pdb.binding = binding;
  pdb.suffixes = r->suffixes;
  for (int i = 0; i < 5; ++i) pdb.buf[i] = b.area[i];
  pdb.upperHap = hap_argOutOfRange;
  pdb.lowerHap = hap_argOutOfRange;
}

HapCode countCheck(uint16_t have, uint16_t want) {
  if (have > want) return hap_tooManyParameters;
  if (have < want) return hap_tooFewParameters;
  return hap_OK;
}

void flagsFrom(Se_SetPdb& pdb, const uint8_t* flags) {
  if (flags == nullptr) {
    pdb.clip = 1;
    pdb.report = 1;
    pdb.wrap = 0;
    return;
  }
  pdb.clip = (*flags & SE_FLAG_CLIP) ? 1 : 0;
  pdb.report = (*flags & SE_FLAG_REPORT) ? 1 : 0;
  pdb.wrap = (*flags & SE_FLAG_WRAP) ? 1 : 0;
}

// Puts the chosen action's valueSpec, flags and count into the block; the action or null, with
// *rc telling a missing action (hap_fail) from a kind without action (hap_systemError).
Se_ActionFn chooseAction(Se_SetPdb& pdb, const Se_ParmOps* ops, HapCode* rc) {
  uint32_t kind = se_kindOf(pdb.value);
  *rc = hap_fail;
  switch (kind) {
    case se_dtString:
    case se_dtExpression:
    case se_dtCharData:
    case se_dtNumber:
    case se_dtEnum:
    case se_dtBoolean:
      if (ops->set == nullptr) return nullptr;
      flagsFrom(pdb, ops->set->flags);
      return ops->set->action;
    case se_dtMin:
    case se_dtMax:
    case se_dtDef: {
      const Se_ValueAction* a =
          kind == se_dtMin ? ops->min : (kind == se_dtMax ? ops->max : ops->def);
      if (a == nullptr) return nullptr;
      pdb.valueSpec = a->valueSpec;
      pdb.perElement = a->perElement;
      flagsFrom(pdb, nullptr);
      return a->action;
    }
    case se_dtStep:
    case se_dtKnob: {
      const Se_StepAction* a = kind == se_dtStep ? ops->step : ops->knob;
      if (a == nullptr) return nullptr;
      pdb.valueSpec = a->valueSpec;
      pdb.perElement = a->perElement;
      flagsFrom(pdb, a->flags);
      pdb.stepCount = pdb.value->lead.count;
      return a->action;
    }
    default:
      *rc = hap_systemError;
      return nullptr;
  }
}

// Element of a binding for the request's suffixes, or -1.
int32_t elementOf(Is_Handle* is, const Se_Parm* b, const Se_Fop* r) {
  if (b == nullptr || b->parm == nullptr || b->ops == nullptr) return -1;
  return is->indexFromSuffixes(is, b->parm, r->suffixes ? r->suffixes->suffix : nullptr);
}

// Per task: each connection evaluates in its own task, and a wrapper reads the value before its
// handler can start a nested evaluation.
alignas(8) thread_local unsigned char storedArea[SE_VALUE_AREA] = {};
// The value the first parameter's store replaced, while that node's wrapper runs.
thread_local const void* replacedValue = nullptr;

HapCode nodeWalk(Se_Handle* h, const Se_Fop* r, const Se_Node* node, bool execute, uint32_t kind) {
  Is_Handle* is = stateOf(h);
  if (is == nullptr) return hap_systemError;
  HapCode kept = countCheck(r->count, node->count);
  if (kept != hap_OK) return kept;
  alignas(8) unsigned char replaced[SE_VALUE_AREA] = {};
  for (uint16_t i = 0; i < node->count; ++i) {
    const Se_Parm* binding = node->bindings ? node->bindings[i] : nullptr;
    if (binding == nullptr || binding->parm == nullptr || binding->ops == nullptr)
      return hap_systemError;
    Se_SetPdb pdb;
    Buffers b;
    fillBlock(pdb, b, h, is, r, r->parms[i], binding);
    pdb.validate = (kind & SE_KIND_VALIDATE) ? 1 : 0;
    int32_t element = elementOf(is, binding, r);
    if (element < 0) return hap_subopOutOfRange;
    pdb.element = static_cast<int16_t>(element);
    HapCode rc;
    Se_ActionFn action = chooseAction(pdb, binding->ops, &rc);
    if (action == nullptr) return rc;
    rc = action(&pdb);
    if (i == 0) {
      std::memcpy(storedArea, pdb.buf[se_bufNew], SE_VALUE_AREA);
      std::memcpy(replaced, pdb.buf[se_bufCurrent], SE_VALUE_AREA);
    }
    if (rc != hap_OK) {
      se_writeHappening(h, kept, nullptr);
      kept = rc;
    }
  }
  if (execute) {
    const void* outer = replacedValue;
    replacedValue = node->count > 0 ? replaced : nullptr;
    HapCode rc = node->wrapper(is, h->group, r, nullptr);
    replacedValue = outer;
    if (rc != hap_OK) kept = rc;
  }
  return kept;
}

HapCode queryWalk(Se_Handle* h, const Se_Fop* r, const Se_Node* node, Scpi_ParmValue** results) {
  Is_Handle* is = stateOf(h);
  if (is == nullptr) return hap_systemError;
  // One result per binding: the query actions write straight into the slots.
  if (!hasSlots(r, results, node->count)) return noRoom(h);
  HapCode kept = hap_OK;
  if (r->count > 0) {
    kept = countCheck(r->count, node->count);
    if (kept != hap_OK) return kept;
  }
  for (uint16_t i = 0; i < node->count; ++i) {
    const Se_Parm* binding = node->bindings ? node->bindings[i] : nullptr;
    if (binding == nullptr || binding->parm == nullptr || binding->ops == nullptr)
      return hap_systemError;
    Se_SetPdb pdb;
    Buffers b;
    fillBlock(pdb, b, h, is, r, r->count > 0 ? r->parms[i] : nullptr, binding);
    int32_t element = elementOf(is, binding, r);
    if (element < 0) return hap_subopOutOfRange;
    pdb.element = static_cast<int16_t>(element);
    // No parameter, or a left-out one (kind DEF), asks for the current value.
    uint32_t kind = pdb.value ? pdb.value->kind : se_dtDef;
    if (kind == se_dtMin || kind == se_dtMax) {
      const Se_ValueAction* a = kind == se_dtMin ? binding->ops->min : binding->ops->max;
      if (a == nullptr) return hap_fail;
      pdb.valueSpec = a->valueSpec;
      pdb.perElement = a->perElement;
    } else if (kind != se_dtDef) {
      return hap_queryGenError;
    }
    if (binding->ops->query == nullptr) return hap_fail;
    HapCode rc = binding->ops->query(&pdb, kind, results[i]);
    if (rc != hap_OK) {
      se_writeHappening(h, kept, nullptr);
      kept = rc;
    }
  }
  return kept;
}

const Scpi_ParmValue* lastParm(const Se_Fop* r) {
  return r->count > 0 && r->parms ? r->parms[r->count - 1] : nullptr;
}

HapCode runRecord(Se_Handle* h, const Se_FcodeBodyS* f, const Se_Fop* r, Scpi_ParmValue** s,
                  bool execute) {
  Is_Handle* is = stateOf(h);
  const bool query = r->query != 0;
  const Se_Command* rec = query ? f->query : f->command;
  if (rec == nullptr || (query && !execute)) return hap_fail;
  Rlock_Handle* rl = locksOf(h);
  bool locked = false;
  if (rl && rec->locks) {
    if (rl->lockResourceList(rl, rec->locks) != hap_OK) {
      // Running without the locks would break the serialisation they exist for.
      se_writeHappening(h, query ? hap_queryGenError : hap_execGenError, se_notLockedText);
      return hap_hapReported;
    }
    locked = true;
  }
  HapCode result = hap_OK;
  uint32_t form = rec->kind & SE_FORM_MASK;
  bool unknownForm = false;
  if (!query) {
    switch (form) {
      case se_formWrapper:
        if (execute) result = rec->callee.wrapper ? rec->callee.wrapper(is, h->group, r, s)
                                                  : unbound(h, false);
        break;
      case se_formNode: {
        const Se_Node* node = rec->callee.node;
        if (node == nullptr) {
          unknownForm = true;
        } else if (!execute) {
          result = nodeWalk(h, r, node, false, rec->kind);
        } else if (node->wrapper == nullptr) {
          result = unbound(h, false);
        } else {
          result = hap_OK;
          if (node->coupling) result = h->coupling->couple(h->coupling, f, node->coupling);
          if (result == hap_OK) result = nodeWalk(h, r, node, true, rec->kind);
        }
        break;
      }
      case se_formPlain:
        if (execute)
          result = rec->callee.plain ? rec->callee.plain(r->suffixes, firstSlot(r, s), lastParm(r))
                                     : unbound(h, false);
        break;
      default:
        unknownForm = true;
    }
  } else {
    switch (form) {
      case se_formGeneric: {
        const Se_Command* cmd = f->command;
        if (cmd == nullptr || (cmd->kind & SE_FORM_MASK) != se_formNode ||
            cmd->callee.node == nullptr)
          unknownForm = true;
        else
          result = queryWalk(h, r, cmd->callee.node, s);
        break;
      }
      // A query answers one value at least: without a slot for it nothing runs.
      case se_formWrapper:
        if (rec->callee.wrapper == nullptr)
          result = unbound(h, true);
        else
          result = hasSlots(r, s, 1) ? rec->callee.wrapper(is, h->group, r, s) : noRoom(h);
        break;
      case se_formPlain:
        if (rec->callee.plain == nullptr)
          result = unbound(h, true);
        else
          result = hasSlots(r, s, 1) ? rec->callee.plain(r->suffixes, s[0], lastParm(r)) : noRoom(h);
        break;
      default:
        unknownForm = true;
    }
  }
  if (unknownForm) result = hap_systemError;
  if (locked && result != hap_resourceNotLocked) rl->unlockResourceList(rl, rec->locks);
  return result;
}

HapCode evaluateSomeOrAll(Se_Handle* h, const Se_Fop* request, Scpi_ParmValue** s, void* context,
                          bool eom, bool execute) {
  HapCode result = hap_OK;
  HapCode eomResult = hap_OK;
  if (reporterOf(h) == nullptr || request == nullptr) return hap_fail;
  const Se_FcodeBodyS* f = request->fcode;
  if (!isKnown(h, f)) return hap_fail;
  if (f) {
    Se_Fop redirected;
    const Se_Fop* r = request;
    const Se_FcodeBodyS* original = f;
    if (Se_Redirector* red = h->info->redirector) {
      const Se_FcodeBodyS* other = nullptr;
      if (red->redirect(red, f, f->number, &other) == hap_OK && other && other != f) {
        if (!isKnown(h, other)) return hap_fail;
        redirected = *request;
        redirected.fcode = other;
        r = &redirected;
        f = other;
      }
    }
    if (h->trace) {
      const char* side = request->query ? "SE_QUERY" : "SE_COMMAND";
      const char* name = fcodeName(h, original);
      if (name[0])
        h->trace(h->traceArgument, "se_evaluateSomeOrAll(%s,FCOD_%s", side, name);
      else
        h->trace(h->traceArgument, "se_evaluateSomeOrAll(%s,FCOD_#%ld", side,
                 static_cast<long>(original->number));
      if (f != original) h->trace(h->traceArgument, " ==> FCOD_#%d", static_cast<int>(f->number));
      h->trace(h->traceArgument, ",eomFlag=%s)\n", eom ? "TRUE" : "FALSE");
    }
    h->context = context;
    result = runRecord(h, f, r, s, execute);
  }
  if (eom && execute) {
    HapCode rc = h->coupling->endOfMessage(h->coupling);
    if (rc != hap_OK) {
      se_writeHappening(h, rc, nullptr);
      eomResult = hap_hapReported;
    }
    if (h->info->eom) {
      rc = h->info->eom(stateOf(h), h->group, nullptr, nullptr);
      if (rc != hap_OK) {
        se_writeHappening(h, rc, nullptr);
        eomResult = hap_hapReported;
      }
    }
  }
  return result != hap_OK ? result : eomResult;
}

HapCode bracketed(Se_Handle* h, const Se_Fop* r, Scpi_ParmValue** s, void* c, uint8_t eom,
                  bool execute) {
  const Se_FcodeBodyS* f = r ? r->fcode : nullptr;
  uint32_t query = r ? r->query : 0;
  if (h->start) h->start(h->startArgument, h, f, execute, eom, query);
  HapCode result = evaluateSomeOrAll(h, r, s, c, eom != 0, execute);
  if (h->end) h->end(h->endArgument, h, f, execute, eom, query, result);
  return result;
}

HapCode evaluate(Se_Handle* h, const Se_Fop* r, Scpi_ParmValue** s, void* c, uint8_t eom) {
  return bracketed(h, r, s, c, eom, true);
}

HapCode applyParameters(Se_Handle* h, const Se_Fop* r) {
  return bracketed(h, r, nullptr, nullptr, 0, false);
}

HapCode runWrappers(Se_Handle* h, const Se_FcodeBodyS* const* const* list) {
  if (h == nullptr || h->info == nullptr) return hap_fail;
  if (list == nullptr) return hap_OK;
  Is_Handle* is = stateOf(h);
  for (; *list; ++list) {
    const Se_FcodeBodyS* f = **list;
    if (f == nullptr || !isKnown(h, f)) return hap_fail;
    if (Se_Redirector* red = h->info->redirector) {
      const Se_FcodeBodyS* other = nullptr;
      if (red->redirect(red, f, f->number, &other) == hap_OK && other && other != f) {
        if (!isKnown(h, other)) return hap_fail;
        f = other;
      }
    }
    const Se_Command* cmd = f->command;
    if (cmd == nullptr) return hap_fail;
    Se_WrapperFn w;
    uint32_t form = cmd->kind & SE_FORM_MASK;
    if (form == se_formNode && cmd->callee.node)
      w = cmd->callee.node->wrapper;
    else if (form == se_formWrapper)
      w = cmd->callee.wrapper;
    else
      return hap_fail;
    if (w == nullptr) return unbound(h, false);
    Se_Fop empty{};
    Scpi_ParmValue slot{};
    Scpi_ParmValue* results[1] = {&slot};
    HapCode rc = w(is, h->group, &empty, results);
    if (rc != hap_OK) return rc;
  }
  return hap_OK;
}

HapCode seClose(void* handle) {
  auto* h = static_cast<Se_Handle*>(handle);
  if (h == nullptr) return hap_OK;
  MemMgr* mm = h->memMgr;
  if (h->coupling) h->coupling->close(h->coupling);
  if (h->response) mm->release(mm, h->response);
  mm->release(mm, h->group);
  mm->release(mm, h);
  return hap_OK;
}

const Se_Handle seTemplate = {
    NOX_HEAD(seVersion, seClose),
    evaluate,
    applyParameters,
    registerHandle,
    lockFcode,
    unlockFcode,
    elementIndex,
    getHandle,
    nullptr,
    nullptr,
    nullptr,
    setLockedAccess,
    fcodeNumber,
    runWrappers,
    isKnown,
    {nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported,
     nox_notSupported},
    registerFunction,
    getFunction,
    fcodeName,
    fcodeByName,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // group and slot references
    nullptr,                                               // coupling
    nullptr, 0, 0,                                         // current queue
    nullptr,                                               // context
    1,                                                     // locked access
    nullptr, nullptr,                                      // info, memMgr
    nullptr, 0,                                            // response buffer
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // callbacks
};

}  // namespace

const void* se_storedValue() { return storedArea; }
const void* se_replacedValue() { return replacedValue; }

Se_Handle* se_open(MemMgr* mm, const Se_Info* info) {
  if (mm == nullptr || info == nullptr || info->groupNames == nullptr) return nullptr;
  int v = info->head.version ? info->head.version(info) : 0;
  if (v - v % 100 != 300) return nullptr;
  uint16_t n = info->groupSize;
  if (info->selfIndex >= n || info->istateIndex >= n || info->rlockIndex >= n ||
      info->memmgrIndex >= n || info->reporterIndex >= n || info->debugIndex >= n)
    return nullptr;
  Se_Handle* h = nox_openModule(mm, info, SE_VERSION, seTemplate);
  if (h == nullptr) return nullptr;
  h->group = static_cast<void**>(mm->allocateZeroed(mm, n, sizeof(void*)));
  if (h->group == nullptr) {
    mm->release(mm, h);
    return nullptr;
  }
  h->info = info;
  h->memMgr = mm;
  h->group[info->selfIndex] = h;
  h->group[info->memmgrIndex] = mm;
  h->istateSlot = &h->group[info->istateIndex];
  h->rlockSlot = &h->group[info->rlockIndex];
  h->memmgrSlot = &h->group[info->memmgrIndex];
  h->reporterSlot = &h->group[info->reporterIndex];
  h->debugSlot = &h->group[info->debugIndex];
  h->coupling = se_couplingOpen(h, mm);
  if (h->coupling == nullptr) {
    mm->release(mm, h->group);
    mm->release(mm, h);
    return nullptr;
  }
  return h;
}

void se_writeHappening(Se_Handle* h, HapCode code, const char* text) {
  if (h == nullptr || code == hap_OK || code == hap_hapReported) return;
  HapReporter* r = reporterOf(h);
  if (r == nullptr) return;
  if (text && text[0])
    r->reportText(r, code, "%s", text);
  else
    r->report(r, code);
  auto* tee = static_cast<Se_DebugTeeView*>(*h->debugSlot);
  if (tee && tee->context && tee->context->markHappening) tee->context->markHappening(tee, code);
}
