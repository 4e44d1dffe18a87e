// Channel, window and instrument status events as the STATus queries read them back, and the
// STATus handlers themselves, on the one shared status-register instance.
#include <gtest/gtest.h>

#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/meas/tests/meas_env.h"
#include "src/scpi/status_init.h"

namespace {

using Query = HapCode (*)(HrScpiHandle*, int16_t*);

// The queries answer through a signed 16-bit value; the cast lets it be compared with unsigned
// masks such as 1u << 14. A failing query is recorded but does not stop the test, and the caller
// then gets whatever v holds, starting from 0.
uint16_t read(Query q) {
  int16_t v = 0;
  EXPECT_EQ(q(hrScpiHandle, &v), hap_OK);
  return static_cast<uint16_t>(v);
}

// Takes the register element itself, which also reaches channel B's register. Reading consumes the
// event, so a second read shows only what was latched in between.
uint16_t readEvent(const HrScpi_RegElement& reg) {
  int16_t v = 0;
  hrScpiHandle->readEvent(hrScpiHandle, &reg, &v);
  return static_cast<uint16_t>(v);
}

// The tests share one set of status registers, so each starts from a preset followed by a clear.
// The preset leaves the per-channel power register's settings alone, so what a test writes there
// outlives it.
class StatusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { measTestEnvironment(false); }
  void SetUp() override {
    stat_pres_c(hrScpiHandle);
    hrScpiHandle->clearStatus(hrScpiHandle);
  }
};

enum Kind { CHANNEL, WINDOW, INSTRUMENT };

// An undo code with undoShows false is still sent, so that the condition does not stay set for the
// next row, but its effect is not checked.
struct Row {
  Kind kind;
  int code;
  int target;     // channel or window
  Query query;
  uint16_t bits;  // what the query answers afterwards
  int undo;       // the code that clears the condition again (0: an event, *CLS clears it)
  bool undoShows; // the query no longer shows the bits after the undo
};

// One branch runs per call. An INSTRUMENT code has no target, so its rows carry 0 and the value is
// dropped here.
void send(Kind kind, int code, int target) {
  if (kind == CHANNEL) status_report_channel(code, target);
  if (kind == WINDOW) status_report_window(code, target);
  if (kind == INSTRUMENT) status_report(code);
}

// In the two limit summaries a window's bit is 0x8 shifted by the window number (window 3: 0x40).
// The power summary uses 0x8, 0x10, 0x80 and 0x100 instead, because 0x20 and 0x40 belong to
// channel code 226. Codes 212 and 213 run the other way round from their neighbours: 213 sets and
// 212 clears.
TEST_F(StatusTest, EventCodesSetTheirBitsAsTheStatusQueriesReadThem) {
  const Row rows[] = {
      {CHANNEL, 200, 0, stat_oper_meas_summ_cond_q, 0x2, 201, true},
      {CHANNEL, 200, 1, stat_oper_meas_summ_cond_q, 0x4, 201, true},
      {CHANNEL, 200, 1, stat_oper_cond_q, 1u << 4, 201, false},
      {CHANNEL, 202, 1, stat_oper_cal_summ_cond_q, 0x4, 203, true},
      {CHANNEL, 204, 0, stat_oper_trig_summ_cond_q, 0x2, 205, true},
      {CHANNEL, 206, 1, stat_oper_sens_summ_cond_q, 0x4, 207, true},
      {CHANNEL, 208, 0, stat_dev_cond_q, 0x2, 209, true},
      {CHANNEL, 208, 1, stat_dev_cond_q, 0x4, 209, true},
      {CHANNEL, 210, 1, stat_dev_cond_q, 0x10, 211, true},
      {CHANNEL, 213, 0, stat_dev_cond_q, 0x20, 212, true},
      {CHANNEL, 213, 1, stat_dev_cond_q, 0x40, 212, true},
      {CHANNEL, 220, 0, stat_ques_pow_cha_cond_q, 0x4, 221, true},
      {CHANNEL, 220, 0, stat_ques_pow_summ_cond_q, 0x2, 221, true},
      {CHANNEL, 220, 1, stat_ques_pow_summ_cond_q, 0x4, 221, true},
      {CHANNEL, 220, 1, stat_ques_pow_cha_cond_q, 0, 221, true},
      {CHANNEL, 222, 0, stat_ques_cal_summ_even_q, 0x2, 0, false},
      {CHANNEL, 223, 1, stat_ques_cal_summ_even_q, 0x4, 0, false},
      {CHANNEL, 226, 0, stat_ques_pow_summ_cond_q, 0x20, 227, true},
      {CHANNEL, 226, 1, stat_ques_pow_summ_cond_q, 0x40, 227, true},
      {WINDOW, HAP_DATA_CORRUPT_OR_STALE, 1, stat_ques_pow_summ_even_q, 0x10, 0, false},
      {WINDOW, HAP_DATA_CORRUPT_OR_STALE, 3, stat_ques_pow_summ_even_q, 0x100, 0, false},
      {WINDOW, 224, 0, stat_ques_pow_summ_cond_q, 0x8, 225, true},
      {WINDOW, 224, 1, stat_ques_pow_summ_cond_q, 0x10, 225, true},
      {WINDOW, 224, 2, stat_ques_pow_summ_cond_q, 0x80, 225, true},
      {WINDOW, 224, 3, stat_ques_pow_summ_cond_q, 0x100, 225, true},
      {WINDOW, 228, 0, stat_oper_llf_summ_cond_q, 0x8, 229, true},
      {WINDOW, 228, 3, stat_oper_llf_summ_cond_q, 0x40, 229, true},
      {WINDOW, 230, 1, stat_oper_ulf_summ_cond_q, 0x10, 231, true},
      {WINDOW, 230, 2, stat_oper_ulf_summ_cond_q, 0x20, 231, true},
      {INSTRUMENT, 214, 0, stat_dev_even_q, 1u << 14, 0, false},
      {INSTRUMENT, 215, 0, stat_ques_even_q, 1u << 9, 0, false},
  };
  for (const Row& r : rows) {
    send(r.kind, r.code, r.target);
    // The match is exact, not masked, so a bit left over from an earlier row that reads the same
    // register fails this one. It also lets the row with code 220 on channel 1 show that
    // stat_ques_pow_cha_cond_q does not report channel B.
    EXPECT_EQ(read(r.query), r.bits) << "code " << r.code << " target " << r.target;
    if (r.undo != 0) send(r.kind, r.undo, r.target);
    if (r.undoShows) {
      EXPECT_EQ(read(r.query) & r.bits, 0) << "undo " << r.undo << " target " << r.target;
    }
    // Rows without an undo code depend on this: their latched events would otherwise carry over
    // into later rows.
    hrScpiHandle->clearStatus(hrScpiHandle);
  }
}

TEST_F(StatusTest, ChannelBLatchesAClearingAndChannelADoesNot) {
  // Another condition bit keeps each register's whole condition non-zero, so the clearing's own
  // event is not emptied right away.
  hrScpiHandle->reporter.report(&hrScpiHandle->reporter, HAP_STAT_QUES_POW_CHANA_ONE_COND_SET);
  hrScpiHandle->reporter.report(&hrScpiHandle->reporter, HAP_STAT_QUES_POW_CHANB_ONE_COND_SET);
  status_report_channel(220, 0);
  status_report_channel(220, 1);
  // Takes away the events of the setting, so that what is read after code 221 can only come from
  // the clearing.
  readEvent(REG_STAT_QUES_POW_CHANA);
  readEvent(REG_STAT_QUES_POW_CHANB);
  status_report_channel(221, 0);
  status_report_channel(221, 1);
  EXPECT_EQ(read(stat_ques_pow_cha_even_q), 0);
  EXPECT_EQ(readEvent(REG_STAT_QUES_POW_CHANB), 0x4);
  hrScpiHandle->reporter.report(&hrScpiHandle->reporter, HAP_STAT_QUES_POW_CHANA_ONE_COND_CLR);
  hrScpiHandle->reporter.report(&hrScpiHandle->reporter, HAP_STAT_QUES_POW_CHANB_ONE_COND_CLR);
  // With nothing else set the clearing empties channel B's event register, and so its summary.
  hrScpiHandle->clearStatus(hrScpiHandle);
  // The same set and clear as above, now without the companion condition: the event register reads
  // 0 where it read 0x4 before.
  status_report_channel(220, 1);
  status_report_channel(221, 1);
  EXPECT_EQ(readEvent(REG_STAT_QUES_POW_CHANB), 0);
  EXPECT_EQ(read(stat_ques_pow_summ_cond_q) & 0x4, 0);
}

TEST_F(StatusTest, WindowLimitPassingAgainEmptiesItsRegister) {
  for (int w = 0; w < 4; ++w) {
    const HrScpi_RegElement* regs[4] = {&REG_STAT_QUES_POW_UPPER, &REG_STAT_QUES_POW_LOWER,
                                        &REG_STAT_QUES_POW_UPPER_BOTTOM, &REG_STAT_QUES_POW_LOWER_BOTTOM};
    // Indexed by window, like regs: window 2 is the upper bottom register and bit 0x80 of the
    // power summary.
    const uint16_t summary[4] = {0x8, 0x10, 0x80, 0x100};
    status_report_window(224, w);
    EXPECT_EQ(read(stat_ques_pow_summ_cond_q) & summary[w], summary[w]) << w;
    readEvent(*regs[w]);
    // The clearing latches an event (NTR 0x7FFF), which the emptying then reads away.
    status_report_window(225, w);
    EXPECT_EQ(readEvent(*regs[w]), 0) << w;
    EXPECT_EQ(read(stat_ques_pow_summ_cond_q) & summary[w], 0) << w;
  }
}

TEST_F(StatusTest, SettingsConflictOfAChannelQueuesItsText) {
  status_report_channel(232, 1);
  char text[256] = {};
  int16_t number = 0;
  // The size passed keeps the last byte of the zeroed array out of reach, so the text stays
  // terminated even when the message fills the rest.
  hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
  EXPECT_EQ(number, -221);
  EXPECT_NE(std::string(text).find("ChB capture buffer size too large"), std::string::npos) << text;
}

// A code must belong to the function it is sent to and its target must exist: 214 is an instrument
// code sent to a channel, 200 with target 2 names a third channel, and 224 with target 4 a fifth
// window.
TEST_F(StatusTest, CodesOutsideTheTablesAreInternalErrors) {
  struct Case {
    Kind kind;
    int code;
    int target;
  } cases[] = {{CHANNEL, 214, 0}, {CHANNEL, 225, 1}, {CHANNEL, 200, 2}, {WINDOW, 220, 0},
               {WINDOW, 224, 4}, {INSTRUMENT, 200, 0}};
  for (const Case& k : cases) {
    // A rejected code suspends the task that reported it, so each case gets a task of its own;
    // called directly, it would stop the test itself.
    const int tid = taskSpawnFn("tBad", 130, 0, 20000, [k] { send(k.kind, k.code, k.target); });
    ASSERT_NE(tid, ERROR);
    // Running into this timeout of a fifth of a second is the expected result; the check for
    // suspension then tells a stopped task from a slow one.
    EXPECT_NE(taskWaitEnd(tid, sysClkRateGet() / 5), OK) << k.code;
    EXPECT_TRUE(taskIsSuspended(tid)) << k.code;
    taskDelete(tid);
  }
}

// Six registers stand for the eleven. The top ones (operation, questionable, device) come out with
// enable 0 and the summaries with 0x7FFF. PTR 0x7FFF with NTR 0 means that a condition latches an
// event when it becomes true, not when it goes away.
TEST_F(StatusTest, PresetWritesTheElevenRegistersAndLeavesTheOthers) {
  struct Reg {
    Query enab, ptr, ntr;
    uint16_t enable;
  } regs[] = {
      {stat_oper_enab_q, stat_oper_ptr_q, stat_oper_ntr_q, 0},
      {stat_oper_meas_summ_enab_q, stat_oper_meas_summ_ptr_q, stat_oper_meas_summ_ntr_q, 0x7FFF},
      {stat_oper_ulf_summ_enab_q, stat_oper_ulf_summ_ptr_q, stat_oper_ulf_summ_ntr_q, 0x7FFF},
      {stat_ques_enab_q, stat_ques_ptr_q, stat_ques_ntr_q, 0},
      {stat_dev_enab_q, stat_dev_ptr_q, stat_dev_ntr_q, 0},
      {stat_ques_pow_summ_enab_q, stat_ques_pow_summ_ptr_q, stat_ques_pow_summ_ntr_q, 0x7FFF},
  };
  // These writes put an enable, a PTR and an NTR off their preset values, so the checks below fail
  // if the preset skips one of them.
  stat_oper_enab_c(hrScpiHandle, 5);
  stat_oper_meas_summ_ptr_c(hrScpiHandle, 3);
  stat_dev_ntr_c(hrScpiHandle, 0x100);
  stat_ques_pow_cha_enab_c(hrScpiHandle, 0x11);
  EXPECT_EQ(stat_pres_c(hrScpiHandle), hap_OK);
  for (const Reg& r : regs) {
    EXPECT_EQ(read(r.enab), r.enable);
    EXPECT_EQ(read(r.ptr), 0x7FFF);
    EXPECT_EQ(read(r.ntr), 0);
  }
  EXPECT_EQ(read(stat_ques_pow_cha_enab_q), 0x11);   // the channel register is left alone
  EXPECT_EQ(stat_deb_enball_c(hrScpiHandle), hap_OK);
  EXPECT_EQ(read(stat_oper_enab_q), 0x7FFF);
  EXPECT_EQ(read(stat_dev_enab_q), 0x7FFF);
  EXPECT_EQ(read(stat_ques_pow_cha_enab_q), 0x11);
}

// 0xFFFF alone would not tell masking from clamping; 0x8001 does, since it must come back as 1 and
// not as 0x7FFF.
TEST_F(StatusTest, WrittenValuesLoseBitFifteen) {
  using Command = HapCode (*)(HrScpiHandle*, uint16_t);
  struct Case {
    Command set;
    Query get;
  } cases[] = {{stat_ques_enab_c, stat_ques_enab_q},
               {stat_oper_cal_summ_ptr_c, stat_oper_cal_summ_ptr_q},
               {stat_ques_pow_cha_ntr_c, stat_ques_pow_cha_ntr_q}};
  for (const Case& k : cases) {
    EXPECT_EQ(k.set(hrScpiHandle, 0xFFFF), hap_OK);
    EXPECT_EQ(read(k.get), 0x7FFF);
    EXPECT_EQ(k.set(hrScpiHandle, 0x8001), hap_OK);
    EXPECT_EQ(read(k.get), 0x0001);
  }
  EXPECT_EQ(stat_deb_hap_c(HAP_SETTINGS_CONFLICT), HAP_SETTINGS_CONFLICT);
}

}  // namespace
