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
#include "framework/scpi/fuzz/fuzz_stream.h"
#include "framework/scpi/parse.h"
#include "generated/commands/commands.h"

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
