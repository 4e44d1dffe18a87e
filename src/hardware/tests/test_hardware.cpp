/*
 * Tests the common board base class and the latch manager, which gives named access to registers.
 * For the board class, a small subclass fills the inherited lists so that the formatting of
 * information and self-test results can be compared as text, taken from stdout or from the log.
 * For the latch manager, handles over a simulated register file are added under names, one is
 * selected, and values are then read or written through that selection. Adding and selecting must
 * come first, since the value calls act on the current selection.
 */
#include "src/hardware/Hardware.h"
#include "src/hardware/LatchManager.h"

#include "framework/logging.h"
#include "sim/core/register_file.h"
#include "src/hardware/tests/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Opens the inherited name and lists to the tests. ReadInfo succeeds without filling anything, so
// a list holds just what a test puts there.
class TestBoard : public Hardware {
 public:
  bool ReadInfo() override { return true; }
  void AddInfo(const char* a, const char* v) { infoList.emplace_back(a, v); }
  void SetName(const char* n) { name = n; }
  std::vector<SelfTestEntry>& Tests() { return selfTestList; }
};

TEST(Hardware, StartsUnknownWithEmptyListsAndBaseAnswers) {
  TestBoard b;
  EXPECT_EQ("UNKNOWN", b.GetName());
  // Old content shows that a failing GetInfo still empties the caller's string.
  std::string text = "stale";
  EXPECT_FALSE(b.GetInfo(&text));
  EXPECT_EQ("", text);
  Hardware::InfoList list;
  EXPECT_FALSE(b.GetInfo(&list));
  std::vector<Hardware::SelfTestEntry> tests;
  EXPECT_FALSE(b.GetSelfTestInfo(&tests));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(b.ShowInfo());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(b.SelfTest());
  EXPECT_FALSE(b.WriteInfo("a,b"));
  std::string version;
  EXPECT_FALSE(b.GetVersionString(version, 0));
}

TEST(Hardware, GetInfoJoinsPairsWithCommasAndNoTrailingComma) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> pairs;
    const char* expected;
  } cases[] = {
      {{{"Name", "Host"}}, "Name,Host"},
      {{{"Name", "Host"}, {"Part Number", "Q-1"}, {"Serial Number", ""}}, "Name,Host,Part Number,Q-1,Serial Number,"},
  };
  for (const Case& c : cases) {
    TestBoard b;
    for (auto [a, v] : c.pairs) b.AddInfo(a, v);
    std::string text;
    EXPECT_TRUE(b.GetInfo(&text));
    EXPECT_EQ(c.expected, text);
    Hardware::InfoList list;
    EXPECT_TRUE(b.GetInfo(&list));
    EXPECT_EQ(c.pairs.size(), list.size());
  }
}

TEST(Hardware, ShowInfoPrintsEveryPairInOrder) {
  TestBoard b;
  b.AddInfo("Name", "Motherboard");
  b.AddInfo("Hardware Revision", "3");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(b.ShowInfo());
  EXPECT_EQ("Hardware Information:\n\tName : Motherboard\n\tHardware Revision : 3\n",
            testing::internal::GetCapturedStdout());
}

// Splitting n commas gives n + 1 pieces, so even an empty text yields one empty piece. Pieces are
// appended to the vector, and each is reported on stdout, which is why the output is captured.
TEST(Hardware, GetInfoValsKeepsEmptyPieces) {
  struct Case {
    const char* values;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b", {"a", "", "b"}},
      {"", {""}},
      {"x,", {"x", ""}},
      {"one", {"one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    TestBoard b;
    std::vector<std::string> out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.pieces.size(), b.GetInfoVals(c.values, &out));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.pieces, out);
    for (const std::string& p : c.pieces)
      EXPECT_NE(std::string::npos, printed.find("Hardware::GetInfoVals(): Found value '" + p + "'.\n"));
  }
  // The count is the size of the whole vector, cut to 8 bits.
  TestBoard b;
  // 255 existing entries plus 2 new ones make 257, and 257 - 256 leaves 1.
  std::vector<std::string> out(255, "x");
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, b.GetInfoVals("p,q", &out));
  testing::internal::GetCapturedStdout();
}

TEST(Hardware, SelfTestEntryKeepsTextOnlyForFailures) {
  Hardware::SelfTestEntry e;
  // Set hands back the passed flag, so its result can be used directly as the outcome of the test.
  EXPECT_TRUE(e.Set("Video RAM", true, "ignored"));
  EXPECT_EQ("", e.text);
  EXPECT_FALSE(e.Set("Flash", false, "erase failed"));
  EXPECT_EQ("Flash", e.testName);
  EXPECT_EQ("erase failed", e.text);
  EXPECT_FALSE(e.passed);
}

// The flag selects failures only. An empty list returns false and logs nothing, not even the
// heading.
TEST(Hardware, ShowSelfTestInfoListsAllOrOnlyFailures) {
  TestBoard b;
  b.SetName("Motherboard");
  {
    LogCapture log;
    EXPECT_FALSE(b.ShowSelfTestInfo(false));
    EXPECT_EQ("", log.text());
  }
  b.Tests().resize(2);
  b.Tests()[0].Set("Clock", true, nullptr);
  b.Tests()[1].Set("ADC", false, "no answer");
  // The threshold is global state, saved here and restored at the end so that later tests log as
  // before.
  const int threshold = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(0);  // level 0 shows at every threshold
  {
    LogCapture log;
    EXPECT_TRUE(b.ShowSelfTestInfo(false));
    const std::string t = log.text();
    EXPECT_NE(std::string::npos, t.find("Motherboard self test info:"));
    EXPECT_NE(std::string::npos, t.find(" - Clock: OK, \r\n")) << t;
    EXPECT_NE(std::string::npos, t.find(" - ADC: FAILED, no answer"));
  }
  {
    // A second capture in its own scope, so that the lines of the full listing cannot satisfy or
    // spoil these checks.
    LogCapture log;
    EXPECT_TRUE(b.ShowSelfTestInfo(true));
    const std::string t = log.text();
    EXPECT_EQ(std::string::npos, t.find("Clock"));
    EXPECT_NE(std::string::npos, t.find(" - ADC: FAILED, no answer"));
  }
  SetC1PrintfLogThresholdLevel(threshold);
}

// --- latch manager ---

class LatchManagerTest : public ::testing::Test {
 protected:
  static constexpr UINT32 kBase = 0x52000000;
  void SetUp() override { ASSERT_EQ(OK, dev.map(kBase, 0x10)); }
  sim::RegisterFile dev{"latches", 0x10};
  MemMapAddress reg16{kBase, Address::RW, 0};
  // Bits 4 to 11 of this register are also reachable as a field, so two handles overlap here and a
  // test can tell by the value which one was used.
  MemMapAddress reg32{kBase + 4, Address::RW, 0};
  PassThruAddressHandle<UINT16> whole16{&reg16};
  MaskedAddressHandle<UINT32> field{&reg32, 4, 8};
  PassThruAddressHandle<UINT32> whole32{&reg32};
  LatchManager mgr;
};

TEST_F(LatchManagerTest, NothingRegisteredOrSelectedFails) {
  LogCapture log;
  EXPECT_FALSE(mgr.List(true));
  EXPECT_FALSE(mgr.SetActive("any"));
  const char* name = nullptr;
  EXPECT_FALSE(mgr.GetActive(name));
  unsigned long long v = 0;
  EXPECT_FALSE(mgr.GetValue(v));
  EXPECT_FALSE(mgr.SetValue(1));
  // Registering alone selects nothing: the first registered entry does not become active by
  // itself.
  mgr.Add({"Reg", &whole16});
  EXPECT_FALSE(mgr.GetValue(v));  // registered but not selected
  EXPECT_EQ("", log.text());
}

TEST_F(LatchManagerTest, LookupByExactNameAndFirstRegistrationWins) {
  EXPECT_TRUE(mgr.Add({"DAP Field", &field}));
  // Adding a name again reports success but keeps the first handle. With 0xAB0 in the register,
  // the field reads 0xAB where the whole register would give 0xAB0.
  EXPECT_TRUE(mgr.Add({"DAP Field", &whole32}));  // ignored
  EXPECT_TRUE(mgr.Add({"Host PUB ID Reg", &whole16}));
  dev.poke(4, 4, 0x00000AB0);
  dev.poke(0, 2, 0x1234);

  // Rows run in order and share the selection. A failed lookup, whether by other letter case, by a
  // mere prefix or by an empty name, must leave the earlier selection and its value in place.
  struct Case {
    const char* name;
    bool found;
    const char* active;  // selection afterwards
    unsigned long long value;
  } cases[] = {
      {"DAP Field", true, "DAP Field", 0xAB},  // the field, not the whole register
      {"dap field", false, "DAP Field", 0xAB},
      {"Host PUB ID Reg", true, "Host PUB ID Reg", 0x1234},
      {"Host PUB ID", false, "Host PUB ID Reg", 0x1234},
      {"", false, "Host PUB ID Reg", 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.found, mgr.SetActive(c.name));
    const char* active = nullptr;
    ASSERT_TRUE(mgr.GetActive(active));
    EXPECT_STREQ(c.active, active);
    unsigned long long v = 0;
    EXPECT_TRUE(mgr.GetValue(v));
    EXPECT_EQ(c.value, v);
  }
}

TEST_F(LatchManagerTest, SetValueGoesThroughTheHandlesWidthRules) {
  mgr.Add({"Field", &field});
  mgr.Add({"Whole16", &whole16});
  dev.poke(4, 4, 0xFFFFFFFF);
  ASSERT_TRUE(mgr.SetActive("Field"));
  // The low 8 bits are 00, so bits 4 to 11 are cleared and the ones around them stay: 0xFFFFF00F.
  EXPECT_TRUE(mgr.SetValue(0x1234500ULL));  // only the low 8 bits land in the field
  EXPECT_EQ(0xFFFFF00Fu, dev.peek(4, 4));
  ASSERT_TRUE(mgr.SetActive("Whole16"));
  EXPECT_TRUE(mgr.SetValue(0xAAAABBBBCCCCDDDDULL));
  EXPECT_EQ(0xDDDDu, dev.peek(0, 2));
}

TEST_F(LatchManagerTest, ActiveNameStaysValidAfterAnotherSelection) {
  // Names too long for a string's inline buffer, so a copied name would live on the heap.
  const std::string first = "Motherboard peak path A calibration DAC";
  const std::string second = "Acquisition board B trigger level comparator field with a longer name";
  mgr.Add({first, &whole16});
  mgr.Add({second, &field});
  ASSERT_TRUE(mgr.SetActive(first));
  const char* name = nullptr;
  ASSERT_TRUE(mgr.GetActive(name));
  ASSERT_TRUE(mgr.SetActive(second));
  // Compares text through the pointer obtained before the second selection, so the manager must
  // not hand out a pointer into storage that a new selection overwrites or frees.
  EXPECT_EQ(first, name);
  const char* now = nullptr;
  ASSERT_TRUE(mgr.GetActive(now));
  EXPECT_EQ(second, now);
}

TEST_F(LatchManagerTest, ConnectionsSelectingAndWritingAtOnceSeeWholeSelections) {
  const std::string names[2] = {"Motherboard peak path A calibration DAC",
                                "Acquisition board B trigger level comparator field with a longer name"};
  mgr.Add({names[0], &whole16});
  mgr.Add({names[1], &whole32});
  // Selected before the thread starts, so from here on there is a valid selection at every moment
  // and any failure in the loop below counts as an error.
  ASSERT_TRUE(mgr.SetActive(names[0]));
  std::atomic<bool> stop{false};
  std::thread selector([&] {
    for (int i = 0; i < 2000; ++i) {
      // Alternates between the two names while the main thread reads, to catch a name or handle
      // seen halfway through a change.
      mgr.SetActive(names[i & 1]);
      mgr.SetValue(static_cast<unsigned long long>(i));
    }
    stop = true;
  });
  int bad = 0;
  while (!stop) {
    const char* name = nullptr;
    // Comparing std::string with the pointer checks the full text, so a torn or dangling name
    // counts as bad, not just a null one.
    if (!mgr.GetActive(name) || (names[0] != name && names[1] != name)) ++bad;
    unsigned long long v = 0;
    if (!mgr.GetValue(v)) ++bad;
  }
  selector.join();
  EXPECT_EQ(0, bad);
}

TEST_F(LatchManagerTest, ListShowsNamesInByteOrderWithFourGroups) {
  // Added in an order that differs from the expected listing, so the sorting must come from the
  // manager.
  mgr.Add({"b16", &whole16});
  mgr.Add({"B32", &whole32});
  mgr.Add({"a", &field});
  dev.poke(0, 2, 0x1234);
  // The field takes bits 4 to 11 of 0xCAFE0010, which is 0x01, so the same register appears with
  // two different values in the listing.
  dev.poke(4, 4, 0xCAFE0010);
  const int threshold = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(0);
  {
    LogCapture log;
    EXPECT_TRUE(mgr.List(true));
    const std::string t = log.text();
    const auto b32 = t.find("B32 = 0x0000 0000 CAFE 0010");
    const auto a = t.find("a = 0x0000 0000 0000 0001");
    const auto b16 = t.find("b16 = 0x0000 0000 0000 1234");
    ASSERT_NE(std::string::npos, b32) << t;
    ASSERT_NE(std::string::npos, a) << t;
    ASSERT_NE(std::string::npos, b16) << t;
    EXPECT_LT(b32, a);  // 'B' < 'a' < 'b' in byte order
    EXPECT_LT(a, b16);
  }
  {
    LogCapture log;
    // With false the names are listed without values.
    EXPECT_TRUE(mgr.List(false));
    const std::string t = log.text();
    EXPECT_NE(std::string::npos, t.find("B32"));
    EXPECT_EQ(std::string::npos, t.find(" = 0x"));
  }
  SetC1PrintfLogThresholdLevel(threshold);
}

}  // namespace
