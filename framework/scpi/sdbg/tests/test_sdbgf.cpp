// The traffic formatter: the lines the debugger delivers per program message, as golden texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/happenings.h"
#include "framework/memmgr.h"
#include "framework/scpi/sdbg/sdbg.h"
#include "framework/scpi/sdbg/tests/sdbg_fixture.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"

namespace {

using Lines = std::vector<std::string>;

// Copies the lines, because the formatter empties its table after delivery. Like the raw callback
// it is registered through a cast, so its parameters must match what the tee passes.
void captureLines(char** lines, int16_t count, void* arg) {
  auto* out = static_cast<std::vector<Lines>*>(arg);
  Lines l;
  for (int16_t i = 0; i < count; ++i) l.emplace_back(lines[i]);
  out->push_back(l);
}

// The caret line: "? " and the caret at the displayed column of the marked character.
std::string caretAt(int column) {
  // Columns count from 1 behind the two-character prefix, which is as wide as "> ". Column 4 gives
  // three blanks and then the caret, right under the fourth input character.
  return "? " + std::string(static_cast<size_t>(column - 1), ' ') + "^";
}

// One connection as the parser drives it: each unit is read, optionally marked at a position,
// answered, and closed by the unitDone of the next unit.
class SdbgfTest : public ::testing::Test {
 protected:
  CountingMemMgr mem;
  FakeDriver drv;
  Drvr_Handle* tee = nullptr;
  std::vector<Lines> delivered;
  MemMgr* shrMem = nullptr;
  HrScpiHandle* shr = nullptr;

  void SetUp() override {
    // With 80 columns and 10 lines the open sets up the formatter, which fills the lines that
    // captureLines receives.
    tee = sdbg_open(&mem.mm, &drv.head, 1, 80, 10);
    ASSERT_NE(tee, nullptr);
    ASSERT_EQ(sdbg_registerFunction(tee, "FormattedSCPIData",
                                    reinterpret_cast<Nox_Function>(captureLines), &delivered),
              hap_OK);
  }
  void TearDown() override {
    // The tee goes first, since it holds the reporter as a registered handle. The reporter
    // follows, and its memory manager goes last.
    sdbg_close(tee);
    EXPECT_EQ(mem.live, 0);
    if (shr) shr->reporter.head.close(shr);
    if (shrMem) shrMem->close(shrMem);
  }
  void withReporter() {
    // The reporter has a memory manager of its own, so that mem.live counts only what the tee
    // allocates.
    shrMem = os_memMgrOpen();
    shr = shr_open(shrMem, inst_shr);
    ASSERT_NE(shr, nullptr);
    ASSERT_EQ(sdbg_registerHandle(tee, "hapreporter", shr), hap_OK);
  }
  // One program message unit and its answer. An empty response writes nothing at all, not even the
  // end value.
  struct Unit {
    std::vector<int16_t> input;
    int markAfter;          // values read before the happening is marked; -1 none
    HapCode code;
    std::string response;   // written with putBlock and ended with 266; empty: nothing
    bool endsMessage;
    Unit(std::vector<int16_t> in, int mark = -1, HapCode c = hap_OK, std::string resp = "",
         bool ends = true)
        : input(std::move(in)), markAfter(mark), code(c), response(std::move(resp)),
          endsMessage(ends) {}
  };
  // An end of 0 appends no terminator, which is what a unit in the middle of a message needs; its
  // ';' is part of the text.
  static std::vector<int16_t> text(const std::string& s, int16_t end = LEX_NL_END) {
    std::vector<int16_t> v(s.begin(), s.end());
    if (end) v.push_back(end);
    return v;
  }
  void run(const std::vector<Unit>& units) {
    // The first call closes a unit that was never read. Its input is empty, so nothing is
    // delivered for it.
    uint8_t flag = 1;
    for (const Unit& u : units) {
      sdbg_unitDone(tee, flag);
      for (int16_t v : u.input) drv.input.push_back(v);
      for (size_t i = 0; i < u.input.size(); ++i) {
        // The mark is set before value i is read, so it falls on the value read last: markAfter 4
        // marks the fourth value.
        if (static_cast<int>(i) == u.markAfter) sdbg_markHappening(tee, u.code);
        tee->getChar(tee);
      }
      // The loop ends before it can mark behind the last value, so a mark on the terminator is set
      // here.
      if (u.markAfter == static_cast<int>(u.input.size())) sdbg_markHappening(tee, u.code);
      if (!u.response.empty()) {
        tee->vectors->putBlock(tee, reinterpret_cast<const uint8_t*>(u.response.data()),
                               static_cast<int32_t>(u.response.size()));
        tee->vectors->putChar(tee, 266);
      }
      flag = u.endsMessage ? 1 : 0;
    }
    // Closes the last unit, as no further one follows to do it. Without this call the last message
    // would not be delivered.
    sdbg_unitDone(tee, flag);
  }
};

TEST_F(SdbgfTest, QueryAndResponse) {
  run({{text("*IDN?"), -1, hap_OK, "QUANTREL,1,2,3"}});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (Lines{"> *IDN?<NL+END>", "< QUANTREL,1,2,3$"}));
}

TEST_F(SdbgfTest, FailingUnitShowsCaretAndSCPIError) {
  withReporter();
  // Four values, "FOO:", are read before the mark, so the caret stands under the colon.
  run({{text("FOO:BAR 1"), 4, hap_headerNotFound}});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (Lines{"> FOO:BAR 1<NL+END>", caretAt(4), "? -113, Undefined header"}));
}

TEST_F(SdbgfTest, WithoutReporterTheHappeningLineIsBare) {
  // Without a "hapreporter" handle there is no text for the code; the line is still delivered with
  // just its prefix.
  run({{text("FOO:BAR 1"), 4, hap_headerNotFound}});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (Lines{"> FOO:BAR 1<NL+END>", caretAt(4), "? "}));
}

TEST_F(SdbgfTest, CaretPositions) {
  withReporter();
  // The caret counts displayed characters, not stored bytes. "AB~C" is stored in five bytes and
  // shown in four, so the mark is on column 4. For "ABC" the terminator is shown as eight
  // characters, which puts its end at 3 + 8 = 11.
  struct Case {
    const char* input;
    int markAfter;
    int column;
  } cases[] = {
      {"XYZ", 1, 1},    // the first character: no blanks
      {"AB~C", 4, 4},   // after a '~', which is recorded twice and shown once
      {"ABC", 4, 11},   // on the terminator: under the last character of "<NL+END>"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    delivered.clear();
    run({{text(c.input), c.markAfter, hap_invalidChar}});
    ASSERT_EQ(delivered.size(), 1u);
    ASSERT_GE(delivered[0].size(), 2u);
    EXPECT_EQ(delivered[0][1], caretAt(c.column));
  }
}

TEST_F(SdbgfTest, UnitsOfOneMessageShareTheirLines) {
  withReporter();
  // The units show 5, 6 and 2 characters on one line, so the mark after "XX" stands at column 13
  // although it is only the second value of its own unit.
  run({{text("*RST;", 0), -1, hap_OK, "", false},
       {text("FREQ?;", 0), -1, hap_OK, "5.0E7", false},
       {text("XX"), 2, hap_headerNotFound}});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (Lines{"> *RST;FREQ?;XX<NL+END>", caretAt(13), "< 5.0E7$",
                                 "? -113, Undefined header"}));
}

TEST_F(SdbgfTest, EachMessageIsDeliveredOnItsOwn) {
  run({{text("A?"), -1, hap_OK, "1"}, {text("B?"), -1, hap_OK, "2"}});
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0], (Lines{"> A?<NL+END>", "< 1$"}));
  EXPECT_EQ(delivered[1], (Lines{"> B?<NL+END>", "< 2$"}));
}

TEST_F(SdbgfTest, DeviceClearInTheMiddleSplitsTheInput) {
  // The device clear gets a line of its own with the prefix "! ", and the input after it goes on
  // in a new "> " line.
  std::vector<int16_t> in = {'A', 'B', LEX_DCAS, 'C', 'D', LEX_NL_END};
  run({{in}});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (Lines{"> AB", "! <DCAS>", "> CD<NL+END>"}));
}

TEST_F(SdbgfTest, TriggerWithAMarkAfterIt) {
  withReporter();
  std::vector<int16_t> in = {'A', LEX_GET, 'C', 'D', LEX_NL_END};
  // The fourth value is 'D'. The caret column counts from the start of the line that 'D' stands
  // on, which gives 2 and not 4.
  run({{in, 4, hap_headerNotFound}});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (Lines{"> A", "! <GET>", "> CD<NL+END>", caretAt(2),
                                 "? -113, Undefined header"}));
}

TEST_F(SdbgfTest, AtMostNineLinesAreDelivered) {
  // Eight letters, each followed by a device clear, need far more lines than the table of ten has.
  // The last line of the table only catches the overflow, so nine are delivered.
  std::vector<int16_t> in;
  for (int i = 0; i < 8; ++i) {
    in.push_back(static_cast<int16_t>('a' + i));
    in.push_back(LEX_DCAS);
  }
  in.push_back(LEX_NL_END);
  run({{in, -1, hap_OK, "1"}});
  ASSERT_EQ(delivered.size(), 1u);
  ASSERT_EQ(delivered[0].size(), 9u);
  delivered[0].pop_back();   // the line the overflow fell on
  // The response line directly follows the first input line, so it is kept although the input
  // alone overflows the table.
  EXPECT_EQ(delivered[0], (Lines{"> a", "< 1$", "! <DCAS>", "> b", "! <DCAS>", "> c",
                                 "! <DCAS>", "> d"}));
  // The lines are emptied after delivery: the next message starts on line 0 again.
  delivered.clear();
  run({{text("X?"), -1, hap_OK, "1"}});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (Lines{"> X?<NL+END>", "< 1$"}));
}

TEST_F(SdbgfTest, LongInputIsCutToTheLineWidth) {
  // A line of 80 bytes holds 79 characters, and the prefix takes two of them, so 77 remain. The
  // terminator and the '$' are cut off with the rest.
  run({{text(std::string(100, 'q')), -1, hap_OK, std::string(100, 'r')}});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0][0], "> " + std::string(77, 'q'));
  EXPECT_EQ(delivered[0][1], "< " + std::string(77, 'r'));
}

TEST_F(SdbgfTest, MessagesWithoutResponseLoseTheirResponseLine) {
  run({{text("*RST")}});
  run({{text("*CLS"), -1, hap_OK, ""}});
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0], (Lines{"> *RST<NL+END>"}));
  EXPECT_EQ(delivered[1], (Lines{"> *CLS<NL+END>"}));
}

TEST_F(SdbgfTest, PasswordNeverReachesTheLog) {
  withReporter();
  // The header and the blank make 19 characters and the quoted word 9, so value 29 is the
  // terminator. The word has passed completely when the mark is set, and the caret and error lines
  // are searched for it as well.
  run({{text("DIAG:BOOT:PAR:PASS \"hunter2\""), 29, hap_illegalParmValue}});
  ASSERT_EQ(delivered.size(), 1u);
  ASSERT_GE(delivered[0].size(), 1u);
  EXPECT_EQ(delivered[0][0], "> DIAG:BOOT:PAR:PASS *********<NL+END>");
  for (const std::string& l : delivered[0]) EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
}

TEST_F(SdbgfTest, QuietModeDeliversNothingAndTracingAgainStartsClean) {
  sdbg_setMode(tee, SDBG_MODE_QUIET);
  run({{text("A?"), -1, hap_OK, "1"}});
  EXPECT_TRUE(delivered.empty());
  sdbg_setMode(tee, SDBG_MODE_TRACE);
  // The response "1" was written in quiet mode and must not show up here.
  run({{text("B?"), -1, hap_OK, "2"}});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (Lines{"> B?<NL+END>", "< 2$"}));
}

// Line primitives on a small table: cut at width - 1, the last line takes the overflow.
TEST(SdbgfLines, PrimitivesKeepTheWidthAndTheIndexes) {
  CountingMemMgr mem;
  // Four lines of six bytes, so each holds five characters and its terminator.
  SdbgLines* l = sdbgf_mallocFormattedData(&mem.mm, 4, 6);
  ASSERT_NE(l, nullptr);
  char* line = l->lines[0];
  sdbgf_lineSet(l, line, "ab", "cdefgh");
  EXPECT_STREQ(line, "abcde");
  sdbgf_lineAddChar(l, line, 'x');
  EXPECT_STREQ(line, "abcde");
  sdbgf_lineAppend(l, line, nullptr);
  EXPECT_STREQ(line, "abcde");
  EXPECT_EQ(sdbgf_nextLine(l), 0);
  EXPECT_EQ(sdbgf_nextLine(l), 1);
  EXPECT_EQ(sdbgf_nextLine(l), 2);
  // The index stops at count - 1, and inUse stays at 3 however often a line is asked for. That is
  // why a table of ten delivers at most nine.
  EXPECT_EQ(sdbgf_nextLine(l), 3);   // the table is full: the last line, never delivered
  EXPECT_EQ(l->inUse, 3);
  EXPECT_EQ(sdbgf_nextLine(l), 3);
  strcpy(l->lines[1], "one");
  strcpy(l->lines[2], "two");
  strcpy(l->lines[3], "tri");
  l->inputLine = 0;
  l->markLine = 1;
  l->outputLine = 2;
  sdbgf_deleteLine(l, 1);
  EXPECT_STREQ(l->lines[1], "two");
  EXPECT_STREQ(l->lines[2], "tri");
  EXPECT_STREQ(l->lines[3], "");
  EXPECT_EQ(l->inUse, 2);
  // The index of the deleted line itself stays at 1, while outputLine moves from 2 to 1 along with
  // its text.
  EXPECT_EQ(l->markLine, 1);
  EXPECT_EQ(l->outputLine, 1);
  sdbgf_resetFormattedData(l);
  EXPECT_STREQ(l->lines[0], "");
  EXPECT_EQ(l->inUse, 0);
  sdbgf_freeFormattedData(&mem.mm, l, 4);
  EXPECT_EQ(mem.live, 0);
  // The call must fail for each n up to 6, so building four lines takes at least six allocations.
  // Each failure has to release the ones made before it.
  for (int n = 1; n <= 6; ++n) {
    CountingMemMgr m2;
    m2.failAt = n;
    EXPECT_EQ(sdbgf_mallocFormattedData(&m2.mm, 4, 6), nullptr);
    EXPECT_EQ(m2.live, 0);
  }
}

TEST(SdbgfLines, MarkerTexts) {
  // The letter is the second byte of an escape pair in the record. One that is not known gives an
  // empty text and length 0.
  struct Case {
    char letter;
    const char* text;
  } cases[] = {{'l', "<NL>"},   {'~', "~"},      {'^', "<END>"}, {'n', "<NL+END>"},
               {'g', "<GET>"},  {'d', "<DCAS>"}, {'e', "<EOF>"}, {'x', ""}};
  for (const Case& c : cases) {
    char out[16];
    EXPECT_EQ(sdbgf_formatTranslateMsg(c.letter, out), static_cast<int>(strlen(c.text)));
    EXPECT_STREQ(out, c.text);
  }
}

}  // namespace
