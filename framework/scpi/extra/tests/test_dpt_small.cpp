// Header-list blocks over a small tree that holds every kind of keyword variant: golden texts of
// the full, pruned and selected lists, the block framing, and the refusals of bad word lists.
#include <gtest/gtest.h>

#include <string>

#include "framework/scpi/extra/dpt.h"
#include "framework/scpi/tests/fake_drvr.h"

namespace {
// The first group is the command form and the second the query form, with 1 for present. The three
// values lead to "/nquery/", "?/qonly/" and no marker.
const Scpi_TreeInfo kCmd = {{1, 0, nullptr}, {0, 0, nullptr}, nullptr};
const Scpi_TreeInfo kQry = {{0, 0, nullptr}, {1, 0, nullptr}, nullptr};
const Scpi_TreeInfo kBoth = {{1, 0, nullptr}, {1, 0, nullptr}, nullptr};

// Distinct function-code variables (only their addresses matter here).
const Se_FcodeBodyS* const fcA = nullptr;
const Se_FcodeBodyS* const fcB = nullptr;
const Se_FcodeBodyS* const fcC = nullptr;

constexpr uint16_t kNone = 0xFFFF;

// [SENSe]:AVERage[:COUNt][:AUTO], [SENSe]:AVERage:STATe, [SENSe]:FREQuency
const Scpi_TreeElement elAuto = {nullptr, &kCmd, -1, 0, &fcA};
// The written "\0" and the literal's own terminator together form an empty second string, meaning
// no rest. "COUN\0T" below carries its rest there.
const Scpi_TreeEntry countEntries[] = {{&elAuto, "AUTO\0"}};
// The second field counts the entries and the third is the index of the default one. Here it is
// -1, so the golden line has ":AUTO" without brackets.
const Scpi_TreeNode countNode = {10, 1, -1, kNone, countEntries};
// With both a subnode and an info, COUNt gets a line of its own and is also the prefix of the AUTO
// line.
const Scpi_TreeElement elCount = {&countNode, &kBoth, -1, 0, &fcA};
const Scpi_TreeElement elAverState = {nullptr, &kBoth, -1, 0, &fcA};
const Scpi_TreeEntry averEntries[] = {{&elCount, "COUN\0T"}, {&elAverState, "STAT\0E"}};
// Default index 0 is COUNt, which is why it appears as "[:COUNt]" while STATe stays plain.
const Scpi_TreeNode averNode = {11, 2, 0, kNone, averEntries};
// A null info means that AVERage alone is no header; it shows up only as part of its children's
// lines.
const Scpi_TreeElement elAver = {&averNode, nullptr, -1, 0, &fcA};
const Scpi_TreeElement elFreq = {nullptr, &kBoth, -1, 0, &fcA};
const Scpi_TreeEntry sensEntries[] = {{&elAver, "AVER\0AGE"}, {&elFreq, "FREQ\0UENCY"}};
const Scpi_TreeNode sensNode = {12, 2, -1, kNone, sensEntries};
const Scpi_TreeElement elSens = {&sensNode, nullptr, -1, 0, &fcA};

// DIAGnostic{?:?}[:CHAN{?:?}], DIAGnostic{?:?}:HELP:HEADers?
const Scpi_TreeElement elHeaders = {nullptr, &kQry, -1, 0, &fcA};
const Scpi_TreeEntry helpEntries[] = {{&elHeaders, "HEAD\0ERS"}};
const Scpi_TreeNode helpNode = {13, 1, -1, kNone, helpEntries};
const Scpi_TreeElement elHelp = {&helpNode, nullptr, -1, 0, &fcA};
const Scpi_TreeElement elChan = {nullptr, &kBoth, -2, 0, &fcB};
const Scpi_TreeEntry diagEntries[] = {{&elChan, "CHAN\0"}, {&elChan, "CHAN*\0"}, {&elHelp, "HELP\0"}};
// Index 1 is the starred "CHAN*". It shares its element with "CHAN", and the two merge into the
// single keyword "[:CHAN{?:?}]".
const Scpi_TreeNode diagNode = {14, 3, 1, kNone, diagEntries};
const Scpi_TreeElement elDiag = {&diagNode, nullptr, -2, 0, &fcA};

// DISPlay and DISPlay[:WINDow{?:?}] (four variants, the last one the default)
const Scpi_TreeElement elWin = {nullptr, &kBoth, -2, 0, &fcC};
const Scpi_TreeEntry dispEntries[] = {
    {&elWin, "WIND\0"}, {&elWin, "WIND*\0"}, {&elWin, "WINDOW\0"}, {&elWin, "WINDOW*\0"}};
// The default index names only the last variant, yet the line merged from all four is bracketed.
const Scpi_TreeNode dispNode = {15, 4, 3, kNone, dispEntries};
const Scpi_TreeElement elDisp = {&dispNode, &kBoth, -1, 0, &fcB};

const Scpi_TreeElement elAbort = {nullptr, &kCmd, -1, 0, &fcA};
const Scpi_TreeElement elAbort2 = {nullptr, &kCmd, 2, 0, &fcA};
const Scpi_TreeElement elCw = {nullptr, &kQry, -2, 0, &fcB};
const Scpi_TreeElement elGate = {nullptr, &kBoth, -2, 0, &fcC};
const Scpi_TreeElement elLine = {nullptr, &kCmd, -2, 0, &fcC};
const Scpi_TreeElement elMem = {nullptr, &kBoth, -1, 0, &fcB};
const Scpi_TreeElement elStat = {nullptr, &kQry, -1, 0, &fcB};
const Scpi_TreeElement elStatus = {nullptr, &kQry, -1, 0, &fcC};  // another function code

// Golden lines follow this table, each at the place of its first variant. Sharing an element is
// not enough to merge: ABOR and ABOR1 both use elAbort but stay apart. MEM and MEMORY pair up as
// ":MEMory", leaving MEMO by itself. STAT and STATUS have different elements and so remain two
// lines.
const Scpi_TreeEntry rootEntries[] = {
    {&elAbort, "ABOR\0"},      {&elAbort, "ABOR1\0"},     {&elAbort2, "ABOR2\0"},
    {&elAbort, "ABORT\0"},     {&elAbort, "ABORT1\0"},    {&elAbort2, "ABORT2\0"},
    {&elCw, "CW*\0"},          {&elDiag, "DIAG*\0"},      {&elDiag, "DIAGNOSTIC*\0"},
    {&elDisp, "DISP\0LAY"},    {&elGate, "GATE\0"},       {&elGate, "GATE*\0"},
    {&elGate, "GATESET\0"},    {&elGate, "GATESET*\0"},   {&elLine, "LINE\0"},
    {&elLine, "LINE*\0"},      {&elMem, "MEM\0"},         {&elMem, "MEMO\0"},
    {&elMem, "MEMORY\0"},      {&elSens, "SENS\0"},       {&elSens, "SENSE\0"},
    {&elStat, "STAT\0"},       {&elStatus, "STATUS\0"},
};
// Index 19, counted from 0, is "SENS". The entry count follows the table by itself, but this index
// must be raised when an entry is inserted before it.
const Scpi_TreeNode rootNode = {1, sizeof rootEntries / sizeof rootEntries[0], 19, kNone, rootEntries};

const Scpi_TreeElement elCls = {nullptr, &kCmd, -1, 0, &fcA};
const Scpi_TreeElement elEse = {nullptr, &kBoth, -1, 0, &fcA};
const Scpi_TreeElement elIdn = {nullptr, &kQry, -1, 0, &fcA};
// "_TRG" has a query form through elIdn, so only its leading '_' keeps it out of the golden common
// lines.
const Scpi_TreeEntry commonEntries[] = {
    {&elCls, "CLS\0"}, {&elEse, "ESE\0"}, {&elIdn, "IDN\0"}, {&elIdn, "_TRG\0"}};
const Scpi_TreeNode commonNode = {2, 4, -1, kNone, commonEntries};

// The diagnostic lines are kept apart from those before and after them, so the pruned list is head
// plus tail and the selected one is this string.
const std::string kDiagLines =
    ":DIAGnostic{?:?}[:CHAN{?:?}]\n"
    ":DIAGnostic{?:?}:HELP:HEADers?/qonly/\n";
const std::string kHeadLines =
    ":ABORt/nquery/\n"
    ":ABORt1/nquery/\n"
    ":ABORt2/nquery/\n"
    ":CW{?:?}?/qonly/\n";
const std::string kTailLines =
    ":DISPlay\n"
    ":DISPlay[:WINDow{?:?}]\n"
    ":GATEset{?:?}\n"
    ":LINE{?:?}/nquery/\n"
    ":MEMory\n"
    ":MEMO\n"
    "[:SENSe]:AVERage[:COUNt]\n"
    "[:SENSe]:AVERage[:COUNt]:AUTO/nquery/\n"
    "[:SENSe]:AVERage:STATe\n"
    "[:SENSe]:FREQuency\n"
    ":STAT?/qonly/\n"
    ":STATUS?/qonly/\n";
const std::string kCommonLines = "*CLS/nquery/\n*ESE\n*IDN?/qonly/\n";
// Strings at namespace scope are initialised in their order of definition within a source file, so
// kAll has to follow its three parts.
const std::string kAll = kHeadLines + kDiagLines + kTailLines;

// The 1 added is the newline after the header. Nine bytes of lines give length 10, two digits, and
// so "#210\n" in front of them.
std::string framed(const std::string& lines) {
  std::string length = std::to_string(lines.size() + 1);
  return "#" + std::to_string(length.size()) + length + "\n" + lines;
}

struct DptFixture : ::testing::Test {
  alignas(8) unsigned char block[1024];
  Scpi_Arena* arena = nullptr;
  Scpi_OpInfo oi{};
  FakeDrvr out;
  void SetUp() override {
    ASSERT_EQ(scpi_memInit(block, sizeof block, &arena), 0);
    oi.arena = arena;
    oi.instRoot = &rootNode;
    oi.commonRoot = &commonNode;
  }
  // Only the pointer is stored, so the text must outlive the value; the string literals used here
  // do. A null text is accepted as well.
  static Scpi_ParmValue words(const char* text) {
    Scpi_ParmValue v{};
    v.kind = se_dtBlock;
    v.data.text = text;
    return v;
  }
};

TEST_F(DptFixture, FullListMergesVariantsAndAppendsCommonCommands) {
  EXPECT_EQ(scpi_formDptFullBlock(out.handle(), nullptr, nullptr, &oi, nullptr), hap_OK);
  EXPECT_EQ(out.out, framed(kAll + kCommonLines));
}

TEST_F(DptFixture, WordListsPruneOrSelect) {
  // The formatter decides what the words do. Pruning "DIAG*" alone leaves the long keyword listed
  // in capitals, whereas selecting ":ABOR" without ":ABORT" still gives the merged ":ABORt". The
  // substr up to ":CW" picks the three ABORt lines.
  const struct {
    const char* words;
    Scpi_Formatter formatter;
    std::string lines;
  } rows[] = {
      {"DIAG*, DIAGNOSTIC*", scpi_formDptFullPrunedBlock, kHeadLines + kTailLines + kCommonLines},
      {"DIAG*, DIAGNOSTIC*", scpi_formDptSelectedBlock, kDiagLines},
      {" :DIAGNOSTIC* ,\t:DIAG*", scpi_formDptSelectedBlock, kDiagLines},
      // Only the short keyword is pruned: the long one is then listed by itself.
      {"DIAG*", scpi_formDptFullPrunedBlock,
       kHeadLines + ":DIAGNOSTIC{?:?}[:CHAN{?:?}]\n:DIAGNOSTIC{?:?}:HELP:HEADers?/qonly/\n" +
           kTailLines + kCommonLines},
      // A ':' word applies to the top level only; a plain word at every level.
      {":AVER", scpi_formDptFullPrunedBlock, kAll + kCommonLines},
      {"AVER", scpi_formDptFullPrunedBlock,
       kHeadLines + kDiagLines +
           ":DISPlay\n:DISPlay[:WINDow{?:?}]\n:GATEset{?:?}\n:LINE{?:?}/nquery/\n:MEMory\n:MEMO\n"
           "[:SENSe]:FREQuency\n:STAT?/qonly/\n:STATUS?/qonly/\n" + kCommonLines},
      {":SENS,:SENSE,:STAT,:STATUS,:ABOR,:ABOR1,:ABOR2", scpi_formDptSelectedBlock,
       kHeadLines.substr(0, kHeadLines.find(":CW")) +
           "[:SENSe]:AVERage[:COUNt]\n[:SENSe]:AVERage[:COUNt]:AUTO/nquery/\n"
           "[:SENSe]:AVERage:STATe\n[:SENSe]:FREQuency\n:STAT?/qonly/\n:STATUS?/qonly/\n"},
      // No words: the whole tree in both modes.
      {"", scpi_formDptFullPrunedBlock, kAll + kCommonLines},
      {"", scpi_formDptSelectedBlock, kAll},
      {nullptr, scpi_formDptSelectedBlock, kAll},
  };
  for (const auto& r : rows) {
    // The rows share one output object, so the previous answer is cleared before the exact
    // comparison.
    out.out.clear();
    Scpi_ParmValue v = words(r.words);
    void* mark = scpi_memMark(arena);
    EXPECT_EQ(r.formatter(out.handle(), &v, nullptr, &oi, nullptr), hap_OK) << r.words;
    EXPECT_EQ(out.out, framed(r.lines)) << (r.words ? r.words : "(null)");
    EXPECT_EQ(scpi_memMark(arena), mark);
  }
}

TEST_F(DptFixture, BlockLengthCountsEveryByteAfterTheLengthDigits) {
  ASSERT_EQ(scpi_formDptFullBlock(out.handle(), nullptr, nullptr, &oi, nullptr), hap_OK);
  const std::string& s = out.out;
  ASSERT_GE(s.size(), 3u);
  ASSERT_EQ(s[0], '#');
  int digits = s[1] - '0';
  ASSERT_GE(digits, 1);
  // The length is read from the text itself rather than through framed(), so a wrong count in that
  // helper could not hide here.
  size_t length = std::stoul(s.substr(2, static_cast<size_t>(digits)));
  EXPECT_EQ(s.size() - 2 - static_cast<size_t>(digits), length);
  EXPECT_EQ(s[2 + static_cast<size_t>(digits)], '\n');
  EXPECT_EQ(s.back(), '\n');
}

TEST_F(DptFixture, EmptyTreeIsAnEmptyBlock) {
  // The entry pointer is valid but the count is 0, so any entry that was listed would show up in
  // the output.
  const Scpi_TreeNode empty = {3, 0, -1, kNone, rootEntries};
  oi.instRoot = &empty;
  EXPECT_EQ(scpi_formDptSelectedBlock(out.handle(), nullptr, nullptr, &oi, nullptr), hap_OK);
  // One length digit and a length of 1: the header's newline is the whole content.
  EXPECT_EQ(out.out, "#11\n");
}

TEST_F(DptFixture, BadWordListsAreRefusedBeforeAnythingIsSent) {
  // The rows cover a missing word before, after and between commas, a missing comma, a ':' without
  // a word, and a foreign separator. Blanks alone are refused too, although the empty text counts
  // as no words.
  const char* rows[] = {",DIAG*", "DIAG*,", "DIAG*,,AVER", "DIAG* AVER", ":", "DIAG*;AVER",
                        "  ", "DIAG*, :"};
  for (const char* text : rows) {
    out.out.clear();
    Scpi_ParmValue v = words(text);
    void* mark = scpi_memMark(arena);
    EXPECT_EQ(scpi_formDptFullPrunedBlock(out.handle(), &v, nullptr, &oi, nullptr), hap_systemError)
        << text;
    EXPECT_EQ(out.out, "") << text;
    EXPECT_EQ(scpi_memMark(arena), mark) << text;
  }
}

TEST_F(DptFixture, WordListThatDoesNotFitTheArenaIsRefused) {
  // The words fit, the pointer list does not.
  alignas(8) unsigned char small[40];
  Scpi_Arena* a = nullptr;
  ASSERT_EQ(scpi_memInit(small, sizeof small, &a), 0);
  oi.arena = a;
  Scpi_ParmValue v = words("A,B,C,D");
  EXPECT_EQ(scpi_formDptFullPrunedBlock(out.handle(), &v, nullptr, &oi, nullptr), hap_outOfMemory);
  // Not even the words fit.
  Scpi_ParmValue w = words("DIAGNOSTIC*, DIAGNOSTIC*, DIAGNOSTIC*, DIAGNOSTIC*");
  // The text alone has 4 * 11 + 3 * 2 = 50 characters, more than the 40 bytes of the whole buffer.
  EXPECT_EQ(scpi_formDptSelectedBlock(out.handle(), &w, nullptr, &oi, nullptr), hap_outOfMemory);
  EXPECT_EQ(out.out, "");
  // One word still fits and works.
  Scpi_ParmValue one = words("DIAG*");
  // The same small arena is used again, so this succeeds only if the two refused calls left enough
  // room behind.
  EXPECT_EQ(scpi_formDptFullPrunedBlock(out.handle(), &one, nullptr, &oi, nullptr), hap_OK);
  EXPECT_EQ(out.out, framed(kHeadLines + ":DIAGNOSTIC{?:?}[:CHAN{?:?}]\n"
                            ":DIAGNOSTIC{?:?}:HELP:HEADers?/qonly/\n" + kTailLines + kCommonLines));
}

TEST_F(DptFixture, MissingParserStateIsRefused) {
  EXPECT_EQ(scpi_formDptFullBlock(out.handle(), nullptr, nullptr, nullptr, nullptr), hap_systemError);
  // The roots stay set, so the null arena is the only thing missing when the words have to be
  // stored.
  oi.arena = nullptr;
  Scpi_ParmValue v = words("DIAG*");
  EXPECT_EQ(scpi_formDptSelectedBlock(out.handle(), &v, nullptr, &oi, nullptr), hap_systemError);
  EXPECT_EQ(out.out, "");
}
}  // namespace
