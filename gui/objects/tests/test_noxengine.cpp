// A bound object on the real front-panel engine (the engine tests' fixture description with the
// real disciplines): its text is the engine's formatted value, activate makes its record the
// active function and opens its edit menu, deactivate undoes both.
#include <cstring>

#include "framework/fpanel/tests/fp_fixture.h"
#include "gui/objects/noxbase.h"
#include "manager/NoxHandles.h"

namespace {

struct EngineHandles : INoxHandles {
  Fp2_AFHandle* af = nullptr;
  Fp2_MenuHandle* menu = nullptr;
  Is_Handle* Istate() override { return nullptr; }
  Mcat_Handle* Mcat() override { return nullptr; }
  Se_Handle* Se() override { return nullptr; }
  Scpi_Handle* Scpi() override { return nullptr; }
  Fp2_Handle* Fp2() override { return nullptr; }
  Fp2_MenuHandle* Fp2Menu() override { return menu; }
  Fp2_AFHandle* Fp2AF() override { return af; }
  Hihr_Handle* Hihr() override { return nullptr; }
  HrScpiHandle* Shr() override { return nullptr; }
  Hr_TeeHandle* Thr() override { return nullptr; }
  Scum_Handle* Scum() override { return nullptr; }
  void activateMenu(const Fp2_MenuData* const*, const Fp2_AFPtr*) override {}
  const char* getMessage(const Mcat_MessageNode*) override { return ""; }
};

class BoundOnEngine : public fpfix::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    handles.af = af;
    handles.menu = menu;
  }
  EngineHandles handles;
};

TEST_F(BoundOnEngine, TextIsTheEnginesFormattedValue) {
  CNoxBaseObj o;
  o.setNoxHandles(&handles);
  o.setFormatAfun(&fpfix::AFUN_choice);
  EXPECT_STREQ(o.getString(), "Other");  // IST_mode holds 2
  ASSERT_EQ(af->fpa_setUInt32(af, &fpfix::AFUN_choice, 1, &fpfix::tablesMode()), hap_OK);
  EXPECT_STREQ(o.getString(), "On");
}

TEST_F(BoundOnEngine, ActivateSelectsTheRecordAndDeactivateUndoesIt) {
  CNoxBaseObj o;
  o.setNoxHandles(&handles);
  o.setAfun(&fpfix::AFUN_freq);
  o.setEditMenu(&fpfix::MENU_other);
  o.activate();
  EXPECT_EQ(af->fpa_isAF(af, &fpfix::AFUN_freq, FP2_ROLE_ENTRY), 1);
  ASSERT_NE(af->entry, nullptr);
  EXPECT_EQ(menu->currentMenu(menu), fpfix::MENU_other);
  // The active function edits through its discipline.
  for (int16_t k : {4, 2}) af->fpa_key(af, k, 0);
  af->fpa_termKey(af, 0, nullptr);
  EXPECT_DOUBLE_EQ(get<double>(sefix::IST_scale), 42.0);
  o.deactivate();
  EXPECT_EQ(af->fpa_getAF(af, FP2_ROLE_ENTRY), nullptr);
  EXPECT_EQ(af->entry, nullptr);
  EXPECT_EQ(menu->currentMenu(menu), fpfix::MENU_root);
}

}  // namespace
