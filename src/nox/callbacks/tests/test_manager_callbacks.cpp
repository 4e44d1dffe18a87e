// The instrument manager opens the front-panel engine on a description and registers its
// callbacks: the readout on the active-function object, the soft-key labels on the control object
// and on the menu system, the title and menu-done callbacks, the key filter, and the happening
// pop-up as the human-interface reporter's "update".
#include <gtest/gtest.h>

#include <string>

#include "framework/fpanel/tests/fp_fixture.h"
#include "framework/status/hihr.h"
#include "framework/status/hihr_table.h"
#include "framework/status/shr_table.h"
#include "framework/units/scum.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxHandles.h"
#include "manager/NoxManager.h"
#include "manager/tests/manager_env.h"
#include "manager/tests/test_tables.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/nox/callbacks/FpKeyFilter.h"

namespace {

Nox_Function fn(auto f) { return reinterpret_cast<Nox_Function>(f); }

class ManagerCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    SavRcl::dirSet.clear();
  }
  TestHardware hw;
};

TEST_F(ManagerCallbacksTest, TheEngineAndTheReporterGetTheLinkedCallbacks) {
  // The engine opens with its own evaluator and units manager on the instrument's tables.
  static const Scum_InfoData* const scum = &inst_scum;
  NoxManager* m = new NoxManager(&inst_shr, &inst_hihr, &inst_istate, &scum, &testtables::rl,
                                 &inst_semeval, &testtables::mcat, nullptr, nullptr,
                                 &fpfix::controlInfo);
  Fp2_Handle* fp = m->GetFrontPanelHandle();
  ASSERT_NE(fp, nullptr);
  Fp2_MenuHandle* menu = m->GetSoftkeyMenuHandle();
  ASSERT_NE(menu, nullptr);
  CNoxHandles* b = m->getNoxHandles();
  ASSERT_NE(b, nullptr);
  Fp2_AFHandle* af = b->Fp2AF();
  ASSERT_NE(af, nullptr);
  Hihr_Handle* hihr = b->Hihr();
  ASSERT_NE(hihr, nullptr);

  // What each object holds under the name: the function and the argument it is called with.
  struct Got {
    Nox_Function function;
    void* argument;
  };
  auto got = [](auto* object, auto getter, const char* name) {
    void* a = reinterpret_cast<void*>(1);
    Nox_Function f = getter(object, name, &a);
    return Got{f, a};
  };
  struct Case {
    const char* where;
    const char* name;
    Got registered;
    Nox_Function expected;
  };
  const Case cases[] = {
      {"active function", "AFDisplay", got(af, af->fpa_getFunction, "AFDisplay"),
       fn(AFDisplayCallback)},
      {"control", "keyPress", got(fp, fp->getFunction, "keyPress"), fn(keyPressCallback)},
      {"control", "KeyDisplay", got(fp, fp->getFunction, "KeyDisplay"), fn(keyDisplayCallback)},
      {"menu", "KeyDisplay", got(menu, menu->getFunction, "KeyDisplay"), fn(keyDisplayCallback)},
      {"control", "MenuTitle", got(fp, fp->getFunction, "MenuTitle"), fn(menuTitleCallback)},
      {"control", "MenuDone", got(fp, fp->getFunction, "MenuDone"), fn(menuDoneCallback)},
      {"reporter", "update", got(hihr, hihr->getFunction, "update"), fn(displayHIHRUpdate)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + " " + c.name);
    EXPECT_NE(c.registered.function, nullptr);
    EXPECT_EQ(c.registered.function, c.expected);
    EXPECT_EQ(c.registered.argument, nullptr);
  }
  EXPECT_EQ(fp->enabled, 1);
  delete m;
}

}  // namespace
