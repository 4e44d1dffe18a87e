// The generated catalogue opens in the message-catalogue module and yields its texts.
#include <gtest/gtest.h>

#include "framework/happenings.h"
#include "framework/memmgr.h"
#include "generated/catalogues/mcat.h"

namespace {

struct CatalogueTest : ::testing::Test {
  MemMgr* mm = nullptr;
  Mcat_Handle* h = nullptr;
  void SetUp() override {
    mm = os_memMgrOpen();
    ASSERT_NE(mm, nullptr);
    h = mcat_open(mm, &inst_mcat);
    ASSERT_NE(h, nullptr);
  }
  void TearDown() override {
    if (h) h->head.close(h);
    if (mm) mm->close(mm);
  }
};

TEST_F(CatalogueTest, EveryMessageIsFoundByItsIdentifierAndHasItsDefaultText) {
  ASSERT_NE(inst_mcat.table, nullptr);
  EXPECT_EQ(inst_mcat.messageCount, inst_mcat.table->count);
  for (uint16_t i = 0; i < inst_mcat.table->count; ++i) {
    const Mcat_MessageNode* m = inst_mcat.table->messages[i];
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->identifier, i);
    const uint8_t defaultLanguage = m->languageMap[0];
    ASSERT_GT(defaultLanguage, 0);
    ASSERT_LT(defaultLanguage, inst_mcat.languageCount);
    EXPECT_NE(m->languageMap[defaultLanguage], MCAT_NO_TEXT);
  }
}

TEST_F(CatalogueTest, StartsInEnglishAndAcceptsEveryCodeBelowTheLanguageCount) {
  EXPECT_EQ(h->getLanguage(h), mcat_english);
  EXPECT_EQ(inst_mcat.languageCount, 52);
  EXPECT_EQ(h->setLanguage(h, 51), hap_OK);
  EXPECT_EQ(h->setLanguage(h, 52), hap_MCATBadLanguage);
  EXPECT_EQ(h->setLanguage(h, -1), hap_MCATBadLanguage);
  EXPECT_EQ(h->getLanguage(h), 51);
}

TEST_F(CatalogueTest, EmptyMessageIsEmptyInEveryLanguage) {
  for (int language = 1; language < inst_mcat.languageCount; ++language) {
    ASSERT_EQ(h->setLanguage(h, static_cast<int8_t>(language)), hap_OK);
    const char* text = h->getMessage(h, MESS_stringNull);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "") << language;
  }
}

}  // namespace
