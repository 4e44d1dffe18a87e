// Fuzz entry for the lexer and the unit parser. The input bytes are read as getChar values: a
// byte of 0xF8 and above stands for a pseudo-character (END, NL_END, GET, DCAS, UNTERM,
// INTERRUPT, EOF), so the driver's out-of-band events are exercised too. First every token is
// lexed into a small arena, then the same input runs through the unit parser over the test tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/scpi/lexer.h"
#include "framework/scpi/fuzz/fuzz_stream.h"
#include "framework/scpi/parse.h"
#include "framework/scpi/tests/test_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  alignas(8) static unsigned char block[1024];
  {
    FuzzStream s(data, size);
    Scpi_Arena* arena = nullptr;
    scpi_memInit(block, sizeof block, &arena);
    void* empty = scpi_memMark(arena);
    Scpi_Token tok{};
    // Every token consumes at least one value, so this ends.
    for (size_t guard = 0; guard <= s.in.size() + 1; ++guard) {
      if (scpi_lex(&s.head, &tok, arena) == hap_EOF) break;
      scpi_memRelease(empty, arena);
    }
  }
  {
    FuzzStream s(data, size);
    Scpi_Arena* arena = nullptr;
    scpi_memInit(block, sizeof block, &arena);
    void* empty = scpi_memMark(arena);
    Scpi_OpInfo oi{};
    oi.arena = arena;
    oi.instRoot = testInstTable.root;
    oi.commonRoot = testCommonTable.root;
    Scpi_TreePos path{};
    scpi_semRootHead(&path, oi.instRoot, nullptr);
    Scpi_ParseCtx ctx{};
    scpi_parseOpen(&ctx, &s.head, 0, &path, &oi, arena, 0, oi.instRoot, oi.commonRoot);
    uint8_t newMessage = 1;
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
  }
  return 0;
}
