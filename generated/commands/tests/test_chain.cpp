// The command trees through the real parser, evaluator and state vector.
#include "generated/commands/tests/chain_fixture.h"

#include "framework/scpi/build.h"

namespace {

// A query form whose element gives no response descriptor, over a real generic-query record.
const Scpi_Builders boolBuilders = {scpi_buildNoxBoolNrf, nullptr, scpi_buildNoxBoolChar,
                                    nullptr, nullptr, nullptr};
const Scpi_ParmDesc boolParm = {sizeof(Scpi_ParmValue), 0, -1, 0, 0, nullptr, nullptr,
                                &boolBuilders, nullptr};
const Scpi_ParmDesc* const boolParms[] = {&boolParm, nullptr};
const Scpi_TreeInfo noResponseInfo = {{1, 0, boolParms}, {1, 0, nullptr}, nullptr};
const Scpi_TreeElement enabEl = {nullptr, &noResponseInfo, -1, 0, &FCOD_fcod_disp_enab};
const Scpi_TreeEntry rootEntries[] = {{&enabEl, "ENAB\0LE"}};
const Scpi_TreeNode bareRoot = {0, 1, -1, 0xFFFF, rootEntries};

class BareChain : public ChainFixture {
 protected:
  void SetUp() override { openChain(&bareRoot); }
};

TEST_F(BareChain, QueryWithoutResponseDescriptorsIsRefusedNotRun) {
  // Nowhere to put the answer: each query is refused with a query error, nothing is written
  // for it, and the next unit of the message still runs.
  std::string out = run("ENAB?;ENAB?^");
  EXPECT_EQ(out.find_first_of("0123456789"), std::string::npos) << out;
  auto e = errors();
  ASSERT_EQ(e.size(), 2u);
  for (const Error& x : e) {
    EXPECT_EQ(x.number, -400);
    EXPECT_NE(x.text.find(se_noResultText), std::string::npos) << x.text;
  }
}

}  // namespace
