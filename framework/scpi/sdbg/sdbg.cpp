// The SCPI traffic debugger: the tee handle, its recording and the record buffers.
#include "framework/scpi/sdbg/sdbg.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include "framework/happenings.h"
#include "framework/memmgr.h"

// ---------------------------------------------------------------------------------------------
// Buffers

void sdbgb_init(SdbgBuffer* buffer, char* storage, size_t size) {
  buffer->start = storage;
  buffer->write = storage;
  buffer->end = storage + (size ? size - 1 : 0);
  *storage = '\0';
  sdbgb_updateBufferState(buffer);
}

void sdbgb_updateBufferState(SdbgBuffer* buffer) {
  if (buffer->write == buffer->start) {
    buffer->state = SDBGB_EMPTY;
  } else if (buffer->write > buffer->end) {
    buffer->write = buffer->end;
    buffer->state = SDBGB_FULL;
  } else {
    buffer->state = SDBGB_TEXT;
  }
}

static void sdbgb_putByte(SdbgBuffer* buffer, char byte) {
  *buffer->write++ = byte;
  sdbgb_updateBufferState(buffer);
}

// The escape letter of a value, 0 for a value recorded without escape.
static char sdbgb_escapeLetter(int16_t value) {
  switch (value) {
    case 10: return 'l';
    case 126: return '~';
    case LEX_END: return '^';
    case LEX_NL_END: return 'n';
    case LEX_GET: return 'g';
    case LEX_DCAS: return 'd';
    case LEX_EOF: return 'e';
    default: return 0;
  }
}

int sdbgb_addChar(SdbgBuffer* buffer, int16_t value) {
  if (buffer->state == SDBGB_FULL) return 0;
  char letter = sdbgb_escapeLetter(value);
  if (letter) {
    sdbgb_putByte(buffer, '~');
    if (buffer->state == SDBGB_FULL) {
      // The '~' took the last byte: a lone escape cannot be read back, leave a blank.
      *buffer->write = ' ';
      return 1;
    }
    sdbgb_putByte(buffer, letter);
    return 2;
  }
  if (value == LEX_UNTERM || value == LEX_INTERRUPT) return 0;
  if (value < 32 || value > LEX_EOF) {
    sdbgb_putByte(buffer, '$');
  } else {
    sdbgb_putByte(buffer, static_cast<char>(static_cast<uint8_t>(value)));
  }
  return 1;
}

void sdbgb_appendBlock(SdbgBuffer* buffer, const char* data, int32_t length) {
  if (buffer->state == SDBGB_FULL || length <= 0 || !data) return;
  ptrdiff_t room = buffer->end - buffer->write + 1;
  ptrdiff_t n = length < room ? length : room;
  memcpy(buffer->write, data, static_cast<size_t>(n));
  buffer->write += n;
  sdbgb_updateBufferState(buffer);
}

void sdbgb_appendStr(SdbgBuffer* buffer, const char* format, ...) {
  char scratch[32];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  if (n <= 0) return;
  if (n >= static_cast<int>(sizeof scratch)) n = sizeof scratch - 1;
  sdbgb_appendBlock(buffer, scratch, n);
}

SdbgRecord* sdbgb_alloc(MemMgr* memMgr, size_t bufferSize) {
  auto* record = static_cast<SdbgRecord*>(memMgr->allocate(memMgr, sizeof(SdbgRecord)));
  if (!record) return nullptr;
  record->input = nullptr;
  record->output = nullptr;
  SdbgBuffer* buffers[2] = {nullptr, nullptr};
  for (SdbgBuffer*& b : buffers) {
    // One block per buffer: the descriptor followed by its bytes.
    b = static_cast<SdbgBuffer*>(memMgr->allocate(memMgr, sizeof(SdbgBuffer) + bufferSize));
    if (!b) {
      if (buffers[0]) memMgr->release(memMgr, buffers[0]);
      memMgr->release(memMgr, record);
      return nullptr;
    }
    sdbgb_init(b, reinterpret_cast<char*>(b + 1), bufferSize);
  }
  record->input = buffers[0];
  record->output = buffers[1];
  sdbgb_reset(record);
  return record;
}

void sdbgb_free(MemMgr* memMgr, SdbgRecord* record) {
  if (!record) return;
  if (record->input) memMgr->release(memMgr, record->input);
  if (record->output) memMgr->release(memMgr, record->output);
  memMgr->release(memMgr, record);
}

void sdbgb_reset(SdbgRecord* record) {
  for (SdbgBuffer* b : {record->input, record->output}) {
    b->write = b->start;
    *b->start = '\0';
    sdbgb_updateBufferState(b);
  }
  record->mark = nullptr;
  record->code = hap_OK;
  record->newMessage = 0;
}

int sdbgf_formatTranslateMsg(char letter, char* out) {
  const char* text;
  switch (letter) {
    case 'l': text = "<NL>"; break;
    case '~': text = "~"; break;
    case '^': text = "<END>"; break;
    case 'n': text = "<NL+END>"; break;
    case 'g': text = "<GET>"; break;
    case 'd': text = "<DCAS>"; break;
    case 'e': text = "<EOF>"; break;
    default: text = ""; break;
  }
  size_t n = strlen(text);
  memcpy(out, text, n + 1);
  return static_cast<int>(n);
}

void sdbgf_formatExpandMarkers(const char* text, const char* mark, SdbgBuffer* buffer) {
  char marker[16];
  for (const char* p = text; *p; ++p) {
    if (*p == '~') {
      if (p[1] == '\0') break;   // a lone escape at the end: its letter was cut
      int n = sdbgf_formatTranslateMsg(p[1], marker);
      sdbgb_appendBlock(buffer, marker, n);
      if (mark == p || mark == p + 1) sdbgb_appendStr(buffer, "<Err>");
      ++p;
      continue;
    }
    const uint8_t byte = static_cast<uint8_t>(*p);
    if (byte > 0x7E) {  // the text goes into error strings: no raw byte beyond 7-bit ASCII
      // Whole escapes only: a cut one would read as another byte.
      if (buffer->state == SDBGB_FULL || buffer->end - buffer->write < 4) break;
      sdbgb_appendStr(buffer, "\\x%02X", byte);
    } else
      sdbgb_addChar(buffer, byte);
    if (mark == p) sdbgb_appendStr(buffer, "<Err>");
  }
  *buffer->write = '\0';
}

// ---------------------------------------------------------------------------------------------
// Password mask

enum : uint8_t { MASK_BEFORE_HEADER = 0, MASK_IN_HEADER = 1, MASK_IN_PARAMETERS = 2 };

static void sdbg_maskReset(SdbgMaskState* m) { *m = SdbgMaskState{}; }

static bool sdbg_isKeywordChar(int16_t v) {
  return (v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z') || (v >= '0' && v <= '9') || v == '_';
}

// True when the keyword, without its numeric suffix, is PASS or PASSWORD.
static bool sdbg_isPasswordKeyword(const SdbgMaskState* m) {
  if (m->keywordLength >= sizeof m->keyword) return false;   // cut: not a password keyword
  size_t n = m->keywordLength;
  while (n > 0 && m->keyword[n - 1] >= '0' && m->keyword[n - 1] <= '9') --n;
  return (n == 4 && memcmp(m->keyword, "PASS", 4) == 0) ||
         (n == 8 && memcmp(m->keyword, "PASSWORD", 8) == 0);
}

// Advances the mask over one value read and returns the value to record.
static int16_t sdbg_maskValue(SdbgMaskState* m, int16_t v) {
  if (v == 10 || v >= LEX_END || v < 0) {   // end of message or an event: a new header follows
    sdbg_maskReset(m);
    return v;
  }
  switch (m->phase) {
    case MASK_BEFORE_HEADER:
      if (v == ' ' || v == '\t' || v == ';') return v;
      m->phase = MASK_IN_HEADER;
      m->keywordLength = 0;
      [[fallthrough]];
    case MASK_IN_HEADER:
      if (sdbg_isKeywordChar(v)) {
        if (m->keywordLength < sizeof m->keyword) {
          char c = static_cast<char>(v);
          if (m->keywordLength < sizeof m->keyword - 1)
            m->keyword[m->keywordLength] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
          ++m->keywordLength;
        }
        return v;
      }
      if (v == ':' || v == '*') {
        m->keywordLength = 0;
        return v;
      }
      if (v == '?') return v;
      if (v == ';') {
        sdbg_maskReset(m);
        return v;
      }
      m->phase = MASK_IN_PARAMETERS;
      m->masking = sdbg_isPasswordKeyword(m) ? 1 : 0;
      if (v <= ' ') return v;   // the header separator itself is shown
      [[fallthrough]];
    default:
      if (m->quote == 0 && v == ';') {
        sdbg_maskReset(m);
        return v;
      }
      if (v == '"' || v == '\'') {
        if (m->quote == 0) {
          m->quote = static_cast<uint8_t>(v);
        } else if (m->quote == v) {
          m->quote = 0;
        }
      }
      return m->masking ? static_cast<int16_t>('*') : v;
  }
}

// ---------------------------------------------------------------------------------------------
// The tee

SdbgContext* sdbg_context(Drvr_Handle* tee) {
  return tee ? static_cast<SdbgContext*>(tee->layerContext) : nullptr;
}

static void sdbg_emptyRawData(Drvr_Handle*, SdbgRecord*, void*) {}
static void sdbg_emptyFormattedData(char**, int16_t, void*) {}

// Takes up a mode posted by sdbg_setMode; runs in the owner task only.
static void sdbg_takeMode(SdbgContext* ctx) {
  int16_t wanted = ctx->requestedMode.load(std::memory_order_acquire);
  if (wanted == ctx->mode) return;
  switch (wanted) {
    case SDBG_MODE_TRACE:
      if (ctx->mode == SDBG_MODE_PASS) sdbgb_reset(ctx->record);
      sdbgf_resetFormattedData(ctx->lines);
      break;
    case SDBG_MODE_QUIET:
      if (ctx->mode == SDBG_MODE_PASS) sdbgb_reset(ctx->record);
      break;
    default:
      break;
  }
  ctx->mode = wanted;
}

static SdbgContext* sdbg_owner(Drvr_Handle* tee) {
  SdbgContext* ctx = sdbg_context(tee);
  if (ctx) sdbg_takeMode(ctx);
  return ctx;
}

static int16_t sdbg_getChar(Drvr_Handle* tee) {
  SdbgContext* ctx = sdbg_owner(tee);
  int16_t v = ctx->wrappedVectors->getChar(ctx->wrapped);
  // The mask follows every value, in every mode, so it is in step whenever recording resumes.
  ctx->maskBefore = ctx->mask;
  int16_t recorded = sdbg_maskValue(&ctx->mask, v);
  if (ctx->mode == SDBG_MODE_PASS) {
    ctx->lastWidth = 0;
    return v;
  }
  SdbgBuffer* in = ctx->record->input;
  if (ctx->blockLength != -1) {
    sdbgb_appendStr(in, "%d >", static_cast<int>(ctx->blockLength));
    ctx->blockLength = -1;
  }
  ctx->lastWidth = sdbgb_addChar(in, recorded);
  return v;
}

static void sdbg_ungetChar(Drvr_Handle* tee) {
  SdbgContext* ctx = sdbg_owner(tee);
  ctx->wrappedVectors->ungetChar(ctx->wrapped);
  ctx->mask = ctx->maskBefore;
  if (ctx->mode == SDBG_MODE_PASS) return;
  // Take back exactly what the value took; a full buffer keeps everything.
  SdbgBuffer* in = ctx->record->input;
  if (in->state != SDBGB_FULL && ctx->lastWidth > 0 && in->write - in->start >= ctx->lastWidth) {
    in->write -= ctx->lastWidth;
    sdbgb_updateBufferState(in);
  }
  ctx->lastWidth = 0;
}

static int32_t sdbg_getBlock(Drvr_Handle* tee, uint8_t* buffer, int32_t maxLength) {
  SdbgContext* ctx = sdbg_owner(tee);
  int32_t n = ctx->wrappedVectors->getBlock(ctx->wrapped, buffer, maxLength);
  if (ctx->mode == SDBG_MODE_PASS) return n;
  if (ctx->blockLength == -1) {
    sdbgb_appendStr(ctx->record->input, "<block, len = ");
    ctx->blockLength = 0;
  }
  if (n > 0) ctx->blockLength = n > INT32_MAX - ctx->blockLength ? INT32_MAX : ctx->blockLength + n;
  ctx->lastWidth = 0;
  return n;
}

static void sdbg_putChar(Drvr_Handle* tee, int16_t character) {
  SdbgContext* ctx = sdbg_owner(tee);
  ctx->wrappedVectors->putChar(ctx->wrapped, character);
  if (ctx->mode != SDBG_MODE_PASS) sdbgb_addChar(ctx->record->output, character);
}

static void sdbg_putBlock(Drvr_Handle* tee, const uint8_t* data, int32_t length) {
  SdbgContext* ctx = sdbg_owner(tee);
  ctx->wrappedVectors->putBlock(ctx->wrapped, data, length);
  if (ctx->mode != SDBG_MODE_PASS)
    sdbgb_appendBlock(ctx->record->output, reinterpret_cast<const char*>(data), length);
}

static void sdbg_putBlockUnbuff(Drvr_Handle* tee, const uint8_t* data, int32_t length) {
  SdbgContext* ctx = sdbg_owner(tee);
  ctx->wrappedVectors->putBlockUnbuff(ctx->wrapped, data, length);
  if (ctx->mode != SDBG_MODE_PASS)
    sdbgb_appendBlock(ctx->record->output, reinterpret_cast<const char*>(data), length);
}

static void sdbg_closeSlot(Drvr_Handle* tee) { sdbg_close(tee); }

// Pass-throughs of slots 8 to 16.
static SdbgContext* sdbg_ctx(Drvr_Handle* tee) { return static_cast<SdbgContext*>(tee->layerContext); }
static Drvr_Handle* sdbg_passOpen() { return nullptr; }
static void sdbg_passPutCall(Drvr_Handle* tee, void (*routine)(void*), void* argument) {
  sdbg_ctx(tee)->wrappedVectors->putCall(sdbg_ctx(tee)->wrapped, routine, argument);
}
static void sdbg_passPutWait(Drvr_Handle* tee) {
  sdbg_ctx(tee)->wrappedVectors->putWait(sdbg_ctx(tee)->wrapped);
}
static int32_t sdbg_passControl(Drvr_Handle* tee, const Drvr_CtrlBlock* block) {
  return sdbg_ctx(tee)->wrappedVectors->control(sdbg_ctx(tee)->wrapped, block);
}
static Drvr_Word sdbg_passStatus(Drvr_Handle* tee, const Drvr_CtrlBlock* block) {
  return sdbg_ctx(tee)->wrappedVectors->status(sdbg_ctx(tee)->wrapped, block);
}
static void sdbg_passSpollSet(Drvr_Handle* tee, uint8_t mask) {
  sdbg_ctx(tee)->wrappedVectors->spollSet(sdbg_ctx(tee)->wrapped, mask);
}
static void sdbg_passSpollClear(Drvr_Handle* tee, uint8_t mask) {
  sdbg_ctx(tee)->wrappedVectors->spollClear(sdbg_ctx(tee)->wrapped, mask);
}
static uint8_t sdbg_passSpollRead(Drvr_Handle* tee) {
  return sdbg_ctx(tee)->wrappedVectors->spollRead(sdbg_ctx(tee)->wrapped);
}
static void sdbg_passSpollEnSet(Drvr_Handle* tee, uint8_t enable) {
  sdbg_ctx(tee)->wrappedVectors->spollEnSet(sdbg_ctx(tee)->wrapped, enable);
}
static uint8_t sdbg_passSpollEnRead(Drvr_Handle* tee) {
  return sdbg_ctx(tee)->wrappedVectors->spollEnRead(sdbg_ctx(tee)->wrapped);
}

// The tee carries no names of its own: the head's registration words refuse.
static int16_t sdbg_refuseRegisterHandle(Drvr_Handle*, const char*, void*) { return hap_fail; }
static void* sdbg_refuseGetHandle(Drvr_Handle*, const char*) { return nullptr; }
static int16_t sdbg_refuseRegisterFunction(Drvr_Handle*, const char*, Drvr_Routine, void*) {
  return hap_fail;
}
static Drvr_Routine sdbg_refuseGetFunction(Drvr_Handle*, const char*, void** data) {
  if (data) *data = nullptr;
  return nullptr;
}

// Slots 0 and 8 to 16; sdbg_installTee fills in the recording operations.
static const Drvr_Vectors sdbgVectorsTemplate = {
    sdbg_passOpen,      nullptr,             nullptr,              nullptr,
    nullptr,            nullptr,             nullptr,              nullptr,
    sdbg_passPutCall,   sdbg_passPutWait,    sdbg_passControl,     sdbg_passStatus,
    sdbg_passSpollSet,  sdbg_passSpollClear, sdbg_passSpollRead,   sdbg_passSpollEnSet,
    sdbg_passSpollEnRead};

void sdbg_installTee(Drvr_Handle* tee) {
  Drvr_Vectors* v = sdbg_context(tee)->vectors;
  v->close = sdbg_closeSlot;
  v->getChar = sdbg_getChar;
  v->ungetChar = sdbg_ungetChar;
  v->getBlock = sdbg_getBlock;
  v->putChar = sdbg_putChar;
  v->putBlock = sdbg_putBlock;
  v->putBlockUnbuff = sdbg_putBlockUnbuff;
  tee->getChar = sdbg_getChar;
}

static const SdbgOps sdbgOpsTemplate = {
    sdbg_markHappening, sdbg_getTraceText,   sdbg_unitDone,       sdbg_setMode,
    sdbg_close,         sdbg_getFunction,    sdbg_getHandle,      sdbg_registerFunction,
    sdbg_registerHandle};

Drvr_Handle* sdbg_open(MemMgr* memMgr, Drvr_Handle* driver, int newHandle, int16_t width,
                       int16_t count) {
  if (!memMgr || !driver || !driver->vectors || newHandle != 1 || width < 0 || count < 0)
    return nullptr;
  auto* vectors = static_cast<Drvr_Vectors*>(memMgr->allocate(memMgr, sizeof(Drvr_Vectors)));
  void* ctxBlock = vectors ? memMgr->allocate(memMgr, sizeof(SdbgContext)) : nullptr;
  if (!ctxBlock) {
    if (vectors) memMgr->release(memMgr, vectors);
    return nullptr;
  }
  auto* ctx = new (ctxBlock) SdbgContext{};
  ctx->ops = sdbgOpsTemplate;
  ctx->memMgr = memMgr;
  ctx->blockLength = -1;
  ctx->mode = SDBG_MODE_TRACE;
  ctx->requestedMode.store(SDBG_MODE_TRACE, std::memory_order_relaxed);
  ctx->rawData = sdbg_emptyRawData;
  ctx->formattedData = sdbg_emptyFormattedData;
  *vectors = sdbgVectorsTemplate;
  ctx->vectors = vectors;

  auto failed = [&]() -> Drvr_Handle* {
    sdbgf_freeFormattedData(memMgr, ctx->lines, ctx->lines ? ctx->lines->count : 0);
    sdbgb_free(memMgr, ctx->record);
    ctx->~SdbgContext();
    memMgr->release(memMgr, ctxBlock);
    memMgr->release(memMgr, vectors);
    return nullptr;
  };
  ctx->record = sdbgb_alloc(memMgr, 80);
  if (!ctx->record) return failed();
  if (width != 0 && count != 0) {
    ctx->lines = sdbgf_mallocFormattedData(memMgr, count, width);
    if (!ctx->lines) return failed();
    ctx->rawData = sdbgf_rawSCPIData;
  }
  ctx->wrapped = driver;
  ctx->wrappedVectors = driver->vectors;
  auto* tee = static_cast<Drvr_Handle*>(memMgr->allocate(memMgr, sizeof(Drvr_Handle)));
  if (!tee) return failed();
  tee->vectors = vectors;
  tee->layerContext = ctx;
  sdbg_installTee(tee);
  tee->registerHandle = sdbg_refuseRegisterHandle;
  tee->getHandle = sdbg_refuseGetHandle;
  tee->registerFunction = sdbg_refuseRegisterFunction;
  tee->getFunction = sdbg_refuseGetFunction;
  sdbgb_reset(ctx->record);
  return tee;
}

void sdbg_close(Drvr_Handle* tee) {
  SdbgContext* ctx = sdbg_context(tee);
  if (!ctx) return;
  MemMgr* mm = ctx->memMgr;
  mm->release(mm, ctx->vectors);
  sdbgb_free(mm, ctx->record);
  sdbgf_freeFormattedData(mm, ctx->lines, ctx->lines ? ctx->lines->count : 0);
  ctx->~SdbgContext();
  mm->release(mm, ctx);
  tee->layerContext = nullptr;
  mm->release(mm, tee);
}

void sdbg_markHappening(Drvr_Handle* tee, HapCode code) {
  SdbgContext* ctx = sdbg_owner(tee);
  if (!ctx || ctx->mode == SDBG_MODE_PASS) return;
  SdbgRecord* r = ctx->record;
  if (r->mark) return;   // the first happening of a unit wins
  r->code = code;
  if (r->input->state == SDBGB_EMPTY) sdbgb_addChar(r->input, ' ');
  r->mark = r->input->write - 1;
}

int sdbg_getTraceText(Drvr_Handle* tee, SdbgBuffer* buffer) {
  buffer->write = buffer->start;
  *buffer->start = '\0';
  sdbgb_updateBufferState(buffer);
  SdbgContext* ctx = sdbg_owner(tee);
  if (!ctx || ctx->mode == SDBG_MODE_PASS) return 0;
  SdbgRecord* r = ctx->record;
  *r->input->write = '\0';
  sdbgf_formatExpandMarkers(r->input->start, r->mark, buffer);
  return 1;
}

void sdbg_unitDone(Drvr_Handle* tee, uint8_t newMessage) {
  SdbgContext* ctx = sdbg_owner(tee);
  if (!ctx) return;
  ctx->lastWidth = 0;
  if (ctx->mode == SDBG_MODE_PASS) return;
  SdbgRecord* r = ctx->record;
  // A unit that read nothing is not handed over; whatever else it holds (a response written
  // after recording was switched on mid-unit) is dropped so it cannot join the next unit.
  if (r->input->state != SDBGB_EMPTY && ctx->mode == SDBG_MODE_TRACE) {
    r->newMessage = newMessage;
    *r->input->write = '\0';
    *r->output->write = '\0';
    ctx->rawData(tee, r, ctx->rawDataArgument);
  }
  sdbgb_reset(r);
}

void sdbg_setMode(Drvr_Handle* tee, int16_t mode) {
  SdbgContext* ctx = sdbg_context(tee);
  if (!ctx) return;
  if (mode != SDBG_MODE_TRACE && mode != SDBG_MODE_PASS && mode != SDBG_MODE_QUIET) return;
  ctx->requestedMode.store(mode, std::memory_order_release);
}

Nox_Function sdbg_getFunction(Drvr_Handle* tee, const char* name, void** argumentOut) {
  SdbgContext* ctx = sdbg_context(tee);
  if (!ctx) return nullptr;
  if (name && strcmp(name, "RawSCPIData") == 0) {
    if (argumentOut) *argumentOut = ctx->rawDataArgument;
    return ctx->rawData == sdbg_emptyRawData ? nullptr
                                             : reinterpret_cast<Nox_Function>(ctx->rawData);
  }
  if (name && strcmp(name, "FormattedSCPIData") == 0) {
    if (argumentOut) *argumentOut = ctx->formattedDataArgument;
    return ctx->formattedData == sdbg_emptyFormattedData
               ? nullptr
               : reinterpret_cast<Nox_Function>(ctx->formattedData);
  }
  if (argumentOut) *argumentOut = nullptr;
  return nullptr;
}

void* sdbg_getHandle(Drvr_Handle* tee, const char* name) {
  SdbgContext* ctx = sdbg_context(tee);
  if (!ctx || !name || strcmp(name, "hapreporter") != 0) return nullptr;
  return ctx->hapReporter;
}

HapCode sdbg_registerFunction(Drvr_Handle* tee, const char* name, Nox_Function function,
                              void* argument) {
  SdbgContext* ctx = sdbg_context(tee);
  if (!ctx || !name) return hap_fail;
  if (strcmp(name, "RawSCPIData") == 0) {
    ctx->rawData = function ? reinterpret_cast<Sdbg_RawDataFn>(function) : sdbg_emptyRawData;
    ctx->rawDataArgument = argument;
    return hap_OK;
  }
  if (strcmp(name, "FormattedSCPIData") == 0) {
    ctx->formattedData =
        function ? reinterpret_cast<Sdbg_FormattedDataFn>(function) : sdbg_emptyFormattedData;
    ctx->formattedDataArgument = argument;
    return hap_OK;
  }
  return hap_fail;
}

HapCode sdbg_registerHandle(Drvr_Handle* tee, const char* name, void* handle) {
  SdbgContext* ctx = sdbg_context(tee);
  if (!ctx || !name || strcmp(name, "hapreporter") != 0) return hap_fail;
  ctx->hapReporter = handle;
  return hap_OK;
}
