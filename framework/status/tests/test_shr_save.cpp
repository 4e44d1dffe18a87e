// Status save and recall: registers and the error queue into a save/recall image and back, the
// flags that choose the parts, and refusals that leave the reporter reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/memmgr.h"
#include "framework/savrcl.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "framework/status/tests/fake_stream.h"

namespace {

// Carries the status of handle a into handle b through a byte buffer: dirty() changes a, save()
// writes it to image, recall() reads those bytes into b, and reg() and drain() show what arrived.
// save() leaves the written length in size and recall() reads that many bytes by default, so a
// recall depends on the save before it. The flags are bits: 1 for the registers, 2 for the error
// queue, 4 for the status byte. The refusal tests expect b to end with an empty queue and default
// registers.
class ShrSave : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = os_memMgrOpen();
    a = shr_open(mm, inst_shr);
    b = shr_open(mm, inst_shr);
    img = savRcl_open(mm);
    scratch = savRcl_open(mm);
    ASSERT_TRUE(a && b && img && scratch);
    image.assign(8192, 0);
  }
  void TearDown() override {
    // What was opened on mm is closed before mm itself.
    a->reporter.head.close(a);
    b->reporter.head.close(b);
    img->head.close(img);
    scratch->head.close(scratch);
    mm->close(mm);
  }
  HapCode save(HrScpiHandle* h, uint32_t flags) {
    img->beginWrite(img, image.data(), static_cast<uint32_t>(image.size()));
    HapCode r = h->saveStatus(h, img, scratch, flags);
    // The length is taken even when saveStatus() failed, so size belongs to the latest attempt.
    size = img->endWrite(img);
    return r;
  }
  HapCode recall(HrScpiHandle* h, uint32_t flags, uint32_t bytes = 0) {
    // A bytes value of 0 stands for the whole last image; another value cuts it short.
    img->beginRead(img, image.data(), bytes ? bytes : size);
    return h->recallStatus(h, img, flags);
  }
  void reportText(HrScpiHandle* h, HapCode c, const std::string& t) {
    h->reporter.reportText(&h->reporter, c, "%s", t.c_str());
  }
  // Reads until the error number comes back as 0, which marks the empty queue. This uses the queue
  // up, so a second drain() of the same handle returns nothing. An entry looks like "-221 Settings
  // conflict;channel B".
  std::vector<std::string> drain(HrScpiHandle* h) {
    std::vector<std::string> out;
    for (;;) {
      int16_t n = 0;
      char t[400];
      h->readError(h, sizeof t, &n, t);
      if (n == 0) return out;
      out.push_back(std::to_string(n) + " " + t);
    }
  }
  uint16_t reg(HrScpi_GetRegOp op, HrScpiHandle* h, const HrScpi_RegElement& e) {
    int16_t v = -1;
    EXPECT_EQ(op(h, &e, &v), hap_OK);
    // The cast keeps bit 15 from turning the value negative: 0x8000 arrives as -32768 and is
    // returned as 32768.
    return static_cast<uint16_t>(v);
  }
  // Changes on `a` that differ from the defaults.
  void dirty(HrScpiHandle* h) {
    h->setEnable(h, &REG_STAT_OPER, 0x1234);
    h->setPositiveTransition(h, &REG_STAT_QUES, 0x0F0F);
    h->reporter.report(&h->reporter, HAP_STAT_DEV_ONE_COND_SET);
    reportText(h, HAP_SETTINGS_CONFLICT, "channel B");
    h->reporter.report(&h->reporter, hap_syntax);
  }

  MemMgr* mm = nullptr;
  HrScpiHandle* a = nullptr;
  HrScpiHandle* b = nullptr;
  SavRcl_Handle* img = nullptr;
  SavRcl_Handle* scratch = nullptr;
  std::vector<uint8_t> image;
  uint32_t size = 0;
};

TEST_F(ShrSave, RegistersAndQueueComeBack) {
  dirty(a);
  ASSERT_EQ(save(a, 3), hap_OK);
  ASSERT_EQ(recall(b, 3), hap_OK);
  EXPECT_EQ(img->endRead(img), hap_OK);
  EXPECT_EQ(reg(b->getEnable, b, REG_STAT_OPER), 0x1234);
  EXPECT_EQ(reg(b->getPositiveTransition, b, REG_STAT_QUES), 0x0F0F);
  EXPECT_EQ(reg(b->getCondition, b, REG_STAT_DEV), reg(a->getCondition, a, REG_STAT_DEV));
  // Equal conditions alone would also hold if the bit had been set in neither handle.
  EXPECT_NE(reg(b->getCondition, b, REG_STAT_DEV), 0);
  // Saving leaves a's queue in place, so it can still be read here and compared in order.
  EXPECT_EQ(drain(b), drain(a));
}

TEST_F(ShrSave, QueueItemsSkippedWhenOnlyRegistersAsked) {
  dirty(a);
  ASSERT_EQ(save(a, 3), hap_OK);
  // The image holds both parts; leaving queue items out is not an error.
  ASSERT_EQ(recall(b, 1), hap_OK);
  EXPECT_EQ(reg(b->getEnable, b, REG_STAT_OPER), 0x1234);
  EXPECT_TRUE(drain(b).empty());
}

TEST_F(ShrSave, RecallAskingForMoreThanSavedFailsAndResets) {
  dirty(a);
  ASSERT_EQ(save(a, 1), hap_OK);
  // b gets changes of its own first, so the defaults found below prove a reset and not an
  // untouched handle.
  dirty(b);
  EXPECT_EQ(recall(b, 3), hap_fail);
  EXPECT_EQ(reg(b->getEnable, b, REG_STAT_OPER), REG_STAT_OPER.enable);
  EXPECT_EQ(reg(b->getPositiveTransition, b, REG_STAT_QUES), REG_STAT_QUES.ptr);
  EXPECT_TRUE(drain(b).empty());
}

TEST_F(ShrSave, WrappedTextIsSavedAsOnePiece) {
  auto text = [](char c) { return std::string(140, c); };
  for (char c = 'a'; c < 'h'; ++c) reportText(a, HAP_SETTINGS_CONFLICT, text(c));
  int16_t n;
  char t[400];
  // Two entries are taken out at the front to make room for the text that wraps.
  a->readError(a, sizeof t, &n, t);
  a->readError(a, sizeof t, &n, t);
  reportText(a, HAP_SETTINGS_CONFLICT, text('w'));   // wraps round the ring's end
  ASSERT_EQ(save(a, 2), hap_OK);
  ASSERT_EQ(recall(b, 2), hap_OK);
  std::vector<std::string> got = drain(b);
  // Seven texts, 'a' to 'g', less two read, plus 'w' makes 6.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got.back(), "-221 Settings conflict;" + text('w'));
  EXPECT_EQ(got, drain(a));
}

TEST_F(ShrSave, ChangedPayloadByteFailsChecksumAndResets) {
  dirty(a);
  ASSERT_EQ(save(a, 3), hap_OK);
  const std::string needle = "channel B";
  // The search stops at size because the rest of the 8192 bytes is not part of the image.
  auto at = std::search(image.begin(), image.begin() + size, needle.begin(), needle.end());
  ASSERT_NE(at, image.begin() + size);
  *at = 'C';   // same length, only the checksum can tell
  EXPECT_EQ(recall(b, 3), hap_fail);
  EXPECT_TRUE(drain(b).empty());
  EXPECT_EQ(reg(b->getEnable, b, REG_STAT_OPER), REG_STAT_OPER.enable);
}

TEST_F(ShrSave, TruncatedImageFailsAndResets) {
  dirty(a);
  ASSERT_EQ(save(a, 3), hap_OK);
  // Half an image may fail with any code other than hap_OK.
  EXPECT_NE(recall(b, 3, size / 2), hap_OK);
  EXPECT_TRUE(drain(b).empty());
  EXPECT_EQ(reg(b->getEnable, b, REG_STAT_OPER), REG_STAT_OPER.enable);
}

TEST_F(ShrSave, StatusByteNeedsDriverAndIsNeverTakenBack) {
  // With no stream registered, flag 4 makes the whole save fail.
  EXPECT_EQ(save(a, 4), hap_systemError);
  FakeStream sa, sb;
  a->registerHandle(a, "stream", &sa.head);
  b->registerHandle(b, "stream", &sb.head);
  a->setEnable(a, &REG_STATUS_BYTE, 0x20);
  dirty(a);
  ASSERT_EQ(save(a, 7), hap_OK);
  ASSERT_EQ(recall(b, 7), hap_OK);
  EXPECT_EQ(sb.enable, 0);   // the status byte item is skipped
  EXPECT_EQ(reg(b->getEnable, b, REG_STAT_OPER), 0x1234);
}

TEST_F(ShrSave, NullArgumentsAndForeignImage) {
  EXPECT_EQ(a->saveStatus(nullptr, img, scratch, 3), hap_systemError);
  EXPECT_EQ(a->saveStatus(a, nullptr, scratch, 3), hap_systemError);
  EXPECT_EQ(a->recallStatus(a, nullptr, 3), hap_systemError);
  // An image that does not start with a start item.
  img->beginWrite(img, image.data(), 64);
  img->writeU16(img, 2);
  img->writeU32(img, 0);
  // save() is not used here, so size is set by hand for recall().
  size = img->endWrite(img);
  EXPECT_EQ(recall(b, 1), hap_fail);
}

}  // namespace
