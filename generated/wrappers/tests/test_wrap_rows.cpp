// Wrapper rows through the real parser, evaluator and state vector: the meter-limit queries'
// forms, the records that no header reaches, and the end-of-message callback's place.
#include <string>
#include <vector>

#include "framework/semeval/semeval.h"
#include "generated/commands/tests/chain_fixture.h"
#include "generated/fcodes/fcodes.h"
#include "generated/wrappers/wrappers.h"

namespace {

class WrapperRows : public ChainFixture {
 protected:
  void SetUp() override {
    openChain();
    ASSERT_FALSE(HasFatalFailure());
  }
  std::vector<int> errorNumbers() {
    std::vector<int> v;
    for (const Error& e : errors()) v.push_back(e.number);
    return v;
  }
};

// MIN and MAX answer the limits the two windows share; no parameter answers the window's own
// value (in the window's unit, dBm at start).
TEST_F(WrapperRows, MeterLimitQueriesAnswerTheWindowOrTheSharedLimit) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"DISP:WIND2:ANAL:LOW -20^DISP:WIND2:ANAL:LOW?;LOW? MAX;LOW? MIN^",
       "-2.00000000E+001;+2.30000000E+002;-1.50000000E+002$"},
      {"DISP:ANAL:LOW?;LOW? MAX;:DISP:WIND2:MET:LOW?^", "-7.00000000E+001;+2.30000000E+002;-2.00000000E+001$"},
      {"DISP:WIND2:MET:UPP 10^DISP:WIND2:ANAL:UPP?;UPP? MIN;UPP? MAX;:DISP:MET:UPP?^",
       "+1.00000000E+001;-1.50000000E+002;+2.30000000E+002;+2.00000000E+001$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(run(c.input), c.output);
    EXPECT_EQ(errorNumbers(), std::vector<int>{});
  }
}

// The two records no header reaches answer hap_OK and write no value.
TEST_F(WrapperRows, HeaderlessQueryRecordsAnswerNothing) {
  for (const Se_FcodeBodyS* f : {FCOD_opt, FCOD_fcod_trac_data}) {
    SCOPED_TRACE(f->number);
    Scpi_ParmValue result{};
    result.kind = 77;
    result.data.number.word.f32 = 1.5f;
    Scpi_ParmValue* results[] = {&result};
    Se_Fop request{};
    request.fcode = f;
    request.query = 1;
    request.resultCount = 1;
    EXPECT_EQ(se->evaluate(se, &request, results, nullptr, 0), hap_OK);
    EXPECT_EQ(result.kind, 77u);
    EXPECT_EQ(result.data.number.word.f32, 1.5f);
  }
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
}

struct Evaluation {
  uint32_t number;
  bool eom;
};

void recordEnd(void* argument, Se_Handle*, const Se_FcodeBodyS* fcode, uint8_t execute, uint8_t eom, uint32_t,
               HapCode) {
  if (execute) static_cast<std::vector<Evaluation>*>(argument)->push_back({fcode != nullptr ? fcode->number : ~0u, eom != 0});
}

// The end-of-message callback runs once per program message, with its last function code (or
// alone after a message whose units failed), and reports nothing.
TEST_F(WrapperRows, EndOfMessageRunsOncePerMessageAfterItsLastFunctionCode) {
  ASSERT_EQ(inst_semeval.eom, &W_EomFunction);
  std::vector<Evaluation> seen;
  ASSERT_EQ(se->registerFunction(se, "endFcode", reinterpret_cast<Nox_Function>(&recordEnd), &seen), hap_OK);
  const struct {
    const char* input;
    int evaluations;
    int eoms;
    std::vector<int> errors;
  } cases[] = {
      {"DISP:ANAL:LOW 1;LOW?;UPP?^", 3, 1, {}},
      {"DISP:ANAL:LOW 2^DISP:ANAL:LOW?^", 2, 2, {}},
      {"DISP:ANAL:LOW?;BOGUS^", 2, 1, {-113}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    seen.clear();
    run(c.input);
    int eoms = 0;
    for (const Evaluation& e : seen) eoms += e.eom;
    EXPECT_EQ(int(seen.size()), c.evaluations);
    EXPECT_EQ(eoms, c.eoms);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().eom);
    EXPECT_EQ(errorNumbers(), c.errors);
  }
}

}  // namespace
