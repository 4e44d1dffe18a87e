// The wrappers and callbacks of the wrapper unit that no table row describes: the no-action
// wrapper, the end-of-message callback and the instance tables' version and default operations.
#include <gtest/gtest.h>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/module.h"
#include "framework/semeval/semeval.h"
#include "generated/wrappers/wrappers.h"

namespace {

TEST(WrapFixed, NoActionAndEndOfMessageAnswerOkWhateverTheyAreGiven) {
  Scpi_ParmValue v{};
  Scpi_ParmValue* results[] = {&v};
  void* group[17] = {};
  Se_Fop f{nullptr, 1, nullptr, 0, nullptr};
  EXPECT_EQ(W_noAction(nullptr, nullptr, nullptr, nullptr), hap_OK);
  EXPECT_EQ(W_noAction(nullptr, group, &f, results), hap_OK);
  // The evaluator calls the end-of-message callback with the state and group only.
  EXPECT_EQ(W_EomFunction(nullptr, group, nullptr, nullptr), hap_OK);
  EXPECT_EQ(W_EomFunction(nullptr, nullptr, nullptr, nullptr), hap_OK);
  EXPECT_EQ(v.kind, 0u);  // nothing written
}

TEST(WrapFixed, InstanceTableCallbacks) {
  struct Row {
    const char* table;
    Nox_InfoVersionOp version;
    Nox_InfoFailOp fallback;
    int expected;
  };
  const Row rows[] = {
      {"inst_semeval", inst_semeval_version, inst_semeval_default, 320},
      {"inst_istate", inst_istate_version, inst_istate_default, 310},
      {"init_active", init_active_version, init_active_default, 320},
      {"inst_menu", inst_menu_version, inst_menu_default, 320},
      {"inst_fpanel", inst_fpanel_version, inst_fpanel_default, 320},
      {"inst_mcat", inst_mcat_version, inst_mcat_default, 400},
      {"inst_scpi", inst_scpi_version, inst_scpi_default, 311},
      {"inst_hihr", inst_hihr_version, inst_hihr_default, 311},
      {"inst_rl", inst_rl_version, inst_rl_default, 310},
      {"inst_scum", inst_scum_version, inst_scum_default, 400},
      {"inst_shr", inst_shr_version, inst_shr_default, 312},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.version(nullptr), r.expected) << r.table;
    EXPECT_EQ(r.fallback(nullptr), hap_fail) << r.table;
  }
}

// A module refuses a table of another major version: the versions given here must be ones the
// modules accept.
TEST(WrapFixed, TableVersionsAgreeWithTheirModules) {
  EXPECT_TRUE(nox_sameMajorVersion(inst_istate_version(nullptr), IS_VERSION));
  EXPECT_TRUE(nox_sameMajorVersion(inst_semeval_version(nullptr), SE_VERSION));
}

}  // namespace
