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


// ---- the generated tree over records whose node commands run ----
HapCode storeOnly(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) { return hap_OK; }

// The node records of a few function codes with a store-only wrapper in place of their unbound
// one, put in a second table segment and reached through the evaluator's redirector: the
// commands run the generated bindings and actions, the queries answer from them.
struct BoundNodes {
  Se_Redirector redirector{};  // first: the redirect operation gets back to the whole
  static constexpr uint32_t kFirst = 100000;
  static constexpr int kCount = 3;
  const Se_FcodeBodyS* const* originals[kCount] = {&FCOD_fcod_disp_enab, &FCOD_fcod_sense_videoAvgCount,
                                                   &FCOD_fcod_disp_wind_met_low};
  Se_Node nodes[kCount];
  Se_Command commands[kCount];
  Se_FcodeBodyS bodies[kCount];
  const Se_FcodeBodyS* records[kCount];
  Se_FcodeTable instrument, extra;
  Se_Info info;

  BoundNodes() {
    for (int i = 0; i < kCount; ++i) {
      const Se_FcodeBodyS* f = *originals[i];
      nodes[i] = *f->command->callee.node;
      nodes[i].wrapper = storeOnly;
      commands[i] = {se_formNode, {.node = &nodes[i]}, f->command->locks};
      bodies[i] = {&commands[i], f->query, kFirst + i};
      records[i] = &bodies[i];
    }
    extra = {kFirst, kCount, nullptr, records, nullptr};
    instrument = *inst_semeval.fcodes;
    instrument.next = &extra;
    info = inst_semeval;
    info.fcodes = &instrument;
    info.redirector = &redirector;
    redirector.redirect = redirect;
  }
  static HapCode redirect(Se_Redirector* r, const Se_FcodeBodyS* record, uint32_t,
                          const Se_FcodeBodyS** out) {
    auto* self = reinterpret_cast<BoundNodes*>(r);
    for (int i = 0; i < kCount; ++i)
      if (*self->originals[i] == record) *out = &self->bodies[i];
    return hap_OK;
  }
};

class InstrumentChain : public ChainFixture {
 protected:
  BoundNodes bound;
  void SetUp() override {
    openChain();
    ASSERT_FALSE(HasFatalFailure());
    // The same chain, its evaluator over the bound records.
    parser->registerHandle(parser, "semeval", nullptr);
    se->head.close(se);
    se = se_open(mm, &bound.info);
    ASSERT_NE(se, nullptr);
    ASSERT_EQ(se->registerHandle(se, "istate", is), hap_OK);
    ASSERT_EQ(se->registerHandle(se, "rlock", rl), hap_OK);
    ASSERT_EQ(se->registerHandle(se, "hapreporter", &shr->reporter), hap_OK);
    reg("semeval", se);
  }
};

struct ChainCase {
  const char* name;
  const char* input;   // '^' ends a message
  const char* output;  // '$' ends a response message
  std::vector<int> errors;
};

TEST_F(InstrumentChain, NodeCommandsAndGenericQueriesOverTheGeneratedTree) {
  const ChainCase cases[] = {
      // boolean
      {"boolean off then query", "DISP:ENAB OFF^DISP:ENAB?^", "0$", {}},
      {"boolean on and query in one message", "DISP:ENAB ON;ENAB?^", "1$", {}},
      {"boolean as a number", "DISPLAY:ENABLE 0;ENABLE?^", "0$", {}},
      {"boolean refuses a word it lacks", "DISP:ENAB MAX^", "", {-224}},
      // unsigned 16-bit with limits 1..256 and default 4, per channel
      {"integer set and query", "SENS:AVER2:COUN 7;COUN?^", "+7$", {}},
      {"integer above its limit clips", "SENS:AVER2:COUN 300;COUN?^", "+256$", {-222}},
      {"integer below its limit clips", "SENS2:AVER2:COUN 0^SENS2:AVER2:COUN?;:SENS:AVER2:COUN?^",
       "+1;+256$", {-222}},
      {"integer limits and default", "SENS:AVER2:COUN? MIN;COUN? MAX;COUN DEF;COUN?^", "+1;+256;+4$", {}},
      {"integer steps", "SENS:AVER2:COUN 5;COUN UP;COUN?^", "+6$", {}},
      {"integer MAX command", "SENS:AVER2:COUN MAX;COUN?^", "+256$", {}},
      // double with limits 1e-18..1e20 W, per window, in the window's unit (dBm at start)
      {"float set and query", "DISP:ANAL:LOW 2.5;LOW?^", "+2.50000000E+000$", {}},
      {"float above its limit clips", "DISP:WIND2:ANAL:LOW 300^DISP:WIND2:ANAL:LOW?^",
       "+2.30000000E+002$", {-222}},
      {"float limits", "DISP:ANAL:LOW? MIN;LOW? MAX^", "-1.50000000E+002;+2.30000000E+002$", {}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.input), c.output);
    std::vector<int> numbers;
    for (const Error& e : errors()) numbers.push_back(e.number);
    EXPECT_EQ(numbers, c.errors);
  }
}

// Time settings have no unit table: a number is taken in seconds as written, and a suffix is
// refused before anything is evaluated.
TEST_F(InstrumentChain, TimeSettingsRefuseUnitSuffixes) {
  for (const char* path : {"SENS:SWE:OFFS:TIME", "SENS2:SWE3:TIME", "SENS:TRAC:OFFS:TIME",
                           "SENS2:TRAC:TIME"}) {
    for (const char* value : {"10MS", "5US", "1S"}) {
      const std::string message = std::string(path) + " " + value + "^";
      SCOPED_TRACE(message);
      EXPECT_EQ(run(message), "");
      std::vector<int> numbers;
      for (const Error& e : errors()) numbers.push_back(e.number);
      EXPECT_EQ(numbers, std::vector<int>{-138});
    }
  }
}

}  // namespace
