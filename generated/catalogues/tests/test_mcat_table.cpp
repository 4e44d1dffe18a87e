// The generated catalogue opens in the message-catalogue module and yields its texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST_F(CatalogueTest, LinearEditingHasItsVariantTextsAndOthersFallBackToEnglish) {
  const struct {
    uint8_t language;
    const char* text;
  } variants[] = {
      {mcat_language1, " Meter Maximum "},    {mcat_language2, " Meter Minimum "},
      {mcat_language3, " Recorder Maximum "}, {mcat_language4, " Recorder Minimum "},
      {mcat_language5, " Maximum Limit "},    {mcat_language6, " Minimum Limit "},
  };
  const std::string english = h->getMessage(h, MESS_AFUN_linear_editing);
  for (const auto& v : variants) {
    ASSERT_EQ(h->setLanguage(h, static_cast<int8_t>(v.language)), hap_OK);
    EXPECT_STREQ(h->getMessage(h, MESS_AFUN_linear_editing), v.text) << int(v.language);
  }
  // A language the message has no text for (language7, French) gives its English text.
  for (uint8_t language : {mcat_language7, mcat_french}) {
    ASSERT_EQ(h->setLanguage(h, static_cast<int8_t>(language)), hap_OK);
    EXPECT_EQ(h->getMessage(h, MESS_AFUN_linear_editing), english) << int(language);
  }
  EXPECT_EQ(english, " hello ");
}

TEST_F(CatalogueTest, InFrenchEveryMessageGivesItsEnglishText) {
  std::vector<std::string> english;
  for (uint16_t i = 0; i < inst_mcat.table->count; ++i)
    english.emplace_back(h->getMessage(h, inst_mcat.table->messages[i]));
  ASSERT_EQ(h->setLanguage(h, static_cast<int8_t>(mcat_french)), hap_OK);
  for (uint16_t i = 0; i < inst_mcat.table->count; ++i)
    EXPECT_EQ(h->getMessage(h, inst_mcat.table->messages[i]), english[i]) << i;
}

}  // namespace
