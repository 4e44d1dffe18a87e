// Fuzz entry for the whole parse chain over the instrument's generated command trees: lexer,
// header lookup in the SCPI and common-command trees (suffixes, default nodes, the path kept
// across ";"), parameter building with each element's own builders and unit tables, and the
// recovery after an error. Input bytes are getChar values as in fuzz_lexer.cpp: 0xF8 and above
// stand for the driver's pseudo-characters. Nothing is evaluated, so no handler runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/scpi/lexer.h"
#include "framework/scpi/parse.h"
#include "generated/commands/commands.h"

namespace {
struct FuzzStream {
  Drvr_Handle head;
  std::vector<int16_t> in;
  size_t pos = 0;
  static FuzzStream* of(Drvr_Handle* h) { return static_cast<FuzzStream*>(h->layerContext); }
  static int16_t getChar(Drvr_Handle* h) {
    FuzzStream* s = of(h);
    return s->pos < s->in.size() ? s->in[s->pos++] : (++s->pos, LEX_EOF);
  }
  static void ungetChar(Drvr_Handle* h) {
    FuzzStream* s = of(h);
    if (s->pos == 0) std::abort();  // an unget before any read is a lexer fault
    --s->pos;
  }
  static int32_t getBlock(Drvr_Handle* h, uint8_t* buf, int32_t max) {
    FuzzStream* s = of(h);
    int32_t n = 0;
    while (n < max && s->pos < s->in.size() && s->in[s->pos] <= 255)
      buf[n++] = static_cast<uint8_t>(s->in[s->pos++]);
    return n;
  }
  static const Drvr_Vectors* vectors() {
    static const Drvr_Vectors v = {nullptr, nullptr, getChar, ungetChar, getBlock, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr};
    return &v;
  }
  FuzzStream(const uint8_t* data, size_t size)
      : head{getChar, vectors(), this, nullptr, nullptr, nullptr, nullptr} {
    for (size_t i = 0; i < size; ++i)
      in.push_back(data[i] >= 0xF8 ? static_cast<int16_t>(LEX_END + (data[i] - 0xF8) % 7)
                                   : static_cast<int16_t>(data[i]));
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  alignas(8) static unsigned char block[4096];
  FuzzStream s(data, size);
  Scpi_Arena* arena = nullptr;
  scpi_memInit(block, sizeof block, &arena);
  void* empty = scpi_memMark(arena);
  Scpi_OpInfo oi{};
  oi.arena = arena;
  oi.instRoot = inst_scpi_root;
  oi.commonRoot = inst_ieee_common_root;
  Scpi_TreePos path{};
  scpi_semRootHead(&path, oi.instRoot, nullptr);
  Scpi_ParseCtx ctx{};
  scpi_parseOpen(&ctx, &s.head, 0, &path, &oi, arena, 0, oi.instRoot, oi.commonRoot);
  uint8_t newMessage = 1;
  // Every element consumes at least one value, so this ends.
  for (size_t guard = 0; guard <= s.in.size() + 1; ++guard) {
    if (newMessage) scpi_semRootHead(&path, oi.instRoot, nullptr);
    HapCode r = scpi_parseMessageElement(&ctx, &newMessage, nullptr, 0, nullptr);
    scpi_memRelease(empty, arena);
    if (r == hap_EOF) break;
    if (r != hap_OK && r != hap_emptyPME) {
      scpi_lexCleanup(&s.head);
      newMessage = 1;
    }
  }
  return 0;
}
