// A parser over the test tree with the real status reporter and units manager, reading a
// scripted driver stream.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/scpi/scpi.h"
#include "framework/scpi/tests/fake_drvr.h"
#include "framework/scpi/tests/test_tree.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "framework/units/scum.h"

// SetUp opens the memory manager first and hands it to the reporter, units manager, language and
// parser; TearDown closes them in reverse, so mm goes last. The evaluator and the driver are
// members, so they outlive the parser that is given their addresses.
struct ParserFixture : ::testing::Test {
  MemMgr* mm = nullptr;
  HrScpiHandle* shr = nullptr;
  Scum_Handle* scum = nullptr;
  Scpi_LanguageHandle* lang = nullptr;
  Scpi_Handle* parser = nullptr;
  TestEvaluator eval;
  FakeDrvr drv;
  std::vector<HapCode> pmtStatuses;
  int dcasCalls = 0;

  void SetUp() override {
    mm = os_memMgrOpen();
    ASSERT_NE(mm, nullptr);
    shr = shr_open(mm, inst_shr);
    ASSERT_NE(shr, nullptr);
    scum = scum_open(mm, &inst_scum);
    ASSERT_NE(scum, nullptr);
    lang = scpi_languageOpen(mm, &testInstTable, &testCommonTable, nullptr);
    ASSERT_NE(lang, nullptr);
    parser = scpi_open(mm, SCPI_DEFAULT_ARENA);
    ASSERT_NE(parser, nullptr);
    reg("semeval", &eval.se);
    reg("hapreporter", &shr->reporter);
    reg("scpiHapreporter", shr);
    reg("scum", scum);
    // One fake driver serves as both streams: the parser reads the script from it, and the
    // responses collect in drv.out.
    reg("inStream", drv.handle());
    reg("outStream", drv.handle());
    reg("languageHandle", lang);
    // The notifiers are static, so `this` travels as their argument and lets them reach
    // pmtStatuses and dcasCalls.
    parser->registerCallback(parser, "PMTNotify", reinterpret_cast<Nox_Function>(pmtNotify), this);
    parser->registerCallback(parser, "DCASNotify", reinterpret_cast<Nox_Function>(dcasNotify), this);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT has left SetUp early; handles not opened by then are still
    // null.
    if (parser) parser->head.close(parser);
    if (lang) lang->head.close(lang);
    if (scum) scum->head.close(scum);
    if (shr) shr->reporter.head.close(shr);
    if (mm) mm->close(mm);
  }
  // ASSERT_EQ needs a function returning void and leaves just this helper, so SetUp carries on
  // after a refused handle.
  void reg(const char* name, void* h) { ASSERT_EQ(parser->registerHandle(parser, name, h), hap_OK); }
  static HapCode pmtNotify(Scpi_OpInfo*, HapCode status, void* arg) {
    static_cast<ParserFixture*>(arg)->pmtStatuses.push_back(status);
    return hap_OK;
  }
  static void dcasNotify(Scpi_OpInfo*, void* arg) { ++static_cast<ParserFixture*>(arg)->dcasCalls; }

  // Runs the parser over the script to end of file; returns the parse result.
  int32_t run(const std::string& script) {
    drv.feedScript(script);
    int32_t result = 0;
    EXPECT_EQ(parser->parse(parser, &result), hap_OK);
    // No opInfo handle may be left registered once parse has returned.
    EXPECT_EQ(parser->getHandle(parser, "opInfo"), nullptr);
    EXPECT_FALSE(drv.badUnget);
    return result;
  }
  // The SCPI numbers of the queued errors, oldest first; empties the queue.
  std::vector<int> errors() {
    std::vector<int> v;
    for (;;) {
      int16_t number = 0;
      char text[256];
      // Number 0 means the queue is empty, so it ends the loop and is not stored.
      if (shr->readError(shr, sizeof text, &number, text) != hap_OK || number == 0) break;
      v.push_back(number);
    }
    return v;
  }
};
