// The SCPI traffic formatter: unit records of the debugger into lines of one program message.
#include <cstdio>
#include <cstring>
#include "framework/memmgr.h"
#include "framework/scpi/sdbg/sdbg.h"
#include "framework/status/shr.h"

SdbgLines* sdbgf_mallocFormattedData(MemMgr* memMgr, int16_t count, int16_t width) {
  if (!memMgr || count <= 0 || width <= 0) return nullptr;
  auto* lines = static_cast<SdbgLines*>(memMgr->allocate(memMgr, sizeof(SdbgLines)));
  if (!lines) return nullptr;
  *lines = SdbgLines{nullptr, 0, 0, 0, 0, count, width};
  lines->lines = static_cast<char**>(memMgr->allocate(memMgr, sizeof(char*) * count));
  if (!lines->lines) {
    sdbgf_freeFormattedData(memMgr, lines, 0);
    return nullptr;
  }
  for (int16_t i = 0; i < count; ++i) {
    lines->lines[i] = static_cast<char*>(memMgr->allocate(memMgr, static_cast<size_t>(width)));
    if (!lines->lines[i]) {
      sdbgf_freeFormattedData(memMgr, lines, i);
      return nullptr;
    }
    lines->lines[i][0] = '\0';
  }
  return lines;
}

void sdbgf_freeFormattedData(MemMgr* memMgr, SdbgLines* lines, int16_t count) {
  if (!lines) return;
  if (lines->lines) {
    for (int16_t i = static_cast<int16_t>(count - 1); i >= 0; --i)
      memMgr->release(memMgr, lines->lines[i]);
    memMgr->release(memMgr, lines->lines);
  }
  memMgr->release(memMgr, lines);
}

void sdbgf_resetFormattedData(SdbgLines* lines) {
  if (!lines) return;
  for (int16_t i = 0; i < lines->count; ++i) lines->lines[i][0] = '\0';
  lines->inputLine = lines->markLine = lines->outputLine = lines->inUse = 0;
}

void sdbgf_lineAddChar(const SdbgLines* lines, char* line, char character) {
  size_t n = strlen(line);
  if (static_cast<int>(n) + 1 < lines->width) {
    line[n] = character;
    line[n + 1] = '\0';
  }
}

void sdbgf_lineAppend(const SdbgLines* lines, char* line, const char* text) {
  if (!text) return;
  size_t n = strlen(line);
  size_t room = static_cast<size_t>(lines->width) - 1;
  while (*text && n < room) line[n++] = *text++;
  line[n] = '\0';
}

void sdbgf_lineSet(const SdbgLines* lines, char* line, const char* first, const char* second) {
  line[0] = '\0';
  sdbgf_lineAppend(lines, line, first);
  sdbgf_lineAppend(lines, line, second);
}

int16_t sdbgf_nextLine(SdbgLines* lines) {
  int16_t n = static_cast<int16_t>(lines->inUse + 1);
  if (n < lines->count) {
    lines->inUse = n;
    return static_cast<int16_t>(n - 1);
  }
  lines->inUse = static_cast<int16_t>(lines->count - 1);
  return static_cast<int16_t>(lines->count - 1);
}

void sdbgf_deleteLine(SdbgLines* lines, int16_t index) {
  if (index < 0 || index >= lines->count) return;
  for (int16_t j = index; j < lines->count - 1; ++j) strcpy(lines->lines[j], lines->lines[j + 1]);
  lines->lines[lines->count - 1][0] = '\0';
  if (index < lines->inUse && index != lines->inputLine) --lines->inUse;
  for (int16_t* i : {&lines->inputLine, &lines->markLine, &lines->outputLine})
    if (*i > index) --*i;
}

static bool sdbgf_hasCaret(const SdbgLines* lines, int16_t index) {
  return strchr(lines->lines[index], '^') != nullptr;
}

// Puts the caret (or, without a mark, one blank) at column c of the mark line and, for a mark,
// adds the happening line with the SCPI error number and text.
static void sdbgf_finishMarkLine(Drvr_Handle* tee, SdbgLines* lines, SdbgRecord* record,
                                 const char* mark, int c) {
  SdbgContext* ctx = sdbg_context(tee);
  if (!ctx) return;
  char* line = lines->lines[lines->markLine];
  if (line[0] == '\0') sdbgf_lineAppend(lines, line, "? ");
  for (int i = 1; i < c; ++i) sdbgf_lineAddChar(lines, line, ' ');
  sdbgf_lineAddChar(lines, line, mark ? '^' : ' ');
  if (!mark) return;
  if (lines->markLine + 1 != lines->inUse && lines->markLine + 2 != lines->inUse) return;
  char* hap = lines->lines[lines->inUse < lines->count ? lines->inUse : lines->count - 1];
  auto* reporter = static_cast<HrScpiHandle*>(ctx->hapReporter);
  if (!reporter) {
    sdbgf_lineSet(lines, hap, "? ", "");
  } else {
    char number[16];
    snprintf(number, sizeof number, "%d, ",
             static_cast<int>(reporter->errorNumber(reporter, record->code)));
    sdbgf_lineSet(lines, hap, "? ", number);
    sdbgf_lineAppend(lines, hap, reporter->errorText(reporter, record->code));
  }
  if (lines->inUse < lines->count - 1) ++lines->inUse;
}

void sdbgf_formatRecord(Drvr_Handle* tee, SdbgLines* lines, SdbgRecord* record) {
  if (lines->lines[lines->inputLine][0] == '\0') {
    lines->inputLine = sdbgf_nextLine(lines);
    sdbgf_lineAppend(lines, lines->lines[lines->inputLine], "> ");
    lines->markLine = sdbgf_nextLine(lines);
    lines->outputLine = sdbgf_nextLine(lines);
    sdbgf_lineAppend(lines, lines->lines[lines->outputLine], "< ");
  }
  const char* start = record->input->start;
  const char* m = record->mark;
  int c = 0;
  char marker[16];
  for (const char* p = start; *p; ++p) {
    if (*p != '~') {
      sdbgf_lineAddChar(lines, lines->lines[lines->inputLine], *p);
      continue;
    }
    if (p[1] == '\0') break;   // a lone escape at the end: its letter was cut
    ++p;                       // p is now the letter
    int k = sdbgf_formatTranslateMsg(*p, marker);
    if (*p == 'd' || *p == 'g') {
      // A device clear or trigger inside the message gets a line of its own.
      if (m && m < p) {
        c = c + 1 + static_cast<int>(m - start);
        sdbgf_finishMarkLine(tee, lines, record, m, c);
        m = nullptr;
        c = 0;
      }
      lines->inputLine = sdbgf_nextLine(lines);
      sdbgf_lineSet(lines, lines->lines[lines->inputLine], "! ", marker);
      if (!sdbgf_hasCaret(lines, lines->markLine)) sdbgf_deleteLine(lines, lines->markLine);
      lines->markLine = sdbgf_nextLine(lines);
      if (m && m == p) {
        sdbgf_finishMarkLine(tee, lines, record, m, k);
        m = nullptr;
        c = 0;
      }
      lines->inputLine = sdbgf_nextLine(lines);
      sdbgf_lineAppend(lines, lines->lines[lines->inputLine], "> ");
      if (!sdbgf_hasCaret(lines, lines->markLine)) sdbgf_deleteLine(lines, lines->markLine);
      lines->markLine = sdbgf_nextLine(lines);
      if (m && m > p) c = c - 1 - static_cast<int>(p - start);
      continue;
    }
    if (m && p <= m) c = c + k - 2;
    sdbgf_lineAppend(lines, lines->lines[lines->inputLine], marker);
  }
  if (m) {
    c = c + 1 + static_cast<int>(m - start);
  } else {
    c = c + static_cast<int>(strlen(start));
  }
  sdbgf_finishMarkLine(tee, lines, record, m, c);
  if (record->output->state != SDBGB_EMPTY)
    sdbgf_lineAppend(lines, lines->lines[lines->outputLine], record->output->start);
}

void sdbgf_deliverLines(Drvr_Handle* tee, SdbgLines* lines) {
  if (lines->inUse == 0) return;
  if (!sdbgf_hasCaret(lines, lines->markLine)) sdbgf_deleteLine(lines, lines->markLine);
  if (strcmp(lines->lines[lines->outputLine], "< ") == 0)
    sdbgf_deleteLine(lines, lines->outputLine);
  SdbgContext* ctx = sdbg_context(tee);
  if (ctx) ctx->formattedData(lines->lines, lines->inUse, ctx->formattedDataArgument);
  sdbgf_resetFormattedData(lines);
}

void sdbgf_rawSCPIData(Drvr_Handle* tee, SdbgRecord* record, void*) {
  SdbgContext* ctx = sdbg_context(tee);
  if (!ctx || !ctx->lines || !record) return;
  sdbgf_formatRecord(tee, ctx->lines, record);
  if (record->newMessage == 1) sdbgf_deliverLines(tee, ctx->lines);
}
