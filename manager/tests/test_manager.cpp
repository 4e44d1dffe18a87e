// The instrument manager: module groups, published handles, the handle bundle, where happenings
// reported through the tee go, and the instrument-state files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/status/hihr.h"
#include "framework/status/hihr_table.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "framework/status/tee.h"
#include "framework/units/scum.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/tests/manager_env.h"
#include "manager/tests/test_tables.h"
#include "platform/files.h"
#include "src/utils/tests/log_capture.h"

namespace {

// A front-panel description of one empty menu and one active function.
namespace fpdesc {
int version320(const void*) { return 320; }
int version410(const void*) { return 410; }
const Fp2_MenuData menuRoot = {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 0};
const Fp2_MenuData menuOther = {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 0};
const Fp2_MenuPtr MENU_root = &menuRoot;
const Fp2_MenuPtr MENU_other = &menuOther;
const Fp2_MenuInfo menuInfo = {{version320, nox_infoFail}, nullptr, &MENU_root, 6, 80, 15,
                               {"", "", "", ""}, nullptr};
const Fp2_MenuInfo* const menus[] = {&menuInfo};
Fp2_Instance instance = {};
Fp2_Instance* open(const Fp2_Discipline*, Fp2_AFHandle*, const Fp2_AFPtr*, int16_t*) {
  return &instance;
}
const Fp2_Discipline disc = {open, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const Fp2_Discipline* const DISC_any = &disc;
const Fp2_AFData afAny = {nullptr, &DISC_any, nullptr, nullptr, 0, 0, 0, 0, 0, fp2_afEnum,
                          nullptr, nullptr, nullptr, nullptr, nullptr};
const Fp2_AFPtr AFUN_any = &afAny;
const Fp2_SuffPtr* const noSuffixes[] = {nullptr};
const Fp2_AFInfo afInfo = {{version320, nox_infoFail}, nullptr, 3, 1000, 10, 4, 0, 1, nullptr,
                           0, 4, noSuffixes, 0, 0, -987654321, 320};
const char* const names[] = {"afhandle", "hapreporter", "mcat",      "semeval", "scum",
                             "scpi",     "menuHandle",  "fp2Handle", "Fp2_Handle"};
const int16_t menuSystems[] = {0};
const Fp2_ControlInfo control = {{version320, nox_infoFail}, names, 9, nullptr, nullptr, nullptr,
                                 0, menuSystems, 1, &afInfo, menus};
const Fp2_ControlInfo wrongMajor = {{version410, nox_infoFail}, names, 9, nullptr, nullptr,
                                    nullptr, 0, menuSystems, 1, &afInfo, menus};
}  // namespace fpdesc

const Scum_InfoData* const instScumPtr = &inst_scum;

// With a front-panel description the front panel's own evaluator and units manager are opened
// on the instrument's tables unless a test leaves them out.
NoxManager* makeManager(const Mcat_Info* mcat = &testtables::mcat,
                        const Rlock_InfoData* const* rl = &testtables::rl,
                        const Is_Info* is = &inst_istate, const Fp2_ControlInfo* fp = nullptr,
                        const Se_Info* se = &inst_semeval) {
  return new NoxManager(&inst_shr, &inst_hihr, is, &instScumPtr, rl, se, mcat, nullptr, nullptr,
                        fp);
}

std::string readError(HrScpiHandle* h) {
  int16_t n = 0;
  char text[200];
  h->readError(h, sizeof text, &n, text);
  return std::to_string(n) + "," + text;
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    SavRcl::dirSet.clear();
  }
  TestHardware hw;
};

TEST_F(ManagerTest, OpensGroupsAndBundleHandsOutTheSameHandles) {
  TestLogCapture log;
  NoxManager* m = makeManager();
  EXPECT_NE(m->GetMemMgrHandle(), nullptr);
  EXPECT_NE(m->GetIStateHandle(), nullptr);
  EXPECT_NE(m->GetSavRclHandle(), nullptr);
  EXPECT_NE(m->GetGlobalHrScpiHandle(), nullptr);
  EXPECT_NE(m->GetHrTeeHandle(), nullptr);
  // No front-panel engine: its group opens nothing and says so.
  EXPECT_TRUE(log.has("NoxManager::OpenFpModules(): qarnInfo.fpControlInfo invalid."));
  EXPECT_EQ(m->GetFrontPanelHandle(), nullptr);
  EXPECT_EQ(m->GetSoftkeyMenuHandle(), nullptr);
  EXPECT_TRUE(ioExists("/tffs/save/state"));

  CNoxHandles* b = m->getNoxHandles();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Istate(), m->GetIStateHandle());
  EXPECT_NE(b->Mcat(), nullptr);
  EXPECT_NE(b->Hihr(), nullptr);
  EXPECT_NE(b->Thr(), nullptr);
  EXPECT_NE(static_cast<void*>(b->Thr()), static_cast<void*>(m->GetHrTeeHandle()));   // the front-panel tee
  EXPECT_EQ(b->Scpi(), nullptr);
  EXPECT_EQ(b->Shr(), nullptr);
  EXPECT_EQ(b->Se(), nullptr) << "no front-panel group, no front-panel evaluator";
  EXPECT_EQ(b->Fp2(), nullptr);
  EXPECT_EQ(b->Fp2AF(), nullptr);
  EXPECT_STREQ(b->getMessage(nullptr), "?");
  EXPECT_STREQ(b->getMessage(&testtables::MESS_hello), "Hello");
  b->activateMenu(nullptr, nullptr);   // does nothing
  delete m;
}

TEST_F(ManagerTest, OpensTheFrontPanelEngineOnItsDescription) {
  TestLogCapture log;
  NoxManager* m = makeManager(&testtables::mcat, &testtables::rl, &inst_istate, &fpdesc::control);
  Fp2_Handle* fp = m->GetFrontPanelHandle();
  ASSERT_NE(fp, nullptr);
  CNoxHandles* b = m->getNoxHandles();
  EXPECT_EQ(b->Fp2(), fp);
  EXPECT_EQ(b->Fp2AF(), fp->getHandle(fp, "afhandle"));
  EXPECT_EQ(m->GetSoftkeyMenuHandle(), fp->getHandle(fp, "menuHandle"));
  EXPECT_EQ(fp->getHandle(fp, "mcat"), b->Mcat());
  EXPECT_NE(fp->getHandle(fp, "hapreporter"), nullptr);
  EXPECT_EQ(fp->getHandle(fp, "hihr"), nullptr);  // refused: not one of its names
  EXPECT_EQ(fp->enabled, 1);
  EXPECT_FALSE(log.has("fp2_open() failed"));
  EXPECT_NE(b->Se(), nullptr) << "the front panel's own evaluator";
  EXPECT_EQ(fp->getHandle(fp, "semeval"), b->Se());
  // Menu activation goes through slot 6 of both objects.
  const Fp2_MenuData* const menus[] = {fpdesc::MENU_other};
  b->activateMenu(menus, &fpdesc::AFUN_any);
  Fp2_MenuHandle* menu = m->GetSoftkeyMenuHandle();
  EXPECT_EQ(menu->currentMenu(menu), fpdesc::MENU_other);
  Fp2_AFHandle* af = b->Fp2AF();
  EXPECT_EQ(af->fpa_isAF(af, &fpdesc::AFUN_any, FP2_ROLE_ENTRY), 1);
  delete m;
}

TEST_F(ManagerTest, WithoutAnEvaluatorTableTheFrontPanelGroupEnds) {
  TestLogCapture log;
  NoxManager* m =
      makeManager(&testtables::mcat, &testtables::rl, &inst_istate, &fpdesc::control, nullptr);
  EXPECT_TRUE(log.has("NoxManager::OpenFpModules(): se_open() failed."));
  EXPECT_EQ(m->getNoxHandles()->Se(), nullptr);
  EXPECT_EQ(m->GetSoftkeyMenuHandle(), nullptr) << "the group ends before the menu handle";
  delete m;
}

TEST_F(ManagerTest, DescriptionOfAnotherMajorVersionOpensNoEngine) {
  TestLogCapture log;
  NoxManager* m =
      makeManager(&testtables::mcat, &testtables::rl, &inst_istate, &fpdesc::wrongMajor);
  EXPECT_TRUE(log.has("NoxManager::OpenFpModules(): fp2_open() failed."));
  EXPECT_EQ(m->GetFrontPanelHandle(), nullptr);
  EXPECT_EQ(m->getNoxHandles()->Fp2AF(), nullptr);
  delete m;
}

TEST_F(ManagerTest, TeeReachesScpiErrorQueueAndFrontPanel) {
  NoxManager* m = makeManager();
  HapReporter* tee = &m->GetHrTeeHandle()->reporter;
  EXPECT_EQ(tee->reportText(tee, HAP_SETTINGS_CONFLICT, "from %s", "a screen"), 0);
  EXPECT_EQ(readError(m->GetGlobalHrScpiHandle()), "-221,Settings conflict;from a screen");
  // The front-panel tee feeds both human-interface reporters.
  Hr_TeeHandle* fpTee = m->getNoxHandles()->Thr();
  EXPECT_EQ(fpTee->reporters[0], &m->getNoxHandles()->Hihr()->reporter);
  EXPECT_NE(fpTee->reporters[1], nullptr);
  delete m;
}

TEST_F(ManagerTest, MissingCatalogueEndsOnlyTheGlobalGroup) {
  TestLogCapture log;
  NoxManager* m = makeManager(nullptr);
  EXPECT_TRUE(log.has("NoxManager::OpenGlobalModules() qarnInfo.mcatInfo invalid."));
  EXPECT_NE(m->GetIStateHandle(), nullptr);
  EXPECT_EQ(m->getNoxHandles()->Mcat(), nullptr);
  EXPECT_EQ(m->GetGlobalHrScpiHandle(), nullptr);   // after the catalogue: not opened
  EXPECT_NE(m->GetHrTeeHandle(), nullptr);          // the next group still runs
  EXPECT_STREQ(m->getNoxHandles()->getMessage(&testtables::MESS_hello), "?");
  delete m;
}

TEST_F(ManagerTest, MissingLockTableIsLogged) {
  TestLogCapture log;
  NoxManager* m = makeManager(&testtables::mcat, nullptr);
  EXPECT_TRUE(log.has("NoxManager::OpenGlobalModules() qarnInfo.rlInfo invalid."));
  EXPECT_EQ(m->GetGlobalHrScpiHandle(), nullptr);
  delete m;
}

TEST_F(ManagerTest, NoxInitPublishesTheManagersHandles) {
  ASSERT_TRUE(NoxInit());
  ASSERT_NE(noxManager, nullptr);
  EXPECT_EQ(memMgrHandle, noxManager->GetMemMgrHandle());
  EXPECT_EQ(istateHandle, noxManager->GetIStateHandle());
  EXPECT_NE(istateHandle, nullptr);
  EXPECT_EQ(hrScpiHandle, noxManager->GetGlobalHrScpiHandle());
  EXPECT_EQ(fp2Handle, noxManager->GetFrontPanelHandle());
  EXPECT_EQ(menuHandle, noxManager->GetSoftkeyMenuHandle());
  EXPECT_EQ(afHandle, noxManager->getNoxHandles()->Fp2AF());
  EXPECT_EQ(semevalHandle, noxManager->getNoxHandles()->Se());
  delete noxManager;
  noxManager = nullptr;
  istateHandle = nullptr;
  memMgrHandle = nullptr;
  hrScpiHandle = nullptr;
}

// ---- state files ----

class StateFileTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    m = makeManager();
    is = m->GetIStateHandle();
    shr = m->GetGlobalHrScpiHandle();
  }
  void TearDown() override { delete m; }
  double rcf() {
    double v = 0;
    EXPECT_EQ(is->get(is, IST_cal_rcf, &v, 0, 10), hap_OK);
    return v;
  }
  void setRcf(double v) { ASSERT_EQ(is->set(is, IST_cal_rcf, &v, 0, 10), hap_OK); }
  std::filesystem::path hostPath(const char* p) { return ioResolvePath((std::string("/tffs") + p).c_str()); }
  std::vector<char> bytes(const char* p) {
    std::ifstream f(hostPath(p), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
  }
  void put(const char* p, const std::vector<char>& b) {
    std::ofstream f(hostPath(p), std::ios::binary | std::ios::trunc);
    f.write(b.data(), static_cast<std::streamsize>(b.size()));
  }
  int16_t errorCount() {
    int16_t n = -1;
    shr->errorCount(shr, &n);
    return n;
  }
  NoxManager* m = nullptr;
  Is_Handle* is = nullptr;
  HrScpiHandle* shr = nullptr;
};

TEST_F(StateFileTest, SaveAndRecallRestoreTheState) {
  setRcf(0.5);
  ASSERT_TRUE(m->Save(3));
  EXPECT_TRUE(ioExists("/tffs/save/state/03"));
  setRcf(0.25);
  ASSERT_TRUE(m->Recall(3));
  EXPECT_EQ(rcf(), 0.5);
  EXPECT_EQ(errorCount(), 0);
  ASSERT_TRUE(m->Save(12));
  EXPECT_TRUE(ioExists("/tffs/save/state/12"));
}

TEST_F(StateFileTest, AnyFlippedByteIsRefusedAndStateIsKept) {
  setRcf(0.5);
  ASSERT_TRUE(m->Save(4));
  const std::vector<char> good = bytes("/save/state/04");
  ASSERT_GT(good.size(), 20u);
  setRcf(0.75);
  // A byte in the region, the region's last byte, and the closing checksum.
  for (size_t at : {good.size() / 2, good.size() - 5, good.size() - 1}) {
    std::vector<char> bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x10);
    put("/save/state/04", bad);
    EXPECT_FALSE(m->Recall(4)) << at;
    EXPECT_EQ(rcf(), 0.75) << at;
    EXPECT_EQ(readError(shr), "-314,Save/recall memory lost;storage fault") << at;
  }
  // A cut file too.
  put("/save/state/04", std::vector<char>(good.begin(), good.begin() + good.size() / 3));
  EXPECT_FALSE(m->Recall(4));
  EXPECT_EQ(rcf(), 0.75);
  EXPECT_EQ(readError(shr), "-314,Save/recall memory lost;storage fault");
}

TEST_F(StateFileTest, FileIsTheRevisionItemTheRegionAndTheClosingChecksum) {
  setRcf(0.5);
  ASSERT_TRUE(m->Save(2));
  const std::vector<char> file = bytes("/save/state/02");
  auto u8 = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(file[at])); };
  auto u32 = [&](size_t at) { return u8(at) << 24 | u8(at + 1) << 16 | u8(at + 2) << 8 | u8(at + 3); };
  // u32 9 "A2.06.01\0"; u16 310, u16 0; u32 1872 and the front-panel block; u32 1224 and the
  // other block; checksum A over everything before it.
  ASSERT_EQ(file.size(), (4 + 9) + 4 + (4 + 1872) + (4 + 1224) + 4u);
  EXPECT_EQ(u32(0), 9u);
  EXPECT_EQ(std::string(file.data() + 4), "A2.06.01");
  EXPECT_EQ(u8(13) << 8 | u8(14), 310u);
  EXPECT_EQ(u8(15) << 8 | u8(16), 0u);
  EXPECT_EQ(u32(17), 1872u);
  EXPECT_EQ(u32(17 + 4 + 1872), 1224u);
  uint32_t sum = 0x0BADFACE;
  for (size_t i = 0; i + 4 < file.size(); ++i) sum += u8(i);
  EXPECT_EQ(u32(file.size() - 4), sum);
}

TEST_F(StateFileTest, OtherFirmwareRevisionIsRefusedBeforeTheStateChanges) {
  setRcf(0.5);
  ASSERT_TRUE(m->Save(5));
  std::vector<char> file = bytes("/save/state/05");
  // The revision item: a u32 length 9, then "A2.06.01" and its NUL.
  ASSERT_EQ(std::string(file.data() + 4, 8), "A2.06.01");
  setRcf(0.75);
  struct Case {
    std::string revision;
    const char* logLine;
  } cases[] = {{"A2.06.02", "NoxManager::Recall: saved state version A2.06.02 is not supported."},
               {"A2.6.1", "NoxManager::Recall: saved state version is not supported."}};
  for (const Case& c : cases) {
    std::vector<char> other(file.begin(), file.begin() + 4);
    other[3] = static_cast<char>(c.revision.size() + 1);
    other.insert(other.end(), c.revision.begin(), c.revision.end());
    other.push_back('\0');
    other.insert(other.end(), file.begin() + 13, file.end());
    put("/save/state/05", other);
    TestLogCapture log;
    EXPECT_FALSE(m->Recall(5));
    EXPECT_TRUE(log.has(c.logLine)) << c.revision;
    EXPECT_EQ(rcf(), 0.75);
    EXPECT_EQ(readError(shr), "-314,Save/recall memory lost;saved state version is not supported");
  }
}

TEST_F(StateFileTest, NeverSavedRegisterIsAStorageFault) {
  setRcf(0.75);
  TestLogCapture log;
  EXPECT_FALSE(m->Recall(9));
  EXPECT_TRUE(log.has("NoxManager::Recall: Open(/save/state/09) failed."));
  EXPECT_EQ(rcf(), 0.75);
  EXPECT_EQ(readError(shr), "-314,Save/recall memory lost;storage fault");
}

TEST_F(StateFileTest, FailedSaveIsReportedNotAnsweredWithSuccess) {
  ASSERT_EQ(ioMkdir("/tffs/save/state/06"), OK);   // a directory where the file should go
  TestLogCapture log;
  EXPECT_FALSE(m->Save(6));
  // The register is written beside its name and cannot take it: the store fails whole.
  EXPECT_TRUE(log.has("NoxManager::Save: Close(/save/state/06) failed."));
  EXPECT_EQ(readError(shr), "-310,System error;storage fault");
  EXPECT_EQ(ioFileSize("/tffs/save/state/06.new"), -1) << "nothing is left beside it";
}

}  // namespace
