#include <gtest/gtest.h>

#include <cstring>

#include "framework/scpi/tests/test_tree.h"
#include "framework/scpi/tree.h"

namespace {
Scpi_Token mnem(const char* text) {
  Scpi_Token t{};
  t.mnem.length = static_cast<uint16_t>(std::strlen(text));
  std::memcpy(t.mnem.text, text, t.mnem.length);
  return t;
}

TEST(Lookup, KeywordComparison) {
  const struct { const char* text; const char* keyword; int want; } rows[] = {
      {"MEAS", "MEAS\0URE", 0},   {"MEASURE", "MEAS\0URE", 0}, {"MEASU", "MEAS\0URE", -1},
      {"MEA", "MEAS\0URE", -1},   {"MEASUREX", "MEAS\0URE", 1}, {"MEAT", "MEAS\0URE", 1},
      {"ABOR1", "ABOR\0T", -1},   {"ABORT", "ABOR1\0", 1},     {"FEED", "FEED\0", 0},
      {"MAXI", "MAX\0IMUM", -1},
  };
  for (const auto& r : rows)
    EXPECT_EQ(scpi_compareKeyword(r.text, static_cast<int>(std::strlen(r.text)), r.keyword), r.want)
        << r.text << " " << r.keyword;
}

// Every keyword of the test tree's root is found by its short and its long form.
TEST(Lookup, EveryRootKeywordIsFound) {
  const Scpi_TreeNode* root = testInstTable.root;
  for (uint16_t i = 0; i < root->count; ++i) {
    const char* k = root->entries[i].keyword;
    std::string shortForm(k), longForm = shortForm + std::string(k + shortForm.size() + 1);
    Scpi_Token s = mnem(shortForm.c_str()), l = mnem(longForm.c_str());
    EXPECT_EQ(scpi_lookUpTree(root, &s, nullptr), root->entries[i].element) << shortForm;
    EXPECT_EQ(scpi_lookUpTree(root, &l, nullptr), root->entries[i].element) << longForm;
  }
}

struct HeaderTest : ::testing::Test {
  alignas(8) unsigned char block[2048];
  Scpi_Arena* arena = nullptr;
  Scpi_OpInfo oi{};
  Scpi_TreePos path{};
  void SetUp() override {
    scpi_memInit(block, sizeof block, &arena);
    oi.arena = arena;
    scpi_semRootHead(&path, testInstTable.root, nullptr);
  }
  HapCode comp(const char* m, uint8_t query) {
    Scpi_Token t = mnem(m);
    uint32_t size = 0;
    const Scpi_ParmDesc* const* cursor = nullptr;
    return scpi_semHeadComp(&t, &oi, &size, &cursor, &path, query, arena, 0);
  }
};

TEST_F(HeaderTest, DefaultEntriesAndSuffixes) {
  EXPECT_EQ(comp("FREQ", 1), hap_OK);  // SENSe and FREQuency's CW are both defaults
  ASSERT_NE(oi.operation, nullptr);
  EXPECT_EQ(oi.operation->suffixes->suffix[0], 1);
  EXPECT_EQ(oi.operation->suffixes->suffix[1], 0);
  EXPECT_EQ(oi.responsePending, 1);
  EXPECT_EQ(path.count, 0);  // the path itself does not move
  Scpi_Token diag = mnem("DIAG");
  EXPECT_EQ(scpi_semHeadEle(&diag, &path, &oi, 0), hap_OK);
  EXPECT_EQ(path.count, 1);
  EXPECT_EQ(path.suffix[0], 1);
}

TEST_F(HeaderTest, Failures) {
  EXPECT_EQ(comp("NOPE", 0), hap_headerNotFound);
  EXPECT_EQ(comp("EXPR", 1), hap_treePathInvalid);  // no query form and no default below
  Scpi_Token leaf = mnem("LEAF");
  EXPECT_EQ(scpi_semHeadEle(&leaf, &path, &oi, 0), hap_treePathInvalid);
  EXPECT_EQ(path.node, testInstTable.root);
  EXPECT_EQ(path.count, 0);
  Scpi_Token big = mnem("DIAG99999");
  EXPECT_EQ(scpi_semHeadEle(&big, &path, &oi, 0), hap_headerNotFound);
}

TEST_F(HeaderTest, FullPathIsRefusedWithoutOverrun) {
  path.count = SCPI_MAX_SUFFIXES;
  Scpi_Token diag = mnem("DIAG3");
  EXPECT_EQ(scpi_semHeadEle(&diag, &path, &oi, 0), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  EXPECT_EQ(path.count, SCPI_MAX_SUFFIXES);
}

TEST_F(HeaderTest, OperationRecordThatDoesNotFitIsRefused) {
  unsigned char small[48];
  scpi_memInit(small, sizeof small, &arena);
  EXPECT_EQ(comp("PAIR", 0), hap_systemError);
}

TEST(Lookup, TriggerElement) {
  uint8_t query = 0;
  EXPECT_NE(scpi_treeFindTrg(testCommonTable.root, &query, nullptr), nullptr);
  EXPECT_EQ(query, 1);
  EXPECT_EQ(scpi_treeFindTrg(testInstTable.root, &query, nullptr), nullptr);
}
}  // namespace
