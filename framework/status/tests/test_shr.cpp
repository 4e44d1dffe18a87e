// The SCPI happening reporter: register tree and summaries, register operations, error/event
// queue, explanation ring, code-to-error mapping and registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/mcat.h"
#include "framework/memmgr.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "framework/status/tests/fake_stream.h"

namespace {

// The tests below share this fixture: a memory manager, one handle opened on the instrument's own
// table, and a fake stream that stands in for the status byte driver. The helpers wrap the
// handle's C-style calls, which take the handle or reporter as first argument and return results
// through pointers.
class Shr : public ::testing::Test {
 protected:
  // The order matters: shr_open needs the memory manager, and the stream can be registered only on
  // an open handle. The tree test also calls this by hand to get a fresh handle for each case.
  void SetUp() override {
    mm = os_memMgrOpen();
    ASSERT_NE(mm, nullptr);
    h = shr_open(mm, inst_shr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->registerHandle(h, "stream", &stream.head), hap_OK);
  }
  // Closes in reverse order of opening, since the handle was opened on mm. The null checks cover a
  // SetUp that stopped at one of its asserts before both were open.
  void TearDown() override {
    if (h) h->reporter.head.close(h);
    if (mm) mm->close(mm);
  }
  uint8_t report(HapCode c) { return h->reporter.report(&h->reporter, c); }
  // The arguments go on to a printf-style variadic function, so a std::string has to be passed as
  // c_str() with a "%s" format.
  template <class... A>
  uint8_t reportText(HapCode c, const char* f, A... a) {
    return h->reporter.reportText(&h->reporter, c, f, a...);
  }
  // Registers are 16 bits wide but come back signed, so 0xFFFF is returned as -1. Callers that
  // expect bit 15 must cast one side. The preset is also -1, so it is the check of the return
  // code, not the value, that tells a failed read from a full register.
  int16_t get(HrScpi_GetRegOp op, const HrScpi_RegElement& e) {
    int16_t v = -1;
    EXPECT_EQ(op(h, &e, &v), hap_OK);
    return v;
  }
  struct Read {
    int16_t number;
    std::string text;
    int16_t code;
  };
  // The buffer is exactly m bytes, terminator included, and is prefilled with 'X' so that text
  // which was not written shows up in the comparison. With m = 0 one byte is still allocated to
  // give a valid pointer, but text stays empty. The two 99 presets show whether number and code
  // were written, as an empty queue yields 0 for both.
  Read readError(int m = 140) {
    Read r{99, "", 99};
    std::vector<char> buf(m > 0 ? m : 1, 'X');
    EXPECT_EQ(h->readErrorWithHappening(h, m, &r.number, buf.data(), &r.code), hap_OK);
    if (m > 0) r.text = buf.data();
    return r;
  }
  // The -1 preset cannot be mistaken for an empty queue.
  int16_t count() {
    int16_t n = -1;
    EXPECT_EQ(h->errorCount(h, &n), hap_OK);
    return n;
  }

  MemMgr* mm = nullptr;
  HrScpiHandle* h = nullptr;
  // The handle keeps a pointer to stream.head. As a fixture member the stream is destroyed after
  // TearDown has closed the handle, so the pointer stays valid for as long as it is registered.
  FakeStream stream;
};

// ---- register tree: (condition changes, filters, enables) -> status byte ----

struct Setting {
  // Selects which of the handle's three setters applies the value: enable mask, positive
  // transition filter or negative transition filter.
  enum What { Enable, Ptr, Ntr } what;
  const HrScpi_RegElement* element;
  uint16_t value;
};
struct TreeCase {
  const char* name;
  // Applied in list order before the first code is reported, so the filters are in place when the
  // conditions change.
  std::vector<Setting> settings;
  std::vector<HapCode> codes;
  // Expected status byte after all codes: 0x80 is the OPER summary, 0x20 the standard event
  // summary, 0x08 QUES, 0x04 the error queue and 0x02 DEV.
  uint8_t stb;
};

TEST_F(Shr, RegisterTreeSummarisesIntoStatusByte) {
  using S = Setting;
  // Trace of the first case: the code sets condition bit 1 of REG_STAT_OPER_MEAS_SUMM, whose
  // summary feeds bit 4 (0x10) of REG_STAT_OPER. The rise latches an event there, the enable 0x10
  // lets it through, and the status byte becomes 0x80. A zero enable at either level stops it. An
  // enabled execution error gives 0x24, which is 0x20 from the standard event register plus 0x04
  // from the queue.
  const TreeCase cases[] = {
      {"meas bit enabled in OPER", {{S::Enable, &REG_STAT_OPER, 0x10}},
       {HAP_STAT_OPER_MEAS_SUMM_ONE_COND_SET}, 0x80},
      {"meas bit, OPER enable 0", {}, {HAP_STAT_OPER_MEAS_SUMM_ONE_COND_SET}, 0x00},
      {"OPER enables another bit", {{S::Enable, &REG_STAT_OPER, 0x20}},
       {HAP_STAT_OPER_MEAS_SUMM_ONE_COND_SET}, 0x00},
      {"meas sub-register enable cleared",
       {{S::Enable, &REG_STAT_OPER, 0x10}, {S::Enable, &REG_STAT_OPER_MEAS_SUMM, 0}},
       {HAP_STAT_OPER_MEAS_SUMM_TWO_COND_SET}, 0x00},
      {"device bit 1", {{S::Enable, &REG_STAT_DEV, 0x0002}}, {HAP_STAT_DEV_ONE_COND_SET}, 0x02},
      {"device bit 14", {{S::Enable, &REG_STAT_DEV, 0x4000}}, {HAP_STAT_DEV_FOURTEEN_EVENT}, 0x02},
      {"device enable on another bit", {{S::Enable, &REG_STAT_DEV, 0x0004}},
       {HAP_STAT_DEV_ONE_COND_SET}, 0x00},
      {"PTR 0 latches no rising event",
       {{S::Enable, &REG_STAT_DEV, 0x0002}, {S::Ptr, &REG_STAT_DEV, 0}},
       {HAP_STAT_DEV_ONE_COND_SET}, 0x00},
      {"NTR latches a falling event",
       {{S::Enable, &REG_STAT_DEV, 0x0002}, {S::Ptr, &REG_STAT_DEV, 0}, {S::Ntr, &REG_STAT_DEV, 2}},
       {HAP_STAT_DEV_ONE_COND_SET, HAP_STAT_DEV_ONE_COND_CLR}, 0x02},
      {"event kind ignores PTR",
       {{S::Enable, &REG_STAT_DEV, 0x0002}, {S::Ptr, &REG_STAT_DEV, 0}},
       {HAP_STAT_DEV_ONE_EVENT}, 0x02},
      {"questionable bit 9", {{S::Enable, &REG_STAT_QUES, 0x0200}}, {HAP_STAT_QUES_NINE_COND_SET},
       0x08},
      {"upper limit through power summary", {{S::Enable, &REG_STAT_QUES, 0x0008}},
       {HAP_STAT_QUES_POW_UPPER_ONE_COND_SET}, 0x08},
      {"channel A through power summary", {{S::Enable, &REG_STAT_QUES, 0x0008}},
       {HAP_STAT_QUES_POW_CHANA_THREE_COND_SET}, 0x08},
      {"channel A event kind", {{S::Enable, &REG_STAT_QUES, 0x0008}},
       {HAP_STAT_QUES_POW_CHANA_ONE_COND_SET, HAP_STAT_QUES_POW_CHANA_ONE_EVENT}, 0x08},
      {"calibration summary under QUES bit 8", {{S::Enable, &REG_STAT_QUES, 0x0100}},
       {HAP_STAT_QUES_CAL_SUMM_TWO_COND_SET}, 0x08},
      {"calibration summary under OPER bit 0", {{S::Enable, &REG_STAT_OPER, 0x0001}},
       {HAP_STAT_OPER_CAL_SUMM_ONE_COND_SET}, 0x80},
      {"lower limit fail under OPER bit 11", {{S::Enable, &REG_STAT_OPER, 0x0800}},
       {HAP_STAT_OPER_LLF_SUMM_SIX_COND_SET}, 0x80},
      {"upper limit fail under OPER bit 12", {{S::Enable, &REG_STAT_OPER, 0x1000}},
       {HAP_STAT_OPER_ULF_SUMM_THREE_EVENT}, 0x80},
      {"sense summary under OPER bit 10", {{S::Enable, &REG_STAT_OPER, 0x0400}},
       {HAP_STAT_OPER_SENS_SUMM_TWO_COND_SET}, 0x80},
      {"trigger summary under OPER bit 5", {{S::Enable, &REG_STAT_OPER, 0x0020}},
       {HAP_STAT_OPER_TRIG_SUMM_ONE_COND_SET}, 0x80},
      {"dummy register: PTR 0 by default", {{S::Enable, &REG_STAT_QUES, 0x0008}, {S::Enable, &REG_DUMMY, 2}},
       {HAP_DUMMY_HAPPENING}, 0x00},
      {"dummy register feeds lower-bottom bit 13",
       {{S::Enable, &REG_STAT_QUES, 0x0008}, {S::Enable, &REG_DUMMY, 2}, {S::Ptr, &REG_DUMMY, 2}},
       {HAP_DUMMY_HAPPENING}, 0x08},
      {"operation complete", {{S::Enable, &REG_stdEventStatus, 0x01}}, {HAP_OPERATION_COMPLETE},
       0x20},
      {"power on, not enabled", {{S::Enable, &REG_stdEventStatus, 0x01}}, {HAP_POWER_ON}, 0x00},
      {"power on", {{S::Enable, &REG_stdEventStatus, 0x80}}, {HAP_POWER_ON}, 0x20},
      {"error sets queue bit", {}, {HAP_SETTINGS_CONFLICT}, 0x04},
      {"execution error enabled", {{S::Enable, &REG_stdEventStatus, 0x10}},
       {HAP_SETTINGS_CONFLICT}, 0x24},
      {"queue bit by its own codes", {}, {HAP_ERROR_QUEUE_NOT_EMPTY_SET}, 0x04},
      {"queue bit cleared by its code", {},
       {HAP_ERROR_QUEUE_NOT_EMPTY_SET, HAP_ERROR_QUEUE_NOT_EMPTY_CLR}, 0x00},
      {"condition set then cleared keeps the latched event", {{S::Enable, &REG_STAT_DEV, 2}},
       {HAP_STAT_DEV_ONE_COND_SET, HAP_STAT_DEV_ONE_COND_CLR}, 0x02},
      {"codes without a status row", {{S::Enable, &REG_STAT_DEV, 0x7FFF}},
       {hap_OK, hap_EOF, errLoggingOpFailed, HAP_settingsConflict - 10000}, 0x00},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's own handle is closed first, because SetUp overwrites mm and h. The handle of
    // the last case is closed by the framework's TearDown.
    TearDown();
    // The stream outlives the handle, so bits raised by the previous case would otherwise carry
    // over into this one.
    stream.statusByte = 0;
    SetUp();
    for (const Setting& s : c.settings) {
      // The three setters have the same signature, so one pointer can hold whichever the setting
      // selects.
      auto op = s.what == Setting::Enable ? h->setEnable
                : s.what == Setting::Ptr  ? h->setPositiveTransition
                                          : h->setNegativeTransition;
      ASSERT_EQ(op(h, s.element, s.value), hap_OK);
    }
    // A code that has no row in the table is still accepted with 0; it just changes nothing.
    for (HapCode code : c.codes) EXPECT_EQ(report(code), 0);
    EXPECT_EQ(stream.stb(), c.stb);
  }
}

// Follows one condition bit through two register levels. Bit 1 of the sub-register (0x0002)
// becomes bit 4 of REG_STAT_OPER (0x0010), which becomes bit 7 of the status byte (0x80).
TEST_F(Shr, MeasuringBitWalksUpToOperationRegister) {
  ASSERT_EQ(h->setEnable(h, &REG_STAT_OPER, 0x10), hap_OK);
  report(HAP_STAT_OPER_MEAS_SUMM_ONE_COND_SET);
  EXPECT_EQ(get(h->getCondition, REG_STAT_OPER_MEAS_SUMM), 0x0002);
  EXPECT_EQ(get(h->getCondition, REG_STAT_OPER), 0x0010);
  EXPECT_EQ(stream.stb(), 0x80);
  // Reading the event register clears it and the summary, though the condition stays.
  EXPECT_EQ(get(h->readEvent, REG_STAT_OPER), 0x0010);
  // The second read gives 0 because the first one consumed the latched event, and the condition,
  // still set, makes no new edge.
  EXPECT_EQ(get(h->readEvent, REG_STAT_OPER), 0);
  EXPECT_EQ(get(h->getCondition, REG_STAT_OPER), 0x0010);
  EXPECT_EQ(stream.stb(), 0x00);
}

// setEnable recomputes the summary at once and in both directions: the event latched under enable
// 0 raises 0x80 when 0x10 is enabled and drops it when the enable returns to 0. Masking does not
// consume the event, so the final read still finds 0x10.
TEST_F(Shr, LaterEnableRaisesSummaryOfLatchedEvent) {
  report(HAP_STAT_OPER_MEAS_SUMM_ONE_COND_SET);
  EXPECT_EQ(stream.stb(), 0x00);
  int16_t ev = 0;
  ASSERT_EQ(h->setEnable(h, &REG_STAT_OPER, 0x10), hap_OK);
  EXPECT_EQ(stream.stb(), 0x80);
  ASSERT_EQ(h->setEnable(h, &REG_STAT_OPER, 0), hap_OK);
  EXPECT_EQ(stream.stb(), 0x00);
  EXPECT_EQ(h->readEvent(h, &REG_STAT_OPER, &ev), hap_OK);
  EXPECT_EQ(ev, 0x10);
}

// An event needs an edge. The first report moves bit 2 (0x0004) from 0 to 1 and latches; the
// second finds it already 1, so after the read the event register stays 0.
TEST_F(Shr, ConditionSetTwiceLatchesOnce) {
  report(HAP_STAT_DEV_TWO_COND_SET);
  EXPECT_EQ(get(h->readEvent, REG_STAT_DEV), 0x0004);
  report(HAP_STAT_DEV_TWO_COND_SET);
  EXPECT_EQ(get(h->readEvent, REG_STAT_DEV), 0);
  EXPECT_EQ(get(h->getCondition, REG_STAT_DEV), 0x0004);
}

// Both channels latch the rise of bit 1, but only channel B latches its fall, as its negative
// filter starts at 0xFFFF. The reads between the two phases empty the event registers, so the
// later values come from the falling edges alone.
TEST_F(Shr, ChannelRegistersDifferInFallingEdges) {
  report(HAP_STAT_QUES_POW_CHANA_ONE_COND_SET);
  report(HAP_STAT_QUES_POW_CHANB_ONE_COND_SET);
  EXPECT_EQ(get(h->readEvent, REG_STAT_QUES_POW_CHANA), 0x0002);
  EXPECT_EQ(get(h->readEvent, REG_STAT_QUES_POW_CHANB), 0x0002);
  report(HAP_STAT_QUES_POW_CHANA_ONE_COND_CLR);
  report(HAP_STAT_QUES_POW_CHANB_ONE_COND_CLR);
  EXPECT_EQ(get(h->readEvent, REG_STAT_QUES_POW_CHANA), 0);
  EXPECT_EQ(get(h->readEvent, REG_STAT_QUES_POW_CHANB), 0x0002);
  // The cast turns 0xFFFF into the -1 that get returns for it.
  EXPECT_EQ(get(h->getNegativeTransition, REG_STAT_QUES_POW_CHANB), static_cast<int16_t>(0xFFFF));
  EXPECT_EQ(get(h->getPositiveTransition, REG_STAT_QUES_POW_CHANA), 0x7FFF);
}

TEST_F(Shr, RegistersStartFromTheirDefaults) {
  struct Row {
    const HrScpi_RegElement* e;
    uint16_t enable, ptr, ntr;
  };
  // Defaults that differ by role: REG_STAT_DEV and REG_stdEventStatus start with enable 0 and stay
  // silent until a client enables them, while the POW and ULF registers here start with 0x7FFF and
  // pass their events up at once. REG_DUMMY has all three masks at 0, so it needs both a filter
  // and an enable before it can report.
  const Row rows[] = {
      {&REG_STAT_DEV, 0, 0x7FFF, 0},           {&REG_STAT_QUES_POW_SUMM, 0x7FFF, 0x7FFF, 0},
      {&REG_STAT_QUES_POW_CHANB, 0x7FFF, 0xFFFF, 0xFFFF},
      {&REG_STAT_QUES_POW_LOWER, 0x7FFF, 0x7FFF, 0x7FFF}, {&REG_DUMMY, 0, 0, 0},
      {&REG_stdEventStatus, 0, 0x7FFF, 0},     {&REG_STAT_OPER_ULF_SUMM, 0x7FFF, 0x7FFF, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.e->index);
    // The cast makes channel B's 0xFFFF compare as 65535 instead of -1.
    EXPECT_EQ(static_cast<uint16_t>(get(h->getEnable, *r.e)), r.enable);
    EXPECT_EQ(static_cast<uint16_t>(get(h->getPositiveTransition, *r.e)), r.ptr);
    EXPECT_EQ(static_cast<uint16_t>(get(h->getNegativeTransition, *r.e)), r.ntr);
    EXPECT_EQ(get(h->getCondition, *r.e), 0);
  }
}

TEST_F(Shr, StatusByteGoesThroughDriver) {
  ASSERT_EQ(h->setEnable(h, &REG_STATUS_BYTE, 0xFF), hap_OK);
  // Bit 6 of the status byte is the master summary and cannot enable itself, so it is masked out
  // of the requested value: 0xFF & ~0x40 = 0xBF.
  EXPECT_EQ(stream.lastEnableArg, 0xBF);
  EXPECT_EQ(get(h->getEnable, REG_STATUS_BYTE), 0xBF);
  report(HAP_SETTINGS_CONFLICT);
  // The queued error raises 0x04. That bit is enabled in 0xBF, so the master summary 0x40 is set
  // too and the result is 0x44.
  EXPECT_EQ(get(h->readEvent, REG_STATUS_BYTE), 0x04 | 0x40);
  EXPECT_EQ(get(h->readEvent, REG_STATUS_BYTE), 0x04 | 0x40);   // reading clears nothing
  // The status byte has no condition register of its own; the call succeeds and gives 0.
  EXPECT_EQ(get(h->getCondition, REG_STATUS_BYTE), 0);
}

TEST_F(Shr, WithoutDriverStatusByteIsSkipped) {
  // Registering a null pointer under a known name takes the driver away again. After that,
  // operations on the status byte return hap_OK without effect, reads give 0, and the error is
  // still reported normally.
  ASSERT_EQ(h->registerHandle(h, "stream", nullptr), hap_OK);
  EXPECT_EQ(h->setEnable(h, &REG_STATUS_BYTE, 0xFF), hap_OK);
  EXPECT_EQ(report(HAP_SETTINGS_CONFLICT), 0);
  EXPECT_EQ(get(h->getEnable, REG_STATUS_BYTE), 0);
  EXPECT_EQ(get(h->readEvent, REG_STATUS_BYTE), 0);
  EXPECT_EQ(h->clearStatus(h), hap_OK);
  EXPECT_EQ(stream.lastEnableArg, 0);
  // No call reached the fake driver after it was detached, nor had any set call been made during
  // SetUp.
  EXPECT_EQ(stream.setCalls, 0);
}

// An element is recognised by its address, not by its index or contents. A copy of REG_STAT_OPER
// with the right index is refused just like one with index 20 or a null pointer, so callers must
// pass the REG_ objects themselves.
TEST_F(Shr, ForeignElementIsRefused) {
  HrScpi_RegElement copy = REG_STAT_OPER;   // same index, not the table's element
  HrScpi_RegElement outOfRange = REG_STAT_OPER;
  outOfRange.index = 20;
  int16_t v = 7;
  // The cast gives the list one element type; a bare nullptr would keep the type from being
  // deduced.
  for (const HrScpi_RegElement* e : {&copy, &outOfRange, static_cast<HrScpi_RegElement*>(nullptr)}) {
    EXPECT_EQ(h->setEnable(h, e, 0x10), hap_fail);
    EXPECT_EQ(h->getEnable(h, e, &v), hap_fail);
    EXPECT_EQ(h->readEvent(h, e, &v), hap_fail);
    EXPECT_EQ(h->getCondition(h, e, &v), hap_fail);
    EXPECT_EQ(h->setPositiveTransition(h, e, 0), hap_fail);
    EXPECT_EQ(h->setNegativeTransition(h, e, 0), hap_fail);
  }
  // The refused calls carried 0x10 and 0, so the unchanged defaults 0 and 0x7FFF show that none of
  // them reached the real register.
  EXPECT_EQ(get(h->getEnable, REG_STAT_OPER), 0);
  EXPECT_EQ(get(h->getPositiveTransition, REG_STAT_OPER), 0x7FFF);
}

TEST_F(Shr, TransitionSettersDoNotReevaluate) {
  report(HAP_STAT_DEV_ONE_COND_SET);
  get(h->readEvent, REG_STAT_DEV);
  // Bit 1 is already set here and its rising event has been read. Changing the filter makes no
  // edge, so nothing latches until the condition falls from 1 to 0; then the new negative filter
  // 0x0002 lets the event in.
  ASSERT_EQ(h->setNegativeTransition(h, &REG_STAT_DEV, 0x0002), hap_OK);
  EXPECT_EQ(get(h->readEvent, REG_STAT_DEV), 0);
  report(HAP_STAT_DEV_ONE_COND_CLR);
  EXPECT_EQ(get(h->readEvent, REG_STAT_DEV), 0x0002);
}

// A condition-set code gives the present state of its bit and a condition-clear code the inverse.
// Event codes, errors and codes without a row have no condition to follow and give 0, still with
// hap_OK.
TEST_F(Shr, HappeningStateFollowsCondition) {
  struct Row {
    HapCode code;
    int16_t before, after;   // before and after DEV bit 1 is set
  };
  const Row rows[] = {
      {HAP_STAT_DEV_ONE_COND_SET, 0, 1}, {HAP_STAT_DEV_ONE_COND_CLR, 1, 0},
      {HAP_STAT_DEV_ONE_EVENT, 0, 0},    {HAP_STAT_DEV_TWO_COND_SET, 0, 0},
      {HAP_SETTINGS_CONFLICT, 0, 0},     {hap_EOF, 0, 0},
  };
  // Phase 0 checks the fresh handle, phase 1 the same rows after bit 1 has been set. The query has
  // no side effect, so the rows can run in any order.
  for (int phase = 0; phase < 2; ++phase) {
    if (phase == 1) report(HAP_STAT_DEV_ONE_COND_SET);
    for (const Row& r : rows) {
      int16_t v = 9;
      EXPECT_EQ(h->happeningState(h, r.code, &v), hap_OK);
      EXPECT_EQ(v, phase ? r.after : r.before) << r.code;
    }
  }
}

TEST_F(Shr, ClearStatusKeepsConditionsEnablesAndFilters) {
  ASSERT_EQ(h->setEnable(h, &REG_STAT_OPER, 0x10), hap_OK);
  // 0x0006 differs from the default 0x7FFF, so the check below can tell a filter that was kept
  // from one that was reset.
  ASSERT_EQ(h->setPositiveTransition(h, &REG_STAT_DEV, 0x0006), hap_OK);
  report(HAP_STAT_OPER_MEAS_SUMM_ONE_COND_SET);
  report(HAP_STAT_DEV_ONE_EVENT);
  report(HAP_SETTINGS_CONFLICT);
  // 0x80 from OPER plus 0x04 from the queue. The device event and the execution error are latched
  // as well, but their registers still have enable 0 and add nothing.
  ASSERT_EQ(stream.stb(), 0x84);
  ASSERT_EQ(h->clearStatus(h), hap_OK);
  EXPECT_EQ(stream.stb(), 0x00);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(get(h->getCondition, REG_STAT_OPER_MEAS_SUMM), 0x0002);
  EXPECT_EQ(get(h->getEnable, REG_STAT_OPER), 0x10);
  EXPECT_EQ(get(h->getPositiveTransition, REG_STAT_DEV), 0x0006);
  EXPECT_EQ(get(h->readEvent, REG_STAT_DEV), 0);
  EXPECT_EQ(get(h->readEvent, REG_stdEventStatus), 0);
  // The summary stays clear until the condition changes again.
  report(HAP_STAT_OPER_MEAS_SUMM_ONE_COND_SET);
  // Bit 1 of the sub-register survived the clear, so setting it again is no edge.
  EXPECT_EQ(stream.stb(), 0x00);
  // Bit 2 was still 0, so its rise is a new event, and the path up to 0x80 works again because
  // enables and filters were kept.
  report(HAP_STAT_OPER_MEAS_SUMM_TWO_COND_SET);
  EXPECT_EQ(stream.stb(), 0x80);
}

// ---- error/event queue ----

TEST_F(Shr, OverflowKeepsOldest29AndQueueOverflow) {
  // Error i carries its own number as explanation, which lets the read-out loop prove both the
  // order and that the oldest entries survive.
  for (int i = 0; i < 29; ++i) reportText(HAP_SETTINGS_CONFLICT, "%d", i);
  EXPECT_EQ(count(), 29);
  reportText(hap_syntax, "thirtieth");
  EXPECT_EQ(count(), 30);
  get(h->readEvent, REG_stdEventStatus);
  reportText(hap_interrupted, "lost");   // not stored, but its event bit is latched
  EXPECT_EQ(count(), 30);
  // The register was emptied just before the last report, so 0x04 (query error) can come only from
  // the error that was not stored.
  EXPECT_EQ(get(h->readEvent, REG_stdEventStatus), 0x04);
  EXPECT_EQ(stream.stb() & 0x04, 0x04);
  for (int i = 0; i < 29; ++i) {
    Read r = readError();
    EXPECT_EQ(r.number, -221);
    EXPECT_EQ(r.text, "Settings conflict;" + std::to_string(i));
    EXPECT_EQ(r.code, HAP_SETTINGS_CONFLICT);
  }
  Read last = readError();
  // The thirtieth slot keeps its place but becomes the overflow marker: number and text are those
  // of -350 and its explanation is dropped, while the happening code is still that of the error
  // which arrived.
  EXPECT_EQ(last.number, -350);
  EXPECT_EQ(last.text, "Queue overflow");
  EXPECT_EQ(last.code, hap_syntax);
  EXPECT_EQ(readError().number, 0);
  // Room again after reading.
  reportText(HAP_SETTINGS_CONFLICT, "again");
  EXPECT_EQ(readError().text, "Settings conflict;again");
}

TEST_F(Shr, ErrorNumbersAndTextsByClass) {
  struct Row {
    HapCode code;
    int16_t number;
    const char* text;
    uint16_t esrBit;
  };
  // The hundreds of the number decide the standard event bit: -1xx gives 0x20, -2xx 0x10, -3xx
  // 0x08 and -4xx 0x04. Several codes may share one number, such as hap_fail and hap_noCharTable
  // at -310, so the exact cause is found only in the returned code.
  const Row rows[] = {
      {hap_cmdGenError, -100, "Command error", 0x20},
      {hap_badNonDType, -101, "Invalid character", 0x20},
      {hap_treePathInvalid, -113, "Undefined header", 0x20},
      {HAP_HEADER_SUFFIX_OUT_OF_RANGE, -114, "Header suffix out of range", 0x20},
      {hap_badDecimal, -121, "Invalid character in number", 0x20},
      {hap_exprCharInvalid, -171, "Invalid expression", 0x20},
      {hap_invalidWithinMacro, -183, "Invalid inside macro definition", 0x20},
      {hap_execGenError, -200, "Execution error", 0x10},
      {HAP_SETTINGS_CONFLICT, -221, "Settings conflict", 0x10},
      {HAP_settingsConflict, -221, "Settings conflict", 0x10},
      {hap_argOutOfRange, -222, "Data out of range", 0x10},
      {hap_enumNotFound, -224, "Illegal parameter value", 0x10},
      {HAP_HARDWARE_MISSING, -241, "Hardware missing", 0x10},
      {hap_macroNotFound, -278, "Macro header not found", 0x10},
      {hap_fail, -310, "System error", 0x08},
      {hap_noCharTable, -310, "System error", 0x08},
      {hap_savRclMemoryLost, -314, "Save/recall memory lost", 0x08},
      {hap_FPOutOfMemory, -321, "Out of memory", 0x08},
      {HAP_SELF_TEST_FAIL, -330, "Self-test failed", 0x08},
      {hap_queryGenError, -400, "Query error", 0x04},
      {hap_interrupted, -410, "Query INTERRUPTED", 0x04},
      {hap_responseNotAllowed, -440, "Query UNTERMINATED after indefinite response", 0x04},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(h->errorNumber(h, r.code), r.number);
    ASSERT_NE(h->errorText(h, r.code), nullptr);
    EXPECT_STREQ(h->errorText(h, r.code), r.text);
    // Both conditions count: HAP_HEADER_SUFFIX_OUT_OF_RANGE has number -114, which is in the
    // range, but a positive code, and is not a command error.
    EXPECT_EQ(h->isCommandError(h, r.code), r.number >= -199 && r.number <= -100 && r.code < 0);
    EXPECT_EQ(report(r.code), 0);
    // Reading clears the register and readError empties the queue, so the next row starts from
    // zero.
    EXPECT_EQ(get(h->readEvent, REG_stdEventStatus), r.esrBit);
    Read e = readError();
    EXPECT_EQ(e.number, r.number);
    EXPECT_EQ(e.text, r.text);
    EXPECT_EQ(e.code, r.code);
  }
}

TEST_F(Shr, CodesWithoutErrorRowQueueNothing) {
  // Success, control happenings, logging failures and a pure status event. HAP_STAT_DEV_ONE_EVENT
  // does latch a bit in REG_STAT_DEV, but neither the queue nor the standard event register sees
  // it.
  const HapCode codes[] = {hap_OK, hap_EOF, hap_DCAS, hap_hapReported, hap_keyIgnored,
                           hap_FPInvalidHandle, errLoggingOpFailed, errLoggingBadFd,
                           HAP_STAT_DEV_ONE_EVENT, hap_validReturnedFalse};
  for (HapCode c : codes) {
    EXPECT_EQ(report(c), 0);
    EXPECT_EQ(h->errorNumber(h, c), 0) << c;
  }
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(get(h->readEvent, REG_stdEventStatus), 0);
  // hap_OK and hap_EOF both have number 0, yet only hap_OK has a text. Callers of errorText must
  // expect a null pointer for a code without an error row.
  EXPECT_STREQ(h->errorText(h, hap_OK), "No error");
  EXPECT_EQ(h->errorText(h, hap_EOF), nullptr);
  EXPECT_EQ(h->isControlHappening(h, hap_resourceNotLocked), 1);
  EXPECT_EQ(h->isControlHappening(h, hap_languageSwitch), 1);
  EXPECT_EQ(h->isControlHappening(h, hap_FPInvalidEnumValue), 0);
  EXPECT_EQ(h->isControlHappening(h, -106), 0);
  EXPECT_EQ(h->isCommandError(h, HAP_HEADER_SUFFIX_OUT_OF_RANGE), 0);   // positive code
  EXPECT_EQ(h->isCommandError(h, hap_subopOutOfRange), 1);
}

TEST_F(Shr, SettingsConflictWithExplanation) {
  EXPECT_EQ(reportText(HAP_SETTINGS_CONFLICT, "%d", 5), 0);
  Read r = readError();
  EXPECT_EQ(r.number, -221);
  EXPECT_EQ(r.text, "Settings conflict;5");
}

TEST_F(Shr, EmptyQueueAnswersNoErrorWithoutNotification) {
  // The counter is static because a lambda with a capture could not become a plain function
  // pointer. It is reset by hand since it would keep its value if the test ran again in the same
  // process.
  static int calls;
  calls = 0;
  auto notify = [](HrScpiHandle*, int16_t, void*) { ++calls; };
  ASSERT_EQ(h->registerFunction(h, "errorNotify",
                                reinterpret_cast<Nox_Function>(+notify), nullptr), hap_OK);
  Read r = readError();
  EXPECT_EQ(r.number, 0);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "No error");
  // Four bytes hold three characters and the terminator, also for the fixed empty-queue text.
  EXPECT_EQ(readError(4).text, "No ");
  EXPECT_EQ(calls, 0);
  // A zero-size buffer is never written.
  char guard = 'G';
  int16_t n = 5;
  EXPECT_EQ(h->readError(h, 0, &n, &guard), hap_OK);
  EXPECT_EQ(guard, 'G');
  // Both output pointers are optional, whatever size is given.
  EXPECT_EQ(h->readError(h, 140, nullptr, nullptr), hap_OK);
}

// The instrument's errorNotify reports the queue bit back into the reporter while its lock is
// held; the nesting lock lets it.
struct NotifyLog {
  // Numbers in order of arrival; 0 marks the moment the queue became empty.
  std::vector<int16_t> numbers;
};
void reportingNotify(HrScpiHandle* h, int16_t number, void* arg) {
  static_cast<NotifyLog*>(arg)->numbers.push_back(number);
  h->reporter.report(&h->reporter,
                     number ? HAP_ERROR_QUEUE_NOT_EMPTY_SET : HAP_ERROR_QUEUE_NOT_EMPTY_CLR);
}

TEST_F(Shr, ErrorNotifyOnQueueAndOnEmpty) {
  NotifyLog log;
  ASSERT_EQ(h->registerFunction(h, "errorNotify", reinterpret_cast<Nox_Function>(reportingNotify),
                                &log), hap_OK);
  void* arg = nullptr;
  EXPECT_EQ(h->getFunction(h, "errorNotify", &arg), reinterpret_cast<Nox_Function>(reportingNotify));
  EXPECT_EQ(arg, &log);
  report(hap_syntax);
  report(HAP_HARDWARE_MISSING);
  EXPECT_EQ(stream.stb(), 0x04);
  readError();
  // One error is left after the first read, so no call is made and the queue bit stays. The second
  // read empties the queue and triggers the call with 0, which clears the bit.
  EXPECT_EQ(stream.stb(), 0x04);
  readError();
  EXPECT_EQ(stream.stb(), 0x00);
  EXPECT_EQ(log.numbers, (std::vector<int16_t>{-102, -241, 0}));
  // *CLS with errors queued signals the empty queue once.
  report(hap_syntax);
  ASSERT_EQ(h->clearStatus(h), hap_OK);
  EXPECT_EQ(log.numbers, (std::vector<int16_t>{-102, -241, 0, -102, 0}));
  ASSERT_EQ(h->clearStatus(h), hap_OK);
  // The second clear finds the queue already empty and does not signal again.
  EXPECT_EQ(log.numbers.size(), 5u);
}

TEST_F(Shr, FullQueueStillNotifiesWithArrivingNumber) {
  NotifyLog log;
  // Fills all thirty slots before the function is registered, so the log holds only what the
  // thirty-first error causes.
  for (int i = 0; i < 30; ++i) report(hap_syntax);
  ASSERT_EQ(h->registerFunction(h, "errorNotify", reinterpret_cast<Nox_Function>(reportingNotify),
                                &log), hap_OK);
  report(hap_deadlocked);
  // The error is not stored, yet the function gets its own number, -430, not the -350 of the
  // overflow marker.
  EXPECT_EQ(log.numbers, (std::vector<int16_t>{-430}));
  EXPECT_EQ(count(), 30);
}

TEST_F(Shr, ExplanationOf140KeptAndLongerDropsEveryExplanation) {
  // One text of exactly 140 characters, the longest accepted, and one of 141.
  std::string t140(140, 'a'), t141 = std::string(140, 'b') + "c";
  EXPECT_EQ(reportText(HAP_SETTINGS_CONFLICT, "first"), 0);
  EXPECT_EQ(reportText(HAP_SETTINGS_CONFLICT, "%s", t140.c_str()), 0);
  // The return value 1 is for the explanation only: the error itself is queued, as the count of 4
  // shows.
  EXPECT_EQ(reportText(HAP_SETTINGS_CONFLICT, "%s", t141.c_str()), 1);
  EXPECT_EQ(reportText(HAP_SETTINGS_CONFLICT, "last"), 0);
  EXPECT_EQ(count(), 4);
  // Large enough that nothing is cut: 17 characters of message, the ';', 140 of explanation and
  // the terminator make 159.
  const int m = 400;
  // The errors stay; the explanations queued before the long one are gone, the next is kept.
  EXPECT_EQ(readError(m).text, "Settings conflict");
  EXPECT_EQ(readError(m).text, "Settings conflict");
  EXPECT_EQ(readError(m).text, "Settings conflict");
  EXPECT_EQ(readError(m).text, "Settings conflict;last");
  EXPECT_EQ(count(), 0);
}

TEST_F(Shr, LongExplanationAlsoDropsTheNoRoomNote) {
  auto text = [](char c) { return std::string(140, c); };
  for (char c = 'a'; c < 'h'; ++c) reportText(HAP_SETTINGS_CONFLICT, "%s", text(c).c_str());
  // The seven texts before take 141 bytes each, 987 of 1023, so this entry gets the no-room note
  // instead of its text.
  reportText(HAP_SETTINGS_CONFLICT, "%s", text('h').c_str());   // no room left in the ring
  // 141 characters, one too many: this drops the seven stored texts and the note of the eighth
  // entry, so all nine errors read back bare.
  reportText(hap_syntax, "%s", (text('i') + "i").c_str());
  EXPECT_EQ(count(), 9);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(readError(400).text, "Settings conflict");
  EXPECT_EQ(readError(400).text, "Syntax error");
}

TEST_F(Shr, ReadOutRespectsBufferSize) {
  struct Row {
    int m;
    const char* text;
  };
  // "Settings conflict" has 17 characters. With 18 bytes it just fits with its terminator, 19
  // bytes add the ';', and 22 leave room for three characters of the explanation.
  const Row rows[] = {
      {140, "Settings conflict;explained"},
      {22, "Settings conflict;exp"},   // 21 characters and the terminator
      {19, "Settings conflict;"},
      {18, "Settings conflict"},   // message fills the buffer: no ';'
      {5, "Sett"},
      {1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.m);
    reportText(HAP_SETTINGS_CONFLICT, "explained");
    // An entry without explanation follows, so anything left over from the cut text would show in
    // the next read.
    report(hap_syntax);
    EXPECT_EQ(readError(r.m).text, r.text);
    // The explanation was taken out whole: the next entry is intact.
    EXPECT_EQ(readError().text, "Syntax error");
    EXPECT_EQ(count(), 0);
  }
}

TEST_F(Shr, EmptyExplanationCountsAsNone) {
  // Three ways to have no explanation: an empty format, a format that expands to nothing, and a
  // null format. All return the plain message without a trailing ';'.
  reportText(HAP_SETTINGS_CONFLICT, "");
  reportText(HAP_SETTINGS_CONFLICT, "%s", "");
  EXPECT_EQ(readError().text, "Settings conflict");
  EXPECT_EQ(readError().text, "Settings conflict");
  EXPECT_EQ(h->reporter.reportText(&h->reporter, HAP_SETTINGS_CONFLICT, nullptr), 0);
  EXPECT_EQ(readError().text, "Settings conflict");
}

TEST_F(Shr, RingWrapsAndReportsNoRoom) {
  // The ring holds 1023 bytes: seven 140-character texts take 987, an eighth does not fit.
  auto text = [](char c) { return std::string(140, c); };
  for (char c = 'a'; c < 'h'; ++c) reportText(HAP_SETTINGS_CONFLICT, "%s", text(c).c_str());
  reportText(hap_syntax, "%s", text('h').c_str());
  const int m = 400;
  EXPECT_EQ(readError(m).text, "Settings conflict;" + text('a'));
  EXPECT_EQ(readError(m).text, "Settings conflict;" + text('b'));
  // Now 282 bytes are free at the start and 36 at the end: this one wraps.
  reportText(HAP_SETTINGS_CONFLICT, "%s", text('w').c_str());
  // The wrapped text took 36 bytes at the end and 105 at the start, so 177 of the 282 are left and
  // this short one still fits.
  reportText(HAP_SETTINGS_CONFLICT, "short");
  for (char c = 'c'; c < 'h'; ++c) EXPECT_EQ(readError(m).text, "Settings conflict;" + text(c));
  // The error that found no room kept its place in the queue; its explanation became the note, and
  // later entries are not shifted by it.
  EXPECT_EQ(readError(m).text, "Syntax error;(Not enough room for explanatory text)");
  EXPECT_EQ(readError(m).text, "Settings conflict;" + text('w'));
  EXPECT_EQ(readError(m).text, "Settings conflict;short");
  EXPECT_EQ(count(), 0);
  // A cut read-out of the no-room note.
  for (char c = 'a'; c < 'i'; ++c) reportText(HAP_SETTINGS_CONFLICT, "%s", text(c).c_str());
  for (int i = 0; i < 7; ++i) readError(m);
  // 29 characters fit: 18 for the message with its ';' and 11 for "(Not enough".
  EXPECT_EQ(readError(30).text, "Settings conflict;(Not enough");
}

// A queued text is read back inside a quoted response: a newline in it would end the response
// early. Trailing control characters are dropped, the others become spaces.
TEST_F(Shr, ExplanationsAreStoredWithoutControlCharacters) {
  struct Row {
    const char* in;
    const char* out;
  };
  // In the second row the tab becomes one space and "\r\n" two, one per character, while the
  // trailing escape character is dropped. 0x7f counts as a control character too; quotes pass
  // through unchanged.
  const Row rows[] = {
      {"meas complete timed out\n", "Settings conflict;meas complete timed out"},
      {"a\tb\r\nc\x1b", "Settings conflict;a b  c"},
      {"line\r\n\x7f", "Settings conflict;line"},
      {"\n", "Settings conflict"},   // nothing left: no explanation
      {"plain \"quoted\"", "Settings conflict;plain \"quoted\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.out);
    // The text is passed as data through "%s", so cleaning is tested on the expanded result.
    reportText(HAP_SETTINGS_CONFLICT, "%s", r.in);
    report(hap_syntax);
    EXPECT_EQ(readError().text, r.out);
    EXPECT_EQ(readError().text, "Syntax error");
  }
}

TEST_F(Shr, ExplanationIsCleanedOnBothSidesOfTheRingWrap) {
  // As in the wrap test above: 36 bytes free at the end and 282 at the start.
  auto text = [](char c) { return std::string(140, c); };
  for (char c = 'a'; c < 'h'; ++c) reportText(HAP_SETTINGS_CONFLICT, "%s", text(c).c_str());
  readError(400);
  readError(400);
  std::string wrapped(139, 'w');
  // Puts newlines at offsets 0, 10, up to 130. With 36 bytes before the wrap, those at 0 to 30
  // land at the end of the ring and those at 40 to 130 at its start. The leading one becomes a
  // space, as only trailing characters are dropped.
  for (std::size_t i = 0; i < wrapped.size(); i += 10) wrapped[i] = '\n';
  std::string expected = wrapped;
  for (char& c : expected) c = c == '\n' ? ' ' : c;
  // The added newline makes 140 characters, still within the limit; being last, it is removed, not
  // replaced.
  reportText(HAP_SETTINGS_CONFLICT, "%s\n", wrapped.c_str());
  for (char c = 'c'; c < 'h'; ++c) readError(400);
  EXPECT_EQ(readError(400).text, "Settings conflict;" + expected);
  EXPECT_EQ(count(), 0);
}

TEST_F(Shr, ReportMessageWithoutCatalogueActsAsReport) {
  // No "mcat" handle is registered, so the null message and the extra argument have no effect and
  // the table's fixed text is used.
  EXPECT_EQ(h->reporter.reportMessage(&h->reporter, HAP_SETTINGS_CONFLICT, nullptr, 5), 0);
  EXPECT_EQ(readError().text, "Settings conflict");
}

// ---- module and registration ----

TEST_F(Shr, ModuleSlotsAndNames) {
  EXPECT_EQ(h->reporter.head.version(h), 312);
  // Unused slots hold a function that answers hap_systemError, not a null pointer, so calling one
  // by mistake fails cleanly.
  for (auto op : h->reporter.head.reserved) EXPECT_EQ(op(h), hap_systemError);
  for (auto op : h->unused34to39) EXPECT_EQ(op(h), hap_systemError);
  EXPECT_EQ(h->getHandle(h, "stream"), &stream.head);
  EXPECT_EQ(h->getHandle(h, "mcat"), nullptr);
  // Names are matched with case: "Stream" is not "stream". An unknown name is refused on
  // registration and gives a null pointer on lookup.
  EXPECT_EQ(h->registerHandle(h, "Stream", &stream.head), hap_fail);
  EXPECT_EQ(h->getHandle(h, "istate"), nullptr);
  EXPECT_EQ(h->registerFunction(h, "update", nullptr, nullptr), hap_fail);
  // The variable points to itself as a marker that no other value can match by chance; the failed
  // lookup must leave it alone.
  void* arg = &arg;
  EXPECT_EQ(h->getFunction(h, "update", &arg), nullptr);
  EXPECT_EQ(arg, &arg);
}

TEST(ShrOpen, RefusesBadArgumentsAndOtherMajorVersion) {
  MemMgr* mm = os_memMgrOpen();
  EXPECT_EQ(shr_open(nullptr, inst_shr), nullptr);
  EXPECT_EQ(shr_open(mm, nullptr), nullptr);
  // A copy, so the shared instrument table keeps its own version function. The hundreds of the
  // version are the major number: the module answers 312, so 400 is refused and 305 accepted.
  HrScpi_InfoData other = inst_shrInfo;
  other.head.version = [](const void*) { return 400; };
  EXPECT_EQ(shr_open(mm, &other), nullptr);
  other.head.version = [](const void*) { return 305; };
  HrScpiHandle* h = shr_open(mm, &other);
  ASSERT_NE(h, nullptr);
  h->reporter.head.close(h);
  mm->close(mm);
}

TEST(ShrOpen, WithoutTextStoreQueuesFixedTextsOnly) {
  MemMgr* mm = os_memMgrOpen();
  HrScpi_InfoData bare = inst_shrInfo;
  // With no room for explanations the call still returns 0 and queues the error; the argument 5 is
  // lost and no ';' is added.
  bare.textStoreSize = 0;
  HrScpiHandle* h = shr_open(mm, &bare);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->reporter.reportText(&h->reporter, HAP_SETTINGS_CONFLICT, "%d", 5), 0);
  char buf[140];
  int16_t n = 0;
  EXPECT_EQ(h->readError(h, sizeof buf, &n, buf), hap_OK);
  EXPECT_EQ(n, -221);
  EXPECT_STREQ(buf, "Settings conflict");
  h->reporter.head.close(h);
  mm->close(mm);
}

TEST(ShrTable, SortedAndComplete) {
  const HrScpi_InfoData& t = inst_shrInfo;
  ASSERT_EQ(t.happeningCount, 217);
  int status = 0, errors = 0;
  for (int i = 0; i < t.happeningCount; ++i) {
    if (i > 0) {
      // Strictly less, so a duplicate code fails as well as one out of order.
      EXPECT_LT(t.happenings[i - 1]->code, t.happenings[i]->code);
    }
    const HrScpi_Action* a = t.happenings[i]->first;
    ASSERT_NE(a, nullptr);
    // Each row of the instrument's table has exactly one action. Longer chains are therefore
    // covered by the separate table further down.
    EXPECT_EQ(a->next, nullptr);
    if (a->kind == HRSCPI_QUEUE_ERROR)
      ++errors;
    else
      ++status;
  }
  // Both totals must be updated together with the 217 above when rows are added: 137 + 80 = 217.
  EXPECT_EQ(status, 137);
  EXPECT_EQ(errors, 80);
  // A register's index must equal its position in the table.
  for (int i = 0; i < t.registerCount; ++i) EXPECT_EQ(t.registers[i]->index, i);
}

}  // namespace

namespace {

// Action kinds the instrument's table does not use: nothing (4), an error without explanation
// (5), and errors whose text comes from the catalogue (6, 7).
const uint8_t englishOnly[] = {9, 255, 255, 255, 255, 255, 255, 255, 255, 0};
const char* const catalogueTexts[] = {"Catalogued error"};
const Mcat_MessageNode catalogued = {englishOnly, 0, catalogueTexts};
// The message actions store the address of this pointer, not of the node, so the table reaches the
// text through one more indirection.
const Mcat_MessageNode* const MESS_catalogued = &catalogued;
const Mcat_MessageNode* const catalogueMessages[] = {&catalogued};
const Mcat_TableNode catalogueNode = {1, catalogueMessages, nullptr};
// This version belongs to the catalogue module and is checked by mcat_open; 400 is right here
// although shr_open refuses it for its own info.
const Mcat_Info catalogueInfo = {{[](const void*) { return 400; }, nox_infoFail},
                                 {nullptr, nullptr, nullptr, nullptr}, 10, 0, 1, &catalogueNode};

const HrScpi_Action kind4 = {nullptr, HRSCPI_NOTHING, 0, nullptr};
const HrScpi_Action kind5 = {nullptr, HRSCPI_QUEUE_ERROR_BARE, -230, "Bare error"};
const HrScpi_Action kind6 = {nullptr, HRSCPI_QUEUE_MESSAGE, -240, &MESS_catalogued};
const HrScpi_Action kind7 = {nullptr, HRSCPI_QUEUE_MESSAGE_BARE, -250, &MESS_catalogued};
// Defined before chainHead, which takes its address. Reporting code 5 first latches bit 1 of
// REG_STAT_DEV and then queues -260.
const HrScpi_Action chainTail = {nullptr, HRSCPI_QUEUE_ERROR, -260, "Second"};
const HrScpi_Action chainHead = {&chainTail, HRSCPI_LATCH_EVENT, 0, &BIT_STAT_DEV_ONE};
// Codes ascend from 1 to 5, the same order the instrument's table keeps.
const HrScpi_HapEntry kindEntries[] = {{1, 0, &kind4}, {2, 0, &kind5}, {3, 0, &kind6},
                                       {4, 0, &kind7}, {5, 0, &chainHead}};
const HrScpi_HapEntry* const kindTable[] = {&kindEntries[0], &kindEntries[1], &kindEntries[2],
                                            &kindEntries[3], &kindEntries[4]};

TEST(ShrKinds, BareAndCatalogueErrorsAndChains) {
  MemMgr* mm = os_memMgrOpen();
  Mcat_Handle* mcat = mcat_open(mm, &catalogueInfo);
  ASSERT_NE(mcat, nullptr);
  HrScpi_InfoData info = inst_shrInfo;
  // Count and table must be replaced together; the old count of 217 would run far past these five
  // entries.
  info.happeningCount = 5;
  info.happenings = kindTable;
  HrScpiHandle* h = shr_open(mm, &info);
  ASSERT_NE(h, nullptr);
  // Joins number and text in one string, so a single comparison checks both.
  auto readText = [h] {
    char buf[140];
    int16_t n = 0;
    h->readError(h, sizeof buf, &n, buf);
    return std::to_string(n) + " " + buf;
  };
  HapReporter* r = &h->reporter;
  // Without a catalogue a catalogue error has no text.
  r->reportText(r, 3, "x");
  EXPECT_EQ(h->errorText(h, 3), nullptr);
  EXPECT_EQ(readText(), "-240 x");   // no message, so no ";" before the explanation
  ASSERT_EQ(h->registerHandle(h, "mcat", mcat), hap_OK);
  EXPECT_EQ(h->getHandle(h, "mcat"), mcat);
  struct Row {
    HapCode code;
    const char* expected;   // "" when nothing is queued
  };
  // The explanation "why" is passed with each code. The two bare kinds drop it, the other two
  // error kinds append it after a ';', and kind 4 queues nothing at all.
  const Row rows[] = {
      {1, ""},
      {2, "-230 Bare error"},
      {3, "-240 Catalogued error;why"},
      {4, "-250 Catalogued error"},
      {5, "-260 Second;why"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(r->reportText(r, row.code, "%s", "why"), 0);
    int16_t count = -1;
    h->errorCount(h, &count);
    EXPECT_EQ(count, row.expected[0] ? 1 : 0);
    if (row.expected[0]) {
      // Reading the entry back empties the queue, so the count in the next round is again 0 or 1.
      EXPECT_EQ(readText(), row.expected);
    }
  }
  EXPECT_STREQ(h->errorText(h, 3), "Catalogued error");
  EXPECT_EQ(h->errorNumber(h, 5), -260);   // the first error action of the chain
  int16_t ev = 0;
  h->readEvent(h, &REG_STAT_DEV, &ev);
  // The first action of the chain took effect too: besides the queued error, code 5 latched bit 1.
  EXPECT_EQ(ev, 0x0002);
  // The handle holds the registered catalogue, so it is closed first, and the memory manager both
  // were opened on goes last.
  h->reporter.head.close(h);
  mcat->head.close(mcat);
  mm->close(mm);
}

}  // namespace
