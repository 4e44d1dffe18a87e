#include "framework/scpi/scpi.h"

#include <cstring>

#include "framework/scpi/format.h"
#include "framework/scpi/sdbg/sdbg.h"
#include "framework/semeval/semeval.h"
#include "framework/status/shr.h"

const char scpi_ident[] = "@(#)NOX Rev: 4.05.02; scpi_lp Rev 3.11";

namespace {
const char kRevision[] = "3.11";
int scpiVersion(void*) { return nox_versionNumber(kRevision); }

// ---------------- language handle ----------------
int langVersion(void* p) {
  auto* h = static_cast<Scpi_LanguageHandle*>(p);
  int v = h->instTable->head.version(h->instTable);
  if (h->commonTable != nullptr) {
    int c = h->commonTable->head.version(h->commonTable);
    if (c < v) v = c;
  }
  return v;
}

HapCode langClose(void* p) {
  auto* h = static_cast<Scpi_LanguageHandle*>(p);
  MemMgr* mm = h->memMgr;
  for (void** t : h->handleTables)
    if (t != nullptr) mm->release(mm, t);
  mm->release(mm, h);
  return hap_OK;
}

int declared(const Scpi_LanguageInfo* t, const char* name) {
  if (t == nullptr || name == nullptr || t->handleNames == nullptr) return -1;
  return nox_lookupName(t->handleNames, t->handleCount, name);
}

HapCode langRegister(Scpi_LanguageHandle* h, int mode, const char* name, void* handle) {
  bool any = false;
  const Scpi_LanguageInfo* tables[2] = {h->instTable, h->commonTable};
  for (int i = 0; i < 2; ++i) {
    if (!(mode & (1 << i))) continue;
    int k = declared(tables[i], name);
    if (k < 0 || h->handleTables[i] == nullptr) continue;
    h->handleTables[i][k] = handle;
    any = true;
  }
  return any ? hap_OK : hap_systemError;
}

void* langGet(Scpi_LanguageHandle* h, int mode, const char* name) {
  void* inst = nullptr;
  void* common = nullptr;
  if (mode & scpi_langInst) {
    int k = declared(h->instTable, name);
    if (k >= 0 && h->handleTables[0]) inst = h->handleTables[0][k];
  }
  if (mode & scpi_langCommon) {
    int k = declared(h->commonTable, name);
    if (k >= 0 && h->handleTables[1]) common = h->handleTables[1][k];
  }
  if (mode == scpi_langBoth && common != nullptr && common != inst) return common;
  return inst ? inst : common;
}

bool sameMajor(const Scpi_LanguageInfo* t) {
  if (t == nullptr || t->head.version == nullptr) return false;
  int v = t->head.version(t);
  return v - v % 100 == SCPI_VERSION - SCPI_VERSION % 100;
}
}  // namespace

Scpi_LanguageHandle* scpi_languageOpen(MemMgr* mm, const Scpi_LanguageInfo* inst,
                                       const Scpi_LanguageInfo* common, const void*) {
  if (mm == nullptr || !sameMajor(inst) || (common != nullptr && !sameMajor(common))) return nullptr;
  Scpi_LanguageHandle templ{};
  templ.head = NOX_HEAD(langVersion, langClose);
  templ.registerHandle = langRegister;
  templ.getHandle = langGet;
  for (auto& s : templ.unused8to15) s = nox_notSupported;
  Scpi_LanguageHandle* h = nox_allocHandle(mm, templ);
  if (h == nullptr) return nullptr;
  h->instTable = inst;
  h->commonTable = common;
  h->memMgr = mm;
  const Scpi_LanguageInfo* tables[2] = {inst, common};
  for (int i = 0; i < 2; ++i) {
    if (tables[i] == nullptr || tables[i]->handleCount == 0) continue;
    h->handleTables[i] =
        static_cast<void**>(mm->allocateZeroed(mm, tables[i]->handleCount, sizeof(void*)));
    if (h->handleTables[i] == nullptr) {
      langClose(h);
      return nullptr;
    }
  }
  return h;
}

// ---------------- the parse loop ----------------
namespace {
HapCode evaluate(Scpi_OpInfo* oi, Se_Fop* op, Scpi_ParmValue** results, uint8_t eom) {
  HapCode r = oi->semeval->evaluate(oi->semeval, op, results, oi, eom);
  return (r == hap_hapReported || r == hap_resourceNotLocked) ? static_cast<HapCode>(hap_OK) : r;
}

// The value areas of a query's responses, or false when they do not fit. The request carries
// their count, so that the evaluation uses no slot beyond them.
bool allocResults(Scpi_OpInfo* oi) {
  const Scpi_RespDesc* d = (oi->element && oi->element->info) ? oi->element->info->responses : nullptr;
  uint32_t m = 0, bytes = 0;
  if (d)
    for (; d[m].formatter != nullptr; ++m) bytes += scpi_valueRoom(d[m].valueSize);
  uint32_t head = (m * sizeof(Scpi_ParmValue*) + 7u) & ~7u;
  auto* block = static_cast<unsigned char*>(scpi_memAllocAligned(head + bytes, oi->arena));
  if (block == nullptr) return false;
  std::memset(block, 0, head + bytes);
  auto** results = reinterpret_cast<Scpi_ParmValue**>(block);
  uint32_t at = head;
  for (uint32_t i = 0; i < m; ++i) {
    results[i] = reinterpret_cast<Scpi_ParmValue*>(block + at);
    at += scpi_valueRoom(d[i].valueSize);
  }
  oi->results = results;
  oi->operation->resultCount = static_cast<uint16_t>(m);
  return true;
}

// Evaluates the current unit: a query gets its result areas first (none left: hap_outOfMemory,
// and nothing is evaluated); `eom` tells the evaluator that the unit ends the program message.
HapCode scpi_evalOpInfo(Scpi_OpInfo* oi, uint8_t eom) {
  oi->results = nullptr;
  oi->operation->resultCount = 0;
  if (oi->responsePending && !allocResults(oi)) return hap_outOfMemory;
  return evaluate(oi, oi->operation, oi->results, eom);
}

struct Loop {
  Scpi_Handle* h;
  Scpi_OpInfo oi{};
  Scpi_TreePos path{};
  Scpi_ParseCtx ctx{};
  void* mark = nullptr;
  const Scpi_TreeElement* trg = nullptr;
  uint8_t trgQuery = 0;
  uint8_t newMessage = 1;
  bool skip = false;
  // A failed unit ended its message (its end-of-message evaluation ran), but the message's line
  // end is still to be taken: the driver hears of the end, and a response written in the message
  // gets its terminator, once that line end is read.
  bool owedEnd = false;
  bool owedResponse = false;
  HapCode pending = hap_OK;
  void* const* handles = nullptr;

  Drvr_Handle* out() { return oi.outStream; }
  SdbgOps* debugOps() {
    return (h->scpiDebug && h->scpiDebug->layerContext)
               ? static_cast<SdbgOps*>(h->scpiDebug->layerContext)
               : nullptr;
  }
  bool commandError(HapCode c) {
    return oi.statusReporter && oi.statusReporter->isCommandError(oi.statusReporter, c) != 0;
  }
  int32_t control(Drvr_Handle* d, int32_t code) {
    Drvr_CtrlBlock b{code, 0};
    return d->vectors->control(d, &b);
  }
  HapCode pmt(HapCode status) {
    return h->pmtNotify ? h->pmtNotify(&oi, status, h->pmtArgument) : static_cast<HapCode>(hap_OK);
  }
  HapCode eomEvaluation() {
    Se_Fop zero{};
    return evaluate(&oi, &zero, nullptr, 1);
  }
  void startMessage() {
    oi.responseState = 0;
    oi.unitCounter = 0;
    scpi_semRootHead(&path, oi.instRoot, nullptr);
    scpi_memRelease(mark, oi.arena);
  }
  void report() {
    SdbgOps* ops = debugOps();
    char text[80];
    SdbgBuffer buf{text, text, text + sizeof text - 1, SDBGB_EMPTY};
    text[0] = '\0';
    if (ops && ops->getTraceText && ops->getTraceText(h->scpiDebug, &buf) && text[0] != '\0') {
      text[sizeof text - 1] = '\0';
      for (char* p = text; *p; ++p)
        if (*p == '\n') *p = ' ';
      size_t n = std::strlen(text);
      if (n >= 4 && std::strcmp(text + n - 4, "<NL>") == 0) text[n - 4] = '\0';
      h->hapReporter->reportText(h->hapReporter, pending, "%s", text);
    } else {
      h->hapReporter->report(h->hapReporter, pending);
    }
    pending = hap_OK;
  }
  void endOfMessage(bool emptyUnit) {
    HapCode p = pmt(hap_OK);
    if (emptyUnit) {
      HapCode r = eomEvaluation();
      if (r != hap_OK) pending = r;
    }
    int32_t r = control(out(), ioc_eom_parsed);
    if (r == hap_OK) {
      if (oi.responseState != 0) out()->vectors->putChar(out(), SCPI_END_OF_RESPONSE);
    } else if (r != hap_deadlocked) {
      pending = static_cast<HapCode>(r);
      if (commandError(pending)) skip = true;
    }
    if (p != hap_OK) {
      pending = p;
      if (commandError(p)) skip = true;
    }
  }
  // The driver's part of the end of a failed message (see owedEnd).
  void endFailedMessage() {
    owedEnd = false;
    int32_t r = control(out(), ioc_eom_parsed);
    if (r == hap_OK) {
      if (owedResponse) out()->vectors->putChar(out(), SCPI_END_OF_RESPONSE);
    } else if (r != hap_deadlocked) {
      if (pending != hap_OK) report();
      pending = static_cast<HapCode>(r);
      if (commandError(pending)) skip = true;
    }
  }
  // Evaluates the current unit and writes its response. Returns false when the response failed
  // (the message is over, and neither the arena release nor the end-of-message steps run).
  bool runUnit(bool* languageSwitch) {
    bool respond = true;
    for (;;) {
      HapCode r = scpi_evalOpInfo(&oi, newMessage);
      if (r == hap_OK) break;
      if (r == hap_languageSwitch) {
        *languageSwitch = true;
        break;
      }
      if (r == hap_TRG) {
        if (trg == nullptr) {
          pending = hap_systemError;
          respond = false;
          break;
        }
        oi.element = trg;
        oi.operation->fcode = trg->fcode ? *trg->fcode : nullptr;
        oi.operation->query = trgQuery;
        oi.responsePending = trgQuery;
        continue;
      }
      if (r == hap_rootChange) {
        scpi_semRootHead(&path, oi.instRoot, nullptr);
        break;
      }
      pending = r;
      if (commandError(r) && !newMessage) skip = true;
      respond = false;
      break;
    }
    if (!respond || !oi.responsePending) return true;
    if (oi.responseState == 2) {
      pending = hap_responseNotAllowed;
      return true;
    }
    if (oi.responseState == 0) {
      oi.responseState = 1;
      control(out(), ioc_valid_query);
    } else {
      out()->vectors->putChar(out(), ';');
    }
    const Scpi_RespDesc* d = oi.element && oi.element->info ? oi.element->info->responses : nullptr;
    HapCode r = scpi_respFormatter(out(), d, &oi, handles);
    if (r == hap_OK) return true;
    if (r == hap_impliedRMT) {
      oi.responseState = 2;
      return true;
    }
    pending = r;
    pmt(r);
    HapCode e = eomEvaluation();
    if (e != hap_OK) pending = e;
    newMessage = 1;
    return false;
  }

  int32_t run() {
    for (;;) {
      if (newMessage) startMessage();
      else --oi.unitCounter;
      SdbgOps* ops = debugOps();
      if (pending != hap_OK && ops && ops->markHappening) ops->markHappening(h->scpiDebug, pending);
      if (skip) {
        skip = false;
        // A skip that ends at the message's line feed ends the failed message here: its
        // end-of-message steps run and the next message starts afresh.
        const int lineEnd = scpi_lexCleanup(oi.inStream);
        if (lineEnd == 1 && !newMessage) {
          endOfMessage(true);
          newMessage = 1;
          skip = false;
          startMessage();
        }
        if (lineEnd == 1 && owedEnd) endFailedMessage();
      }
      if (pending != hap_OK) report();
      if (ops && ops->unitDone) ops->unitDone(h->scpiDebug, newMessage);

      HapCode status = scpi_parseMessageElement(&ctx, &newMessage, h->scpiDebug, 0, &handles);
      if (owedEnd) {
        // The failed message's line end, as an empty unit; anything else ends it otherwise.
        if (status == hap_emptyPME && newMessage) {
          endFailedMessage();
          continue;
        }
        owedEnd = false;
      }
      bool languageSwitch = false;
      if (status == hap_groupExecuteTrigger) {
        newMessage = 1;
        if (scpi_buildFop(nullptr, 0, nullptr, nullptr, &oi, oi.arena, nullptr) == nullptr) {
          status = hap_systemError;
        } else {
          // GET: the trigger query, answered as any query.
          oi.element = trg;
          status = hap_OK;
          if (trg == nullptr) {
            pending = hap_systemError;
            scpi_memRelease(mark, oi.arena);
            endOfMessage(false);
            continue;
          }
          oi.operation->fcode = trg->fcode ? *trg->fcode : nullptr;
          oi.operation->query = trgQuery;
          oi.responsePending = trgQuery;
          handles = ctx.commonHandles;
        }
      }
      if (status == hap_OK) {
        if (!runUnit(&languageSwitch)) continue;
        scpi_memRelease(mark, oi.arena);
        if (newMessage) endOfMessage(false);
        if (languageSwitch) break;
        continue;
      }
      if (status == hap_emptyPME) {
        if (newMessage) endOfMessage(true);
        continue;
      }
      if (status == hap_DCAS) {
        if (h->dcasNotify) h->dcasNotify(&oi, h->dcasArgument);
        control(oi.inStream, ioc_release_error);
        newMessage = 1;
        continue;
      }
      if (status == hap_EOF) {
        oi.result = -1;
        break;
      }
      pending = status;
      if (commandError(status)) {
        skip = true;
        newMessage = 1;
      }
      const bool broken = status == hap_unterminated || status == hap_interrupted;
      if (newMessage) {
        pmt(status);
        HapCode e = eomEvaluation();
        if (e != hap_OK) pending = e;
        // The failed message still ends towards the driver (the telnet prompt follows it), and a
        // response already written in it (an arbitrary-ASCII one too) gets its terminator, so
        // the client is not left waiting: once the message's line end has been read.
        if (!broken) {
          owedEnd = true;
          owedResponse = oi.responseState != 0;
        }
      }
      if (broken) {
        control(oi.inStream, ioc_release_error);
        newMessage = 1;
      }
    }
    return oi.result;
  }
};

HapCode scpiParse(Scpi_Handle* h, int32_t* result) {
  if (!h->inStream || !h->outStream || !h->scpiHapReporter || !h->hapReporter || !h->semeval ||
      !h->languageHandle || !h->arenaBlock)
    return hap_systemError;
  Loop loop{h};
  Scpi_OpInfo& oi = loop.oi;
  const Scpi_LanguageHandle* lang = h->languageHandle;
  oi.inStream = h->inStream;
  oi.outStream = h->outStream;
  oi.statusReporter = h->scpiHapReporter;
  oi.hapReporter = h->hapReporter;
  oi.semeval = h->semeval;
  oi.scum = h->scum;
  oi.owner = h;
  oi.instRoot = lang->instTable->root;
  oi.commonRoot = lang->commonTable ? lang->commonTable->root : nullptr;
  oi.extraList = lang->instTable->extraList;
  if (scpi_memInit(h->arenaBlock, h->arenaBytes, &oi.arena) != 0) return hap_systemError;
  loop.mark = scpi_memMark(oi.arena);
  if (oi.commonRoot) loop.trg = scpi_treeFindTrg(oi.commonRoot, &loop.trgQuery, nullptr);
  scpi_semRootHead(&loop.path, oi.instRoot, nullptr);
  scpi_parseOpen(&loop.ctx, h->inStream, 0, &loop.path, &oi, oi.arena, 0, oi.instRoot, oi.commonRoot);
  loop.ctx.instHandles = lang->handleTables[0];
  loop.ctx.commonHandles = lang->handleTables[1];
  h->opInfo = &oi;
  int32_t r = loop.run();
  h->opInfo = nullptr;
  if (result) *result = r;
  return hap_OK;
}

// ---------------- the parser object ----------------
HapCode scpiClose(void* p) {
  auto* h = static_cast<Scpi_Handle*>(p);
  MemMgr* mm = h->memMgr;
  if (h->arenaBlock) mm->release(mm, h->arenaBlock);
  mm->release(mm, h);
  return hap_OK;
}

const char* const kNames[] = {"semeval", "hapreporter", "scpiHapreporter", "scum",
                              "inStream", "outStream", "languageHandle", "scpiDebug"};

void** slotFor(Scpi_Handle* h, int k) {
  switch (k) {
    case 0: return reinterpret_cast<void**>(&h->semeval);
    case 1: return reinterpret_cast<void**>(&h->hapReporter);
    case 2: return reinterpret_cast<void**>(&h->scpiHapReporter);
    case 3: return reinterpret_cast<void**>(&h->scum);
    case 4: return reinterpret_cast<void**>(&h->inStream);
    case 5: return reinterpret_cast<void**>(&h->outStream);
    case 6: return reinterpret_cast<void**>(&h->languageHandle);
    default: return reinterpret_cast<void**>(&h->scpiDebug);
  }
}

HapCode scpiRegisterHandle(Scpi_Handle* h, const char* name, void* handle) {
  int k = nox_lookupName(kNames, 8, name);
  if (k >= 0) {
    *slotFor(h, k) = handle;
    return hap_OK;
  }
  if (h->languageHandle == nullptr) return hap_systemError;
  return h->languageHandle->registerHandle(h->languageHandle, scpi_langBoth, name, handle);
}

void* scpiGetHandle(Scpi_Handle* h, const char* name) {
  int k = nox_lookupName(kNames, 8, name);
  if (k >= 0) return *slotFor(h, k);
  if (name != nullptr && std::strcmp(name, "opInfo") == 0) return h->opInfo;
  if (h->languageHandle == nullptr) return nullptr;
  return h->languageHandle->getHandle(h->languageHandle, scpi_langBoth, name);
}

HapCode scpiRegisterCallback(Scpi_Handle* h, const char* name, Nox_Function routine, void* arg) {
  if (name == nullptr) return hap_systemError;
  if (std::strcmp(name, "PMTNotify") == 0) {
    h->pmtNotify = reinterpret_cast<Scpi_PMTNotify>(routine);
    h->pmtArgument = arg;
    return hap_OK;
  }
  if (std::strcmp(name, "DCASNotify") == 0) {
    h->dcasNotify = reinterpret_cast<Scpi_DCASNotify>(routine);
    h->dcasArgument = arg;
    return hap_OK;
  }
  return hap_systemError;
}

Nox_Function scpiGetCallback(Scpi_Handle* h, const char* name, void** arg) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "PMTNotify") == 0) {
    if (arg) *arg = h->pmtArgument;
    return reinterpret_cast<Nox_Function>(h->pmtNotify);
  }
  if (std::strcmp(name, "DCASNotify") == 0) {
    if (arg) *arg = h->dcasArgument;
    return reinterpret_cast<Nox_Function>(h->dcasNotify);
  }
  return nullptr;
}

HapCode scpiResizeArena(Scpi_Handle* h, uint32_t size) {
  if (h->opInfo != nullptr) return hap_systemError;  // not while a parse uses the block
  MemMgr* mm = h->memMgr;
  if (h->arenaBlock) mm->release(mm, h->arenaBlock);
  h->arenaBlock = size ? mm->allocate(mm, size) : nullptr;
  h->arenaBytes = h->arenaBlock ? size : 0;
  return h->arenaBlock ? hap_OK : hap_outOfMemory;
}

uint32_t scpiArenaSize(Scpi_Handle* h) { return h->arenaBytes; }

void* scpiArenaAlloc(Scpi_Handle* h, uint32_t size) {
  return h->opInfo ? scpi_memAllocAligned(size, h->opInfo->arena) : nullptr;
}
}  // namespace

Scpi_Handle* scpi_open(MemMgr* mm, uint32_t arenaSize) {
  if (mm == nullptr) return nullptr;
  Scpi_Handle templ{};
  templ.head = NOX_HEAD(scpiVersion, scpiClose);
  templ.registerHandle = scpiRegisterHandle;
  templ.getHandle = scpiGetHandle;
  templ.registerCallback = scpiRegisterCallback;
  templ.getCallback = scpiGetCallback;
  templ.parse = scpiParse;
  templ.resizeArena = scpiResizeArena;
  templ.arenaSize = scpiArenaSize;
  templ.arenaAlloc = scpiArenaAlloc;
  for (auto& s : templ.unused14to21) s = nox_notSupported;
  Scpi_Handle* h = nox_allocHandle(mm, templ);
  if (h == nullptr) return nullptr;
  h->memMgr = mm;
  h->arenaBlock = mm->allocate(mm, arenaSize);
  if (h->arenaBlock == nullptr) {
    mm->release(mm, h);
    return nullptr;
  }
  h->arenaBytes = arenaSize;
  return h;
}
