#include "framework/scpi/parse.h"

#include "framework/scpi/format.h"
#include "framework/scpi/sdbg/sdbg.h"
#include "framework/status/shr.h"

HapCode scpi_parseOpen(Scpi_ParseCtx* ctx, Drvr_Handle* input, uint8_t flag, Scpi_TreePos* path,
                       Scpi_OpInfo* opInfo, Scpi_Arena* arena, uint32_t reserved,
                       const Scpi_TreeNode* instRoot, const Scpi_TreeNode* commonRoot) {
  *ctx = Scpi_ParseCtx{input, flag, path, opInfo, arena, instRoot, commonRoot, reserved,
                       nullptr, nullptr};
  return hap_OK;
}

namespace {
unsigned char* fopBase(Scpi_OpInfo* o) { return reinterpret_cast<unsigned char*>(o->operation); }

Scpi_AreaHeader* areaAt(Scpi_OpInfo* o, uint32_t offset) {
  return reinterpret_cast<Scpi_AreaHeader*>(fopBase(o) + offset);
}

void leaveOut(Scpi_OpInfo* o, const Scpi_ParmDesc* d, uint32_t* offset) {
  areaAt(o, *offset)->kind = scpi_pkOmitted;
  *offset += sizeof(Scpi_AreaHeader) + scpi_valueRoom(d->valueSize);
  *o->valueCursor++ = const_cast<Scpi_ParmValue*>(&scpi_absentMarker);
}

HapCode notAllowed(int16_t kind) {
  switch (kind) {
    case scpi_pkString: return hap_stringNotAllowed;
    case scpi_pkChar: return hap_charDataNotAllowed;
    case scpi_pkBlock: return hap_blockNotAllowed;
    case scpi_pkExpression: return hap_exprNotAllowed;
    default: return hap_numericNotAllowed;
  }
}

bool hasBuilder(const Scpi_ParmDesc* d, int16_t kind) {
  const Scpi_Builders* b = d->builders;
  if (b == nullptr) return false;
  switch (kind) {
    case scpi_pkDecimal: return b->decimal != nullptr;
    case scpi_pkString: return b->string != nullptr;
    case scpi_pkChar: return b->character != nullptr;
    case scpi_pkBlock: return b->block != nullptr;
    case scpi_pkNonDecimal: return b->nonDecimal != nullptr;
    case scpi_pkExpression: return b->expression != nullptr;
    default: return false;
  }
}

int16_t parmKindOf(int16_t token) {
  switch (token) {
    case scpi_tkDecimal: return scpi_pkDecimal;
    case scpi_tkString: return scpi_pkString;
    case scpi_tkMnemonic: return scpi_pkChar;
    case scpi_tkBlock: return scpi_pkBlock;
    case scpi_tkNonDecimal: return scpi_pkNonDecimal;
    case scpi_tkOpen: return scpi_pkExpression;
    default: return -2;
  }
}

bool isParmToken(int16_t t) { return t >= scpi_tkNonDecimal && t <= scpi_tkMnemonic; }

void markDebug(Drvr_Handle* debugger, HapCode code) {
  if (debugger == nullptr || debugger->layerContext == nullptr) return;
  auto* ops = static_cast<SdbgOps*>(debugger->layerContext);
  if (ops->markHappening) ops->markHappening(debugger, code);
}
}  // namespace

HapCode scpi_parseParameter(const Scpi_ParmDesc* const** cursor, int16_t kind,
                            Scpi_ListHandler** list, Scpi_OpInfo* o, uint32_t* offset) {
  if (*cursor == nullptr || **cursor == nullptr) return hap_tooManyParameters;
  for (;;) {
    const Scpi_ParmDesc* d = **cursor;
    if (hasBuilder(d, kind)) break;
    if (*list != nullptr) {
      Scpi_ListHandler* h = *list;
      *list = nullptr;
      HapCode r = h->end(h, o, d, areaAt(o, *offset) + 1);
      if (r != hap_OK) return r;
      *offset += scpi_valueRoom(d->valueSize);
    } else {
      if (!d->optional) return notAllowed(kind);
      leaveOut(o, d, offset);
    }
    ++*cursor;
    if (**cursor == nullptr) {
      *cursor = nullptr;
      return hap_tooManyParameters;
    }
  }
  if (*list == nullptr) {
    Scpi_AreaHeader* h = areaAt(o, *offset);
    h->kind = kind;
    *offset += sizeof(Scpi_AreaHeader);
    *o->valueCursor++ = reinterpret_cast<Scpi_ParmValue*>(fopBase(o) + *offset);
  }
  return hap_OK;
}

HapCode scpi_semCheckParm(const Scpi_ParmDesc* const** cursor, Scpi_OpInfo* o, uint32_t* offset) {
  for (; *cursor != nullptr && **cursor != nullptr; ++*cursor) {
    if (!(**cursor)->optional) return hap_tooFewParameters;
    leaveOut(o, **cursor, offset);
  }
  *cursor = nullptr;
  return hap_OK;
}

namespace {
struct Unit {
  Scpi_ParseCtx* ctx;
  Scpi_OpInfo* o;
  Drvr_Handle* in;
  Scpi_Token tok{};
  int16_t last = 0;  // the last lex result
  const Scpi_ParmDesc* const* cursor = nullptr;
  uint32_t offset = 0;
  Scpi_ListHandler* list = nullptr;
  void* const* handles = nullptr;

  int16_t lex() { return last = scpi_lex(in, &tok, ctx->arena); }
  // The next token, white space skipped once.
  int16_t lexSkip() {
    lex();
    if (last == scpi_tkSpace) lex();
    return last;
  }
  void* areaValue() { return fopBase(o) + offset; }
};

// Every failure of a unit ends here.
HapCode recover(Unit& u, HapCode failure, uint8_t* newMessage, Drvr_Handle* debugger) {
  if (u.last < 0) failure = u.last;
  if (u.list != nullptr) {
    u.list->abort(u.list, u.o, u.o->operation ? u.areaValue() : nullptr, failure);
    u.list = nullptr;
  }
  HrScpiHandle* shr = u.o->statusReporter;
  auto isControl = [&](HapCode c) {
    return shr ? shr->isControlHappening(shr, c) != 0 : (c >= -105 && c <= -96);
  };
  if (isControl(failure) || failure == hap_unterminated || failure == hap_interrupted) return failure;
  markDebug(debugger, failure);
  if (shr != nullptr && shr->isCommandError(shr, failure)) {
    if (u.last == scpi_tkEnd || u.last == scpi_tkGet) u.in->vectors->ungetChar(u.in);
    return failure;
  }
  for (;;) {
    int16_t t = u.lex();
    if (t == scpi_tkSemicolon) {
      *newMessage = 0;
      return failure;
    }
    if (t == scpi_tkEnd || t == scpi_tkGet) {
      u.in->vectors->ungetChar(u.in);
      *newMessage = 1;
      return failure;
    }
    if (t < 0 && (isControl(t) || t == hap_unterminated || t == hap_interrupted)) return t;
  }
}

HapCode callBuilder(Unit& u, const Scpi_ParmDesc* d, int16_t kind, Scpi_ParmValue* out) {
  const Scpi_Builders* b = d->builders;
  Scpi_ParseCtx* c = u.ctx;
  switch (kind) {
    case scpi_pkDecimal: return b->decimal(&u.tok, u.o, out, d->units);
    case scpi_pkString: return b->string(&u.tok, u.o, out);
    case scpi_pkChar: return b->character(&u.tok, u.o, out, c->arena, d->chars);
    case scpi_pkBlock: return b->block(&u.tok, u.o, out, c->flag, c->input, c->arena, c->reserved);
    case scpi_pkNonDecimal: return b->nonDecimal(&u.tok, u.o, out);
    default: return b->expression(u.o, out, c->flag, c->input, c->arena);
  }
}

// Step 7: the parameters, starting with the current token.
HapCode parameters(Unit& u) {
  for (;;) {
    if (u.last == scpi_tkMacroParm) return hap_validOnlyInsideMacro;
    int16_t kind = parmKindOf(u.last);
    HapCode r = scpi_parseParameter(&u.cursor, kind, &u.list, u.o, &u.offset);
    if (r != hap_OK) return r;
    const Scpi_ParmDesc* d = *u.cursor;
    bool listItem = d->listFlags != nullptr && d->listFlags[kind] != 0;
    alignas(8) unsigned char item[SCPI_LIST_ITEM_SIZE] = {};
    auto* out = listItem ? reinterpret_cast<Scpi_ParmValue*>(item)
                         : static_cast<Scpi_ParmValue*>(u.areaValue());
    r = callBuilder(u, d, kind, out);
    if (r != hap_OK) return r;
    uint8_t complete = 1;
    if (listItem) {
      if (u.list == nullptr) {
        Scpi_ListHandler* h = (d->listHandler >= 0 && u.handles != nullptr)
                                  ? static_cast<Scpi_ListHandler*>(u.handles[d->listHandler])
                                  : nullptr;
        if (h == nullptr) return hap_systemError;
        r = h->begin(h, u.o, d, u.areaValue());
        if (r != hap_OK) return r;
        u.list = h;
      }
      r = u.list->add(u.list, u.o, d, u.areaValue(), &complete, out);
      if (r != hap_OK) return r;
    }
    u.lexSkip();
    if (!(u.last == scpi_tkComma && !complete)) {
      u.offset += scpi_valueRoom(d->valueSize);
      ++u.cursor;
      if (*u.cursor == nullptr) u.cursor = nullptr;
      if (u.list != nullptr) {
        Scpi_ListHandler* h = u.list;
        u.list = nullptr;
        r = h->end(h, u.o, d, fopBase(u.o) + u.offset - scpi_valueRoom(d->valueSize));
        if (r != hap_OK) return r;
      }
      if (u.last != scpi_tkComma) return hap_OK;
    }
    u.lexSkip();
    if (!isParmToken(u.last)) return hap_OK;
  }
}
}  // namespace

HapCode scpi_parseMessageElement(Scpi_ParseCtx* ctx, uint8_t* newMessage, Drvr_Handle* debugger,
                                 uint32_t, void* const** handleTable) {
  Unit u{ctx, ctx->opInfo, ctx->input};
  Scpi_OpInfo* o = u.o;
  o->operation = nullptr;
  HapCode r = hap_OK;
  auto fail = [&](HapCode code) { return recover(u, code, newMessage, debugger); };

  u.lex();
  if (u.last == scpi_tkSpace) {
    u.lex();
    if (u.last == scpi_tkGet) return fail(hap_GETNotAllowed);
  }
  bool header = false;
  if (u.last == scpi_tkColon) {
    scpi_semRootHead(ctx->path, ctx->instRoot, nullptr);
    o->unitCounter = 0;
    u.lex();
    if (u.last < scpi_tkMnemonic || u.last > scpi_tkMnemonicColon) return fail(hap_syntax);
  }
  if (u.last >= scpi_tkMnemonic && u.last <= scpi_tkMnemonicColon) {
    while (u.last == scpi_tkMnemonicColon) {
      r = scpi_semHeadEle(&u.tok, ctx->path, o, 0);
      if (r != hap_OK) return fail(r);
      u.lex();
    }
    if (u.last != scpi_tkMnemonic && u.last != scpi_tkMnemonicQuery) return fail(hap_syntax);
    r = scpi_semHeadComp(&u.tok, o, &u.offset, &u.cursor, ctx->path,
                         u.last == scpi_tkMnemonicQuery ? 1 : 0, ctx->arena, 0);
    if (r != hap_OK) return fail(r);
    u.handles = ctx->instHandles;
    header = true;
  } else if (u.last == scpi_tkStar) {
    u.lex();
    if (u.last != scpi_tkMnemonic && u.last != scpi_tkMnemonicQuery) return fail(hap_syntax);
    if (ctx->commonRoot == nullptr) return fail(hap_headerNotFound);
    r = scpi_semCommon(&u.tok, o, &u.offset, &u.cursor, u.last == scpi_tkMnemonicQuery ? 1 : 0,
                       ctx->arena, ctx->commonRoot);
    if (r != hap_OK) return fail(r);
    u.handles = ctx->commonHandles;
    header = true;
  } else if (u.last == scpi_tkGet) {
    return hap_groupExecuteTrigger;
  }
  if (handleTable) *handleTable = u.handles;
  if (header) {
    u.lex();
    if (u.last == scpi_tkSpace) {
      u.lex();
      if (isParmToken(u.last)) {
        r = parameters(u);
        if (r != hap_OK) return fail(r);
      } else if (u.last != scpi_tkEnd && u.last != scpi_tkSemicolon) {
        return fail(hap_syntax);
      }
    }
  }
  if (u.last == scpi_tkEnd) *newMessage = 1;
  else if (u.last == scpi_tkSemicolon) *newMessage = 0;
  else return fail(hap_badMessageSep);
  if (o->operation == nullptr) return hap_emptyPME;
  if (u.cursor == nullptr) return hap_OK;
  r = scpi_semCheckParm(&u.cursor, o, &u.offset);
  if (r != hap_OK) return fail(r);
  return hap_OK;
}
