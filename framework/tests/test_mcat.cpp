// Message catalogue: language selection, fallback to the default language, unknown messages.
#include <gtest/gtest.h>

#include "framework/happenings.h"
#include "framework/mcat.h"
#include "framework/memmgr.h"

namespace {

int version400(const void*) { return 400; }
int version405(const void*) { return 405; }
int version310(const void*) { return 310; }

// Two messages as the generator makes them: one shares an English-only map, the other has
// English and six variants on the free codes 32 to 37.
struct Fixture {
  uint8_t englishOnly[52];
  uint8_t variants[52];
  const char* helloTexts[1] = {"Hello"};
  const char* editingTexts[7] = {"Linear", " Meter Maximum ", " Meter Minimum ",
                                 " Recorder Maximum ", " Recorder Minimum ", " Maximum Limit ",
                                 " Minimum Limit "};
  Mcat_MessageNode hello{englishOnly, 0, helloTexts};
  Mcat_MessageNode editing{variants, 1, editingTexts};
  Mcat_MessageNode outsider{englishOnly, 1, helloTexts};   // same identifier, not in the table
  Mcat_MessageNode negative{englishOnly, -1, helloTexts};
  const Mcat_MessageNode* messages[2] = {&hello, &editing};
  Mcat_TableNode node{2, messages, nullptr};
  Mcat_Info info{{version400, nox_infoFail}, {}, 52, 0, 2, &node};
  Fixture() {
    for (int i = 0; i < 52; ++i) englishOnly[i] = variants[i] = MCAT_NO_TEXT;
    englishOnly[0] = variants[0] = mcat_english;
    englishOnly[mcat_english] = variants[mcat_english] = 0;
    for (int c = 32; c <= 37; ++c) variants[c] = static_cast<uint8_t>(c - 31);
  }
};

class McatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = os_memMgrOpen();
    mc = mcat_open(mm, &f.info);
    ASSERT_NE(mc, nullptr);
  }
  void TearDown() override {
    mc->head.close(mc);
    mm->close(mm);
  }
  Fixture f;
  MemMgr* mm = nullptr;
  Mcat_Handle* mc = nullptr;
};

TEST_F(McatTest, StartsInTheDefaultLanguage) {
  EXPECT_EQ(mc->head.version(mc), 400);
  EXPECT_EQ(mc->getLanguage(mc), mcat_english);
  EXPECT_STREQ(mc->getMessage(mc, &f.hello), "Hello");
}

TEST_F(McatTest, TextsByLanguageWithFallback) {
  struct Case { uint8_t language; const Mcat_MessageNode* message; const char* text; } cases[] = {
      {mcat_french, &f.hello, "Hello"},
      {mcat_french, &f.editing, "Linear"},
      {mcat_language2, &f.editing, " Meter Minimum "},
      {mcat_language6, &f.editing, " Minimum Limit "},
      {mcat_language6, &f.hello, "Hello"},
      {mcat_english, &f.editing, "Linear"},
      {mcat_language20, &f.editing, "Linear"},
      {0, &f.editing, "Linear"},   // code 0 reads the default text
  };
  for (const Case& c : cases) {
    ASSERT_EQ(mc->setLanguage(mc, static_cast<int8_t>(c.language)), hap_OK);
    EXPECT_STREQ(mc->getMessage(mc, c.message), c.text) << int(c.language);
  }
}

TEST_F(McatTest, BadLanguageIsRefusedAndKept) {
  ASSERT_EQ(mc->setLanguage(mc, mcat_german), hap_OK);
  struct Case { int8_t language; HapCode result; } cases[] = {
      {52, hap_MCATBadLanguage}, {-1, hap_MCATBadLanguage}, {127, hap_MCATBadLanguage},
      {-128, hap_MCATBadLanguage}};
  for (const Case& c : cases) {
    EXPECT_EQ(mc->setLanguage(mc, c.language), c.result) << int(c.language);
    EXPECT_EQ(mc->getLanguage(mc), mcat_german);
  }
  EXPECT_EQ(mc->setLanguage(mc, 51), hap_OK);
  EXPECT_EQ(mc->getLanguage(mc), 51);
}

TEST_F(McatTest, MessagesOutsideTheCatalogueGiveEmptyText) {
  EXPECT_STREQ(mc->getMessage(mc, nullptr), "");
  EXPECT_STREQ(mc->getMessage(mc, &f.outsider), "");
  EXPECT_STREQ(mc->getMessage(mc, &f.negative), "");
  Mcat_MessageNode far{f.englishOnly, 2, f.helloTexts};   // identifier beyond the node
  EXPECT_STREQ(mc->getMessage(mc, &far), "");
}

TEST_F(McatTest, LaterTableNodesAreSearched) {
  Mcat_MessageNode second{f.englishOnly, 0, f.editingTexts};
  const Mcat_MessageNode* more[1] = {&second};
  Mcat_TableNode next{1, more, nullptr};
  f.node.next = &next;
  EXPECT_STREQ(mc->getMessage(mc, &second), "Linear");
  f.node.next = nullptr;
}

TEST(McatOpen, TableVersionMustShareTheMajorVersion) {
  Fixture f;
  MemMgr* mm = os_memMgrOpen();
  struct Case { Nox_InfoVersionOp version; bool opens; } cases[] = {
      {version400, true}, {version405, true}, {version310, false}};
  for (const Case& c : cases) {
    f.info.head.version = c.version;
    Mcat_Handle* h = mcat_open(mm, &f.info);
    EXPECT_EQ(h != nullptr, c.opens);
    if (h) h->head.close(h);
  }
  EXPECT_EQ(mcat_open(nullptr, &f.info), nullptr);
  EXPECT_EQ(mcat_open(mm, nullptr), nullptr);
  mm->close(mm);
}

}  // namespace
