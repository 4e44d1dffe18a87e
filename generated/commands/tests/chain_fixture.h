// One SCPI chain as a connection opens it, over the instrument's generated tables: state vector,
// resource locks, status reporter, units manager, evaluator and parser, reading a scripted
// driver stream. The instrument tree is the generated one unless a test gives its own.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/rlock.h"
#include "framework/scpi/scpi.h"
#include "framework/scpi/tests/fake_drvr.h"
#include "framework/semeval/semeval.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "framework/units/scum.h"
#include "generated/commands/commands.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"

struct ChainFixture : ::testing::Test {
  MemMgr* mm = nullptr;
  Is_Handle* is = nullptr;
  Rlock_Handle* rl = nullptr;
  HrScpiHandle* shr = nullptr;
  Scum_Handle* scum = nullptr;
  Se_Handle* se = nullptr;
  Scpi_LanguageHandle* lang = nullptr;
  Scpi_Handle* parser = nullptr;
  FakeDrvr drv;
  Scpi_LanguageInfo instInfo{};
  Scpi_LanguageInfo commonInfo{};

  static int tableVersion(const void*) { return SCPI_VERSION; }

  // Opens the chain; root null: the generated instrument tree.
  void openChain(const Scpi_TreeNode* root = nullptr) {
    static const void* const noExtras[] = {nullptr};
    instInfo = {{tableVersion, nox_infoFail}, root ? root : inst_scpi_root, 0, nullptr, noExtras,
                SCPI_VERSION};
    commonInfo = {{tableVersion, nox_infoFail}, inst_ieee_common_root, 0, nullptr, noExtras,
                  SCPI_VERSION};
    mm = os_memMgrOpen();
    ASSERT_NE(mm, nullptr);
    is = is_open(mm, &inst_istate);
    ASSERT_NE(is, nullptr);
    for (const char* group : {"scumMemoryHandle", "nvramFPHandle", "nvramNonFPHandle",
                              "ramFPHandle", "ramNonFPHandle"})
      is->registerHandle(is, group, mm);
    ASSERT_EQ(is->start(is), hap_OK);
    ASSERT_EQ(is->init(is, nullptr, 0), hap_OK);
    rl = rl_open(mm, &inst_rl);
    ASSERT_NE(rl, nullptr);
    shr = shr_open(mm, inst_shr);
    ASSERT_NE(shr, nullptr);
    scum = scum_open(mm, &inst_scum);
    ASSERT_NE(scum, nullptr);
    scum->registerHandle(scum, "istate", is);
    scum->registerHandle(scum, "memmgr", mm);
    se = se_open(mm, &inst_semeval);
    ASSERT_NE(se, nullptr);
    ASSERT_EQ(se->registerHandle(se, "istate", is), hap_OK);
    ASSERT_EQ(se->registerHandle(se, "rlock", rl), hap_OK);
    ASSERT_EQ(se->registerHandle(se, "hapreporter", &shr->reporter), hap_OK);
    lang = scpi_languageOpen(mm, &instInfo, &commonInfo, nullptr);
    ASSERT_NE(lang, nullptr);
    parser = scpi_open(mm, SCPI_DEFAULT_ARENA);
    ASSERT_NE(parser, nullptr);
    reg("semeval", se);
    reg("hapreporter", &shr->reporter);
    reg("scpiHapreporter", shr);
    reg("scum", scum);
    reg("inStream", drv.handle());
    reg("outStream", drv.handle());
    reg("languageHandle", lang);
  }
  void TearDown() override {
    if (parser) parser->head.close(parser);
    if (lang) lang->head.close(lang);
    if (se) se->head.close(se);
    if (scum) scum->head.close(scum);
    if (shr) shr->reporter.head.close(shr);
    if (rl) rl->head.close(rl);
    if (is) is->head.close(is);
    if (mm) mm->close(mm);
  }
  void reg(const char* name, void* h) { ASSERT_EQ(parser->registerHandle(parser, name, h), hap_OK); }

  // Parses the script ('^' a newline with END) to end of file; returns what was written
  // ('$' for the end-of-response value) and empties the output.
  std::string run(const std::string& script) {
    drv.input.clear();
    drv.pos = 0;
    drv.feedScript(script);
    int32_t result = 0;
    EXPECT_EQ(parser->parse(parser, &result), hap_OK);
    EXPECT_EQ(result, -1);
    std::string out = drv.out;
    drv.out.clear();
    return out;
  }
  struct Error {
    int number;
    std::string text;
  };
  // The queued errors, oldest first; empties the queue.
  std::vector<Error> errors() {
    std::vector<Error> v;
    for (;;) {
      int16_t number = 0;
      char text[256] = {};
      if (shr->readError(shr, sizeof text, &number, text) != hap_OK || number == 0) break;
      v.push_back({number, text});
    }
    return v;
  }
};
