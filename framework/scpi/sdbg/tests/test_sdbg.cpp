// The traffic debugger's tee: pass-through, recording, marks, modes, names, open and close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/happenings.h"
#include "framework/scpi/sdbg/sdbg.h"
#include "framework/scpi/sdbg/tests/sdbg_fixture.h"

namespace {

// Holds one entry per unit handed over. The four vectors grow together, so the same index in each
// belongs to the same unit.
struct Captured {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::vector<int> flags;
  std::vector<HapCode> codes;
};
// Must keep the parameter list the tee calls a "RawSCPIData" function with. The cast to
// Nox_Function at registration hides the type from the compiler, so a changed signature would
// still build.
void captureRaw(Drvr_Handle*, SdbgRecord* r, void* arg) {
  auto* c = static_cast<Captured*>(arg);
  // Copies the texts, because the record is emptied for the next unit after the callback returns.
  // Reading from start alone relies on both buffers being NUL-terminated.
  c->inputs.emplace_back(r->input->start);
  c->outputs.emplace_back(r->output->start);
  c->flags.push_back(r->newMessage);
  c->codes.push_back(r->code);
}

// A tee over a fake driver with captureRaw attached. The memory manager, the driver and the
// capture are members, so they outlive the tee, which TearDown closes before they are destroyed.
class SdbgTest : public ::testing::Test {
 protected:
  CountingMemMgr mem;
  FakeDriver drv;
  Drvr_Handle* tee = nullptr;
  Captured raw;

  void SetUp() override {
    // Width 0 and line count 0 open the tee without formatter lines and leave the "RawSCPIData"
    // slot free for captureRaw. With both set, open fills that slot itself.
    tee = sdbg_open(&mem.mm, &drv.head, 1, 0, 0);
    ASSERT_NE(tee, nullptr);
    ASSERT_EQ(sdbg_registerFunction(tee, "RawSCPIData", reinterpret_cast<Nox_Function>(captureRaw),
                                    &raw),
              hap_OK);
  }
  void TearDown() override {
    // The close has to come first, so that the live count shows only what it did not give back.
    sdbg_close(tee);
    EXPECT_EQ(mem.live, 0);
  }
  // The recorded input of the current unit, as stored.
  std::string recorded() {
    // Takes the length from the write pointer rather than from a terminator, so the result is
    // exactly what the buffer counts as recorded.
    SdbgContext* ctx = sdbg_context(tee);
    return std::string(ctx->record->input->start,
                       static_cast<size_t>(ctx->record->input->write - ctx->record->input->start));
  }
};

// Every operation reaches the driver with its arguments and returns the driver's result, in
// every mode.
TEST_F(SdbgTest, PassesEveryOperationToTheDriverUnchangedInEveryMode) {
  // A mode may change only what is recorded, so one script and one list of expected calls serve
  // all three.
  for (int16_t mode : {SDBG_MODE_TRACE, SDBG_MODE_PASS, SDBG_MODE_QUIET}) {
    SCOPED_TRACE(mode);
    sdbg_setMode(tee, mode);
    // The fake's logs grow with each call. Without emptying them the comparisons below would also
    // see the previous mode's traffic.
    drv.calls.clear();
    drv.written.clear();
    drv.blocks.clear();
    drv.queue("A\n");
    drv.blockSizes = {3};
    EXPECT_EQ(tee->getChar(tee), 'A');
    tee->vectors->ungetChar(tee);
    EXPECT_EQ(tee->vectors->getChar(tee), 'A');
    EXPECT_EQ(tee->getChar(tee), 10);
    uint8_t buf[8];
    EXPECT_EQ(tee->vectors->getBlock(tee, buf, 8), 3);
    tee->vectors->putChar(tee, 'x');
    // 266 does not fit in a byte, so it shows that the value is passed on in its full 16-bit
    // width.
    tee->vectors->putChar(tee, 266);
    // The zero and the 10 show that blocks go by their length and not by a terminator. Four bytes
    // here and two from the unbuffered write make the six expected in drv.blocks.
    const uint8_t data[] = {'o', 'k', 0, 10};
    tee->vectors->putBlock(tee, data, 4);
    tee->vectors->putBlockUnbuff(tee, data, 2);
    int called = 0;
    tee->vectors->putCall(tee, [](void* a) { ++*static_cast<int*>(a); }, &called);
    tee->vectors->putWait(tee);
    // The fake answers 40 plus the control code and 1000 plus the status code. The log below shows
    // codes 10 and 5, so the tee has to return 50 and 1005.
    Drvr_CtrlBlock ctl{ioc_eof_terminate, 7};
    EXPECT_EQ(tee->vectors->control(tee, &ctl), 40 + ioc_eof_terminate);
    Drvr_CtrlBlock st{ios_connection_type, 0};
    EXPECT_EQ(tee->vectors->status(tee, &st), static_cast<Drvr_Word>(1000 + ios_connection_type));
    tee->vectors->spollSet(tee, 0x10);
    tee->vectors->spollClear(tee, 0x20);
    EXPECT_EQ(tee->vectors->spollRead(tee), 0x52);
    tee->vectors->spollEnSet(tee, 0xFF);
    EXPECT_EQ(tee->vectors->spollEnRead(tee), 0x21);
    EXPECT_EQ(called, 1);
    // Arguments are logged in decimal, so 0x10 appears as 16. The list fixes the order and the
    // number of calls too: the read after the unget must reach the driver as a getChar of its own.
    const std::vector<std::string> expected = {
        "getChar", "ungetChar", "getChar", "getChar", "getBlock 8", "putChar", "putChar",
        "putBlock 4", "putBlockUnbuff 2", "putCall", "putWait", "control 10 7", "status 5",
        "spollSet 16", "spollClear 32", "spollRead", "spollEnSet 255", "spollEnRead"};
    EXPECT_EQ(drv.calls, expected);
    EXPECT_EQ(drv.written, (std::vector<int16_t>{'x', 266}));
    EXPECT_EQ(drv.blocks, std::string("ok\0\nok", 6));
    sdbg_unitDone(tee, 1);
  }
  // The tee never closes the driver it wraps, and its head is the same shape as a driver's.
  EXPECT_EQ(tee->getChar, tee->vectors->getChar);
  EXPECT_EQ(tee->vectors->open(), nullptr);
  // The head's own handle functions refuse every name tried here; handles of the tee go through
  // sdbg_registerHandle and sdbg_getHandle.
  EXPECT_EQ(tee->registerHandle(tee, "x", nullptr), hap_fail);
  EXPECT_EQ(tee->getHandle(tee, "x"), nullptr);
}

TEST_F(SdbgTest, RecordsValuesInTheEscapeEncoding) {
  // '~' introduces the two-byte escapes and is therefore doubled when it is read as data. The
  // edges of the plain range are 32 and 255; 31, 266 and -1 fall outside it and become '$'.
  struct Case {
    int16_t value;
    const char* recorded;
  } cases[] = {
      {'A', "A"},         {10, "~l"},          {'~', "~~"},        {LEX_END, "~^"},
      {LEX_NL_END, "~n"}, {LEX_GET, "~g"},     {LEX_DCAS, "~d"},   {LEX_EOF, "~e"},
      {LEX_UNTERM, ""},   {LEX_INTERRUPT, ""}, {LEX_PROCINTR, "$"}, {9, "$"},
      {0, "$"},           {31, "$"},           {32, " "},          {255, "\xFF"},
      {-1, "$"},          {266, "$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    drv.input = {c.value};
    tee->getChar(tee);
    EXPECT_EQ(recorded(), c.recorded);
    // Empties the record directly instead of ending the unit, so no callback runs between the
    // cases.
    sdbgb_reset(sdbg_context(tee)->record);
  }
}

TEST_F(SdbgTest, ResponseEndValueIsRecordedAsDollar) {
  drv.queue("X?\n");
  sdbgTest_read(tee, 3);
  const uint8_t resp[] = {'4', '2'};
  tee->vectors->putBlock(tee, resp, 2);
  // 266 is outside the byte range, so it is stored as '$' and marks where the response ended.
  tee->vectors->putChar(tee, 266);
  sdbg_unitDone(tee, 1);
  ASSERT_EQ(raw.outputs.size(), 1u);
  EXPECT_EQ(raw.inputs[0], "X?~l");
  EXPECT_EQ(raw.outputs[0], "42$");
  EXPECT_EQ(raw.flags[0], 1);
}

// 80-byte buffers keep 79 characters; an escape pair that does not fit is dropped whole or
// leaves a lone '~' that shows nothing.
TEST_F(SdbgTest, LongUnitsAreCutAt79Characters) {
  // The limit counts stored bytes, and a newline is stored as the two bytes "~l". After 77 letters
  // the pair fills bytes 78 and 79 and survives; after 78 only its '~' fits.
  struct Case {
    int before;           // printable characters read before the escaped value
    const char* traceEnd; // the end of the trace text
  } cases[] = {
      {100, "aaaa"},      // everything after the 79th character is lost
      {79, "aaaa"},       // the escape would start at the 80th byte: lost whole
      {78, "aaaa"},       // it would start at the 79th: a lone '~', shown as nothing
      {77, "a<NL>"},      // it fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    drv.queue(std::string(static_cast<size_t>(c.before), 'a'));
    drv.input.push_back(10);
    sdbgTest_read(tee, c.before + 1);
    std::string text = sdbgTest_trace(tee);
    // The number of letters that survive. With 77 letters the trace has 81 characters, more than
    // the buffer keeps, because the two stored bytes are shown as the four of "<NL>".
    size_t shown = std::min(c.before, 79);
    EXPECT_EQ(text.substr(0, shown), std::string(shown, 'a'));
    EXPECT_EQ(text.size(), c.before >= 78 ? shown : shown + 4);
    EXPECT_EQ(text.substr(text.size() - strlen(c.traceEnd)), c.traceEnd);
    sdbg_unitDone(tee, 1);
  }
  ASSERT_EQ(raw.inputs.size(), 4u);
  EXPECT_EQ(raw.inputs[0].size(), 79u);
  // Index 2 is the case with 78 letters: the raw record still holds the lone '~' that the trace
  // leaves out.
  EXPECT_EQ(raw.inputs[2].back(), '~');
}

// Ungetting takes back exactly the bytes of the last value, whether it was one byte or an escape
// pair, even after a recorded '~'.
TEST_F(SdbgTest, UngetTakesBackExactlyTheLastValue) {
  // In "a~b" the record is "a~~b", whose last two bytes look like an escape pair although 'b' was
  // read alone. The length of the last value therefore cannot be told from the end of the buffer.
  struct Case {
    const char* input;
    const char* afterUnget;
  } cases[] = {
      {"ab", "a"},
      {"a\n", "a"},
      {"a~", "a"},
      {"a~b", "a~~"},   // the '~' read before stays
      {"~", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    drv.queue(c.input);
    sdbgTest_read(tee, static_cast<int>(strlen(c.input)));
    tee->vectors->ungetChar(tee);
    EXPECT_EQ(recorded(), c.afterUnget);
    tee->vectors->ungetChar(tee);   // a second unget takes nothing more
    EXPECT_EQ(recorded(), c.afterUnget);
    // Drops what the ungets handed back to the fake, or the next case would read it before its own
    // input.
    drv.unread.clear();
    sdbgb_reset(sdbg_context(tee)->record);
  }
  // Reading the value again records it once.
  drv.queue("xy");
  sdbgTest_read(tee, 2);
  tee->vectors->ungetChar(tee);
  sdbgTest_read(tee, 1);
  EXPECT_EQ(recorded(), "xy");
}

TEST_F(SdbgTest, TraceTextCarriesNoByteBeyondAscii) {
  // The 0x01 is already '$' in the record, while 0xFF, 0x80 and 0x7F are stored as they are and
  // turned into four-character escapes only in the trace. The mark is set after three values, so
  // it follows the '$'.
  drv.input = {'F', 0xFF, 0x01, 0x80, 0x7F, 'x', 10};
  sdbgTest_read(tee, 3);
  sdbg_markHappening(tee, -113);
  sdbgTest_read(tee, 4);
  EXPECT_EQ(sdbgTest_trace(tee), "F\\xFF$<Err>\\x80\\x7Fx<NL>");
}

// A buffer that ends inside an escape keeps only the whole escapes before it.
TEST_F(SdbgTest, TraceTextNeverEndsInACutEscape) {
  drv.input = {'S', 'Y', 'S', 'T', ':'};
  for (int i = 0; i < 20; ++i) drv.input.push_back(0xC0);
  sdbgTest_read(tee, 25);
  // Size 22 leaves 21 characters: 5 for "SYST:" and 16 for four escapes. Size 21 leaves 20, one
  // too few for the fourth, so that escape has to go as a whole and the text ends after 17.
  for (size_t size : {20u, 21u, 22u, 23u, 24u}) {
    const std::string text = sdbgTest_trace(tee, nullptr, size);
    EXPECT_LE(text.size(), size - 1);
    EXPECT_EQ(text.compare(0, 5, "SYST:"), 0) << text;
    EXPECT_EQ((text.size() - 5) % 4, 0u) << size << ": " << text;
  }
  EXPECT_EQ(sdbgTest_trace(tee, nullptr, 22), "SYST:\\xC0\\xC0\\xC0\\xC0");
}

TEST_F(SdbgTest, BlockReadsAreSummarisedByTheirLength) {
  drv.blockSizes = {1024, 30000, 30000, 0};
  uint8_t buf[64];
  tee->vectors->getBlock(tee, buf, sizeof buf);
  drv.input = {10};
  tee->getChar(tee);
  EXPECT_EQ(sdbgTest_trace(tee), "<block, len = 1024 ><NL>");
  sdbg_unitDone(tee, 1);
  // Lengths beyond 16 bits add up.
  for (int i = 0; i < 3; ++i) tee->vectors->getBlock(tee, buf, sizeof buf);
  drv.input = {LEX_NL_END};
  tee->getChar(tee);
  EXPECT_EQ(sdbgTest_trace(tee), "<block, len = 60000 ><NL+END>");
}

TEST_F(SdbgTest, MarkKeepsTheFirstHappeningAndItsPosition) {
  drv.queue("123456789");
  drv.input.push_back(LEX_NL_END);
  sdbgTest_read(tee, 9);
  sdbg_markHappening(tee, hap_headerNotFound);
  tee->getChar(tee);
  // The second mark comes one value later with another code. Neither its position nor its code may
  // replace the first, since the first happening is the one that explains the failure.
  sdbg_markHappening(tee, hap_invalidChar);
  EXPECT_EQ(sdbgTest_trace(tee), "123456789<Err><NL+END>");
  sdbg_unitDone(tee, 1);
  ASSERT_EQ(raw.codes.size(), 1u);
  EXPECT_EQ(raw.codes[0], hap_headerNotFound);
  // The next unit starts without a mark.
  drv.queue("AB");
  sdbgTest_read(tee, 2);
  EXPECT_EQ(sdbgTest_trace(tee), "AB");
}

TEST_F(SdbgTest, MarkBeforeAnyCharacterMarksABlank) {
  // With nothing recorded there is no character for the mark to follow, so the trace supplies a
  // blank for it.
  sdbg_markHappening(tee, hap_invalidChar);
  EXPECT_EQ(sdbgTest_trace(tee), " <Err>");
}

TEST_F(SdbgTest, MarkOnAnEscapedValueFollowsItsMarker) {
  drv.queue("AB");
  drv.input.push_back(LEX_NL_END);
  // The last value takes two bytes in the record, "~n". The mark has to come after the whole
  // marker and not between its two bytes.
  sdbgTest_read(tee, 3);
  sdbg_markHappening(tee, hap_invalidChar);
  EXPECT_EQ(sdbgTest_trace(tee), "AB<NL+END><Err>");
}

TEST_F(SdbgTest, PassModeRecordsNothingAndGivesNoTrace) {
  sdbg_setMode(tee, SDBG_MODE_PASS);
  drv.queue("*RST\n");
  sdbgTest_read(tee, 5);
  sdbg_markHappening(tee, hap_invalidChar);
  // Starts at -1, so that both the 0 for no trace and the 1 for a trace are seen to be written by
  // the call.
  int result = -1;
  EXPECT_EQ(sdbgTest_trace(tee, &result), "");
  EXPECT_EQ(result, 0);
  sdbg_unitDone(tee, 1);
  EXPECT_TRUE(raw.inputs.empty());
  // Back to tracing: a fresh record.
  sdbg_setMode(tee, SDBG_MODE_TRACE);
  drv.queue("A");
  sdbgTest_read(tee, 1);
  EXPECT_EQ(sdbgTest_trace(tee, &result), "A");
  EXPECT_EQ(result, 1);
}

TEST_F(SdbgTest, QuietModeKeepsErrorContextButDiscardsRecords) {
  sdbg_setMode(tee, SDBG_MODE_QUIET);
  drv.queue("FOO 1\n");
  sdbgTest_read(tee, 3);
  // The input is still recorded in this mode, so a trace can be taken until the unit ends. Ending
  // it empties the record without calling the raw function.
  sdbg_markHappening(tee, hap_headerNotFound);
  sdbgTest_read(tee, 3);
  EXPECT_EQ(sdbgTest_trace(tee), "FOO<Err> 1<NL>");
  sdbg_unitDone(tee, 1);
  EXPECT_TRUE(raw.inputs.empty());
  EXPECT_EQ(recorded(), "");
}

TEST_F(SdbgTest, UnknownModesAreIgnored) {
  // Both values lie outside the known modes. The unit below is still handed over, so the tee has
  // stayed in tracing mode.
  sdbg_setMode(tee, 3);
  sdbg_setMode(tee, -1);
  drv.queue("A");
  sdbgTest_read(tee, 1);
  sdbg_unitDone(tee, 0);
  EXPECT_EQ(raw.inputs, (std::vector<std::string>{"A"}));
}

TEST_F(SdbgTest, UnitDoneWithAnEmptyInputHandsNothingOverAndDropsStrayOutput) {
  // Output with no input before it belongs to no unit. The empty output of the next unit shows
  // that the 'x' was thrown away and not carried over.
  tee->vectors->putChar(tee, 'x');
  sdbg_unitDone(tee, 1);
  EXPECT_TRUE(raw.inputs.empty());
  drv.queue("A");
  sdbgTest_read(tee, 1);
  sdbg_unitDone(tee, 1);
  EXPECT_EQ(raw.inputs, (std::vector<std::string>{"A"}));
  EXPECT_EQ(raw.outputs, (std::vector<std::string>{""}));
}

TEST_F(SdbgTest, UnitsAreHandedOverOneByOneWithTheirFlags) {
  drv.queue("A;B\n");
  sdbgTest_read(tee, 2);
  // The second argument tells whether the unit being closed ended its message, and it arrives in
  // the record as newMessage. "A;" ends only a unit, the newline after B the message.
  sdbg_unitDone(tee, 0);
  sdbgTest_read(tee, 2);
  sdbg_unitDone(tee, 1);
  EXPECT_EQ(raw.inputs, (std::vector<std::string>{"A;", "B~l"}));
  EXPECT_EQ(raw.flags, (std::vector<int>{0, 1}));
}

// These do nothing and are never called; the test only needs their addresses to tell one
// registration from another.
void otherRaw(Drvr_Handle*, SdbgRecord*, void*) {}
void someFormatted(char**, int16_t, void*) {}

TEST_F(SdbgTest, FunctionsAndHandlesAreRegisteredByExactName) {
  int arg = 0;
  void* out = &arg;
  EXPECT_EQ(sdbg_getFunction(tee, "RawSCPIData", &out), reinterpret_cast<Nox_Function>(captureRaw));
  EXPECT_EQ(out, &raw);
  // A known name with nothing registered gives a null function and also clears the argument
  // pointer.
  EXPECT_EQ(sdbg_getFunction(tee, "FormattedSCPIData", &out), nullptr);   // the empty one
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(sdbg_registerFunction(tee, "FormattedSCPIData",
                                  reinterpret_cast<Nox_Function>(someFormatted), &arg),
            hap_OK);
  EXPECT_EQ(sdbg_getFunction(tee, "FormattedSCPIData", &out),
            reinterpret_cast<Nox_Function>(someFormatted));
  EXPECT_EQ(out, &arg);
  // Set to a non-null value first, so that the null found after the failed lookup must have come
  // from the call.
  out = &arg;
  EXPECT_EQ(sdbg_getFunction(tee, "rawscpidata", &out), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(sdbg_registerFunction(tee, "rawSCPIData", reinterpret_cast<Nox_Function>(otherRaw),
                                  nullptr),
            hap_fail);
  EXPECT_EQ(sdbg_registerFunction(nullptr, "RawSCPIData", nullptr, nullptr), hap_fail);
  out = &arg;
  EXPECT_EQ(sdbg_getFunction(nullptr, "RawSCPIData", &out), nullptr);
  EXPECT_EQ(out, &arg);   // left alone for a null tee

  EXPECT_EQ(sdbg_getHandle(tee, "hapreporter"), nullptr);
  EXPECT_EQ(sdbg_registerHandle(tee, "hapreporter", &arg), hap_OK);
  EXPECT_EQ(sdbg_getHandle(tee, "hapreporter"), &arg);
  EXPECT_EQ(sdbg_registerHandle(tee, "HapReporter", &arg), hap_fail);
  EXPECT_EQ(sdbg_getHandle(tee, "stream"), nullptr);

  // The operation table in the context is the same set of operations.
  SdbgContext* ctx = sdbg_context(tee);
  EXPECT_EQ(ctx->ops.getHandle(tee, "hapreporter"), &arg);
}

TEST_F(SdbgTest, RemovingTheRawCallbackStopsAllOutput) {
  // Registering a null function under a known name succeeds and empties the slot. Ending a unit
  // still clears the record, so input does not pile up without a listener.
  ASSERT_EQ(sdbg_registerFunction(tee, "RawSCPIData", nullptr, nullptr), hap_OK);
  EXPECT_EQ(sdbg_getFunction(tee, "RawSCPIData", nullptr), nullptr);
  drv.queue("A\n");
  sdbgTest_read(tee, 2);
  sdbg_unitDone(tee, 1);
  EXPECT_TRUE(raw.inputs.empty());
  EXPECT_EQ(recorded(), "");
}

// A password never reaches a record or a trace; other parameters do.
TEST_F(SdbgTest, PasswordParametersAreMasked) {
  // From the first character after the separating blank, each one up to the end of the parameter
  // becomes one '*', quotes included: 'secret' gives eight. In the third case the second blank is
  // masked too, so 1 + 7 also gives eight, and the ';' inside the quotes does not end the mask.
  struct Case {
    const char* message;
    const char* recordedInput;
  } cases[] = {
      {"DIAG:BOOT:PAR:PASS 'secret'\n", "DIAG:BOOT:PAR:PASS ********~l"},
      {"diag:boot:params:password \"secret\"\n", "diag:boot:params:password ********~l"},
      {"DIAGNOSTIC7:BOOT:PAR:PASSWORD1  \"se;cr\"\n", "DIAGNOSTIC7:BOOT:PAR:PASSWORD1 ********~l"},
      {"DIAG:BOOT:PAR:PASS 'a''b'\n", "DIAG:BOOT:PAR:PASS ******~l"},
      {"DIAG:BOOT:PAR:PASS?\n", "DIAG:BOOT:PAR:PASS?~l"},
      {"DIAG:BOOT:PAR:USER 'joe'\n", "DIAG:BOOT:PAR:USER 'joe'~l"},
      {"DIAG:BOOT:PAR:PASSX 'joe'\n", "DIAG:BOOT:PAR:PASSX 'joe'~l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    drv.queue(c.message);
    sdbgTest_read(tee, static_cast<int>(strlen(c.message)));
    EXPECT_EQ(recorded(), c.recordedInput);
    sdbg_unitDone(tee, 1);
  }
}

TEST_F(SdbgTest, PasswordMaskFollowsUnitsAndUnget) {
  // A second unit on the same path, an unget of the separator and of a quote, a unit after it.
  const std::string msg = "DIAG:BOOT:PAR:HNAM 'h';PASS 'pw';HNAM 'x'\n";
  drv.queue(msg);
  for (size_t i = 0; i < msg.size(); ++i) {
    int16_t v = tee->getChar(tee);
    // Each of these values passes the tee twice. The mask must step back with the unget, or a
    // quote counted twice would end or restart the string in the wrong place.
    if (v == ' ' || v == '\'') {   // the lexer looks ahead and hands these back
      tee->vectors->ungetChar(tee);
      tee->getChar(tee);
    }
  }
  EXPECT_EQ(recorded(), "DIAG:BOOT:PAR:HNAM 'h';PASS ****;HNAM 'x'~l");
  sdbg_markHappening(tee, hap_invalidChar);
  EXPECT_EQ(sdbgTest_trace(tee).find("pw"), std::string::npos);
  // Recording off and on again while the password passes: still masked.
  sdbg_unitDone(tee, 1);
  drv.queue("PASS 'hidden'\n");
  sdbg_setMode(tee, SDBG_MODE_PASS);
  // These six values, "PASS '", are not recorded, so the later record holds no header to
  // recognise. The mask has to follow the traffic itself: the seven characters of hidden' become
  // stars.
  sdbgTest_read(tee, 6);
  sdbg_setMode(tee, SDBG_MODE_TRACE);
  sdbgTest_read(tee, 8);
  EXPECT_EQ(recorded(), "*******~l");
}

// Open fails cleanly at every allocation; the driver's handle is never touched.
TEST(SdbgOpen, RefusesAndReleasesEverythingWhenMemoryRunsOut) {
  FakeDriver drv;
  // A copy of the head, compared byte by byte after each failed open.
  const Drvr_Handle before = drv.head;
  CountingMemMgr probe;
  Drvr_Handle* tee = sdbg_open(&probe.mm, &drv.head, 1, 80, 10);
  ASSERT_NE(tee, nullptr);
  // Counts the allocations of one successful open, lines included, so that the loop can fail each
  // of them in turn and keeps up when their number changes.
  int needed = probe.allocations;
  sdbg_close(tee);
  EXPECT_EQ(probe.live, 0);
  for (int n = 1; n <= needed; ++n) {
    SCOPED_TRACE(n);
    CountingMemMgr mem;
    mem.failAt = n;
    EXPECT_EQ(sdbg_open(&mem.mm, &drv.head, 1, 80, 10), nullptr);
    EXPECT_EQ(mem.live, 0);
    EXPECT_EQ(memcmp(&drv.head, &before, sizeof before), 0);
  }
}

TEST(SdbgOpen, RefusesBadArguments) {
  FakeDriver drv;
  CountingMemMgr mem;
  EXPECT_EQ(sdbg_open(nullptr, &drv.head, 1, 80, 10), nullptr);
  EXPECT_EQ(sdbg_open(&mem.mm, nullptr, 1, 80, 10), nullptr);
  EXPECT_EQ(sdbg_open(&mem.mm, &drv.head, 0, 80, 10), nullptr);   // the in-place form
  EXPECT_EQ(sdbg_open(&mem.mm, &drv.head, 1, -80, 10), nullptr);
  EXPECT_EQ(mem.live, 0);
  sdbg_close(nullptr);
}

TEST(SdbgOpen, LinesOnlyWithBothWidthAndCount) {
  FakeDriver drv;
  CountingMemMgr mem;
  // Lines need a width and a count; either one at zero gives a working tee without them.
  for (auto [width, count, formatted] : {std::tuple{80, 10, true}, std::tuple{80, 0, false},
                                         std::tuple{0, 10, false}}) {
    Drvr_Handle* tee = sdbg_open(&mem.mm, &drv.head, 1, static_cast<int16_t>(width),
                                 static_cast<int16_t>(count));
    ASSERT_NE(tee, nullptr);
    EXPECT_EQ(sdbg_context(tee)->lines != nullptr, formatted);
    // No test code registers anything here, so a raw function that is present was installed by the
    // open itself to feed the formatter.
    EXPECT_EQ(sdbg_getFunction(tee, "RawSCPIData", nullptr) != nullptr, formatted);
    sdbg_close(tee);
    EXPECT_EQ(mem.live, 0);
  }
}

}  // namespace
