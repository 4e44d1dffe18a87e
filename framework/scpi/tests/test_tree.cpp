#include "framework/scpi/tests/test_tree.h"

#include <cstring>

#include "framework/scpi/build.h"
#include "framework/scpi/format.h"
#include "framework/units/suds.h"

namespace {
const Se_FcodeBodyS kFcodes[tf_count] = {
    {nullptr, nullptr, tf_freq},     {nullptr, nullptr, tf_switch}, {nullptr, nullptr, tf_mode},
    {nullptr, nullptr, tf_label},    {nullptr, nullptr, tf_data},   {nullptr, nullptr, tf_expr},
    {nullptr, nullptr, tf_reg},      {nullptr, nullptr, tf_opt},    {nullptr, nullptr, tf_pair},
    {nullptr, nullptr, tf_arb},      {nullptr, nullptr, tf_leaf},   {nullptr, nullptr, tf_exec},
    {nullptr, nullptr, tf_cmderr},   {nullptr, nullptr, tf_calcFeed}, {nullptr, nullptr, tf_diagVal},
    {nullptr, nullptr, tf_meas},     {nullptr, nullptr, tf_idn},    {nullptr, nullptr, tf_esr},
    {nullptr, nullptr, tf_cls},      {nullptr, nullptr, tf_trg},    {nullptr, nullptr, tf_trgQuery},
    {nullptr, nullptr, tf_rst},      {nullptr, nullptr, tf_indef}};
}  // namespace

#define F(n) &kFcodes[n]
const Se_FcodeBodyS* const testFcodes[tf_count] = {
    F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), F(11),
    F(12), F(13), F(14), F(15), F(16), F(17), F(18), F(19), F(20), F(21), F(22)};
#undef F

namespace {
// ---- parameter descriptors ----
const Scpi_UnitEntry freqUnits[] = {{"HZ", &sud_freq64, 127, 0},   {"ZHG", &sud_freq64, 9, 0},
                                    {"ZHM", &sud_freq64, 6, 0},    {"ZHk", &sud_freq64, 3, 0},
                                    {"ZH", &sud_freq64, -128, 0},  {nullptr, nullptr, 0, 0}};
const char* const numMnemonics[] = {"MIN\0IMUM", "MAX\0IMUM", "DEF\0AULT", "UP\0", "DOWN\0", ""};
const int16_t numValues[] = {scpi_ceMin, scpi_ceMax, scpi_ceDef, scpi_ceUp, scpi_ceDown};
const Scpi_CharTable numChars = {numMnemonics, numValues};
const char* const modeMnemonics[] = {"NORM\0AL", "FAST\0", "HRES\0OLUTION", nullptr};
const int16_t modeValues[] = {0, 1, 2};
const Scpi_CharTable modeChars = {modeMnemonics, modeValues};

const Scpi_Builders freqBuilders = {scpi_buildNoxFloat64, nullptr, scpi_buildNoxFloat64Enum,
                                    nullptr, scpi_buildNoxNonD2Float64, nullptr};
const Scpi_Builders boolBuilders = {scpi_buildNoxBoolNrf, nullptr, scpi_buildNoxBoolChar,
                                    nullptr, nullptr, nullptr};
const Scpi_Builders enumBuilders = {nullptr, nullptr, scpi_buildNoxEnum, nullptr, nullptr, nullptr};
const Scpi_Builders stringBuilders = {nullptr, scpi_buildNoxString, nullptr, nullptr, nullptr, nullptr};
const Scpi_Builders blockBuilders = {nullptr, nullptr, nullptr, scpi_buildNoxBlock, nullptr, nullptr};
const Scpi_Builders exprBuilders = {nullptr, nullptr, nullptr, nullptr, nullptr, scpi_buildNoxExpr};
const Scpi_Builders intBuilders = {scpi_buildNoxInt32, nullptr, scpi_buildNoxIntEnum, nullptr,
                                   scpi_buildNoxNonD2Int32, nullptr};
const Scpi_Builders i16Builders = {scpi_buildNoxInt16, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr uint16_t kPV = sizeof(Scpi_ParmValue);
const Scpi_ParmDesc freqParm = {kPV, 0, -1, 0, 0, freqUnits, &numChars, &freqBuilders, nullptr};
const Scpi_ParmDesc boolParm = {kPV, 0, -1, 0, 0, nullptr, nullptr, &boolBuilders, nullptr};
const Scpi_ParmDesc enumParm = {kPV, 0, -1, 0, 0, nullptr, &modeChars, &enumBuilders, nullptr};
const Scpi_ParmDesc stringParm = {kPV, 0, -1, 0, 0, nullptr, nullptr, &stringBuilders, nullptr};
const Scpi_ParmDesc blockParm = {kPV, 0, -1, 0, 0, nullptr, nullptr, &blockBuilders, nullptr};
const Scpi_ParmDesc exprParm = {kPV, 0, -1, 0, 0, nullptr, nullptr, &exprBuilders, nullptr};
const Scpi_ParmDesc intParm = {kPV, 0, -1, 0, 0, nullptr, &numChars, &intBuilders, nullptr};
const Scpi_ParmDesc optIntParm = {kPV, 1, -1, 0, 0, nullptr, &numChars, &intBuilders, nullptr};
const Scpi_ParmDesc i16Parm = {kPV, 0, -1, 0, 0, nullptr, nullptr, &i16Builders, nullptr};

const Scpi_ParmDesc* const freqParms[] = {&freqParm, nullptr};
const Scpi_ParmDesc* const boolParms[] = {&boolParm, nullptr};
const Scpi_ParmDesc* const enumParms[] = {&enumParm, nullptr};
const Scpi_ParmDesc* const stringParms[] = {&stringParm, nullptr};
const Scpi_ParmDesc* const blockParms[] = {&blockParm, nullptr};
const Scpi_ParmDesc* const exprParms[] = {&exprParm, nullptr};
const Scpi_ParmDesc* const intParms[] = {&intParm, nullptr};
const Scpi_ParmDesc* const optParms[] = {&optIntParm, &stringParm, nullptr};
const Scpi_ParmDesc* const pairParms[] = {&i16Parm, &i16Parm, nullptr};

// ---- response descriptors ----
#define RESP(fn, arg, units) {fn, kPV, 0, arg, units, -1, 0, 0, 0}
#define RESP_END {nullptr, 0, 0, nullptr, nullptr, -1, 0, 0, 0}
const Scpi_RespDesc freqResp[] = {RESP(scpi_formNoxFloat64NR3, nullptr, freqUnits), RESP_END};
const Scpi_RespDesc boolResp[] = {RESP(scpi_formNoxBoolean, nullptr, nullptr), RESP_END};
const Scpi_RespDesc enumResp[] = {RESP(scpi_formNoxEnum, &modeChars, nullptr), RESP_END};
const Scpi_RespDesc stringResp[] = {RESP(scpi_formNoxStringQuoted, nullptr, nullptr), RESP_END};
const Scpi_RespDesc plainResp[] = {RESP(scpi_formNoxStringUnquoted, nullptr, nullptr), RESP_END};
const Scpi_RespDesc blockResp[] = {RESP(scpi_formNoxDefBlock, nullptr, nullptr), RESP_END};
const Scpi_RespDesc indefResp[] = {RESP(scpi_formNoxIndefBlock, nullptr, nullptr), RESP_END};
const Scpi_RespDesc intResp[] = {RESP(scpi_formNoxInt32, nullptr, nullptr), RESP_END};
const Scpi_RespDesc tripleResp[] = {RESP(scpi_formNoxInt32NR1, nullptr, nullptr),
                                    RESP(scpi_formNoxInt32NR1, nullptr, nullptr),
                                    RESP(scpi_formNoxInt32NR1, nullptr, nullptr), RESP_END};
const Scpi_RespDesc arbResp[] = {RESP(scpi_formNoxArbAscii, nullptr, nullptr), RESP_END};
const Scpi_RespDesc measResp[] = {RESP(scpi_formNoxFloat64NR3, nullptr, nullptr), RESP_END};

#define FORM(parms) {1, 0, parms}
#define NOFORM {0, 0, nullptr}
const Scpi_TreeInfo freqInfo = {FORM(freqParms), FORM(nullptr), freqResp};
const Scpi_TreeInfo switchInfo = {FORM(boolParms), FORM(nullptr), boolResp};
const Scpi_TreeInfo modeInfo = {FORM(enumParms), FORM(nullptr), enumResp};
const Scpi_TreeInfo labelInfo = {FORM(stringParms), FORM(nullptr), stringResp};
const Scpi_TreeInfo dataInfo = {FORM(blockParms), FORM(nullptr), blockResp};
const Scpi_TreeInfo exprInfo = {FORM(exprParms), NOFORM, nullptr};
const Scpi_TreeInfo regInfo = {FORM(intParms), FORM(nullptr), intResp};
const Scpi_TreeInfo optInfo = {FORM(optParms), NOFORM, nullptr};
const Scpi_TreeInfo pairInfo = {FORM(pairParms), FORM(nullptr), tripleResp};
const Scpi_TreeInfo arbInfo = {NOFORM, FORM(nullptr), arbResp};
const Scpi_TreeInfo indefInfo = {NOFORM, FORM(nullptr), indefResp};
const Scpi_TreeInfo cmdInfo = {FORM(nullptr), NOFORM, nullptr};
const Scpi_TreeInfo queryIntInfo = {NOFORM, FORM(nullptr), intResp};
const Scpi_TreeInfo measInfo = {NOFORM, FORM(nullptr), measResp};
const Scpi_TreeInfo idnInfo = {NOFORM, FORM(nullptr), plainResp};

#define EL(sub, info, suffix, fc) {sub, info, suffix, 0, &testFcodes[fc]}
// SENSe:FREQuency (default entry CW carries the operation), SENSe:SWITch ...
const Scpi_TreeElement freqCwEl = EL(nullptr, &freqInfo, -1, tf_freq);
const Scpi_TreeEntry freqEntries[] = {{&freqCwEl, "CW\0"}};
const Scpi_TreeNode freqNode = {3, 1, 0, 0xFFFF, freqEntries};
const Scpi_TreeElement freqEl = {&freqNode, nullptr, -1, 0, nullptr};
const Scpi_TreeElement switchEl = EL(nullptr, &switchInfo, -1, tf_switch);
const Scpi_TreeEntry sensEntries[] = {{&freqEl, "FREQ\0UENCY"}, {&switchEl, "SWIT\0CH"}};
const Scpi_TreeNode sensNode = {2, 2, -1, 0xFFFF, sensEntries};
const Scpi_TreeElement sensEl = {&sensNode, nullptr, 1, 0, nullptr};

// CALCulate<n>:FEED[1|2]
const Scpi_TreeElement feed1El = EL(nullptr, &queryIntInfo, 1, tf_calcFeed);
const Scpi_TreeElement feed2El = EL(nullptr, &queryIntInfo, 2, tf_calcFeed);
const Scpi_TreeEntry calcEntries[] = {{&feed1El, "FEED\0"}, {&feed1El, "FEED1\0"}, {&feed2El, "FEED2\0"}};
const Scpi_TreeNode calcNode = {4, 3, -1, 0xFFFF, calcEntries};
const Scpi_TreeElement calcEl = {&calcNode, nullptr, -2, 0, nullptr};

// DIAGnostic<n>:VALue
const Scpi_TreeElement diagValEl = EL(nullptr, &queryIntInfo, -1, tf_diagVal);
const Scpi_TreeEntry diagEntries[] = {{&diagValEl, "VAL\0UE"}};
const Scpi_TreeNode diagNode = {5, 1, -1, 0xFFFF, diagEntries};
const Scpi_TreeElement diagEl = {&diagNode, nullptr, -2, 0, nullptr};

const Scpi_TreeElement modeEl = EL(nullptr, &modeInfo, -1, tf_mode);
const Scpi_TreeElement labelEl = EL(nullptr, &labelInfo, -1, tf_label);
const Scpi_TreeElement dataEl = EL(nullptr, &dataInfo, -1, tf_data);
const Scpi_TreeElement exprEl = EL(nullptr, &exprInfo, -1, tf_expr);
const Scpi_TreeElement regEl = EL(nullptr, &regInfo, -1, tf_reg);
const Scpi_TreeElement optEl = EL(nullptr, &optInfo, -1, tf_opt);
const Scpi_TreeElement pairEl = EL(nullptr, &pairInfo, -1, tf_pair);
const Scpi_TreeElement arbEl = EL(nullptr, &arbInfo, -1, tf_arb);
const Scpi_TreeElement indefEl = EL(nullptr, &indefInfo, -1, tf_indef);
const Scpi_TreeElement leafEl = EL(nullptr, &cmdInfo, -1, tf_leaf);
const Scpi_TreeElement execEl = EL(nullptr, &cmdInfo, -1, tf_exec);
const Scpi_TreeElement cmderrEl = EL(nullptr, &cmdInfo, -1, tf_cmderr);
const Scpi_TreeElement measEl = EL(nullptr, &measInfo, -1, tf_meas);

// Sorted by long form.
const Scpi_TreeEntry rootEntries[] = {
    {&arbEl, "ARB\0"},      {&calcEl, "CALC*\0"},     {&cmderrEl, "CMDERR\0"},
    {&dataEl, "DATA\0"},    {&diagEl, "DIAG*\0"},     {&execEl, "EXEC\0"},
    {&exprEl, "EXPR\0"},    {&indefEl, "INDEF\0"},    {&labelEl, "LAB\0EL"},
    {&leafEl, "LEAF\0"},    {&measEl, "MEAS\0URE"},   {&modeEl, "MODE\0"},
    {&optEl, "OPT\0"},      {&pairEl, "PAIR\0"},      {&regEl, "REG\0ISTER"},
    {&sensEl, "SENS\0E"},
};
const Scpi_TreeNode rootNode = {6, 16, 15, 0xFFFF, rootEntries};

// Common commands.
const Scpi_TreeElement clsEl = EL(nullptr, &cmdInfo, -1, tf_cls);
const Scpi_TreeElement esrEl = EL(nullptr, &queryIntInfo, -1, tf_esr);
const Scpi_TreeElement idnEl = EL(nullptr, &idnInfo, -1, tf_idn);
const Scpi_TreeElement rstEl = EL(nullptr, &cmdInfo, -1, tf_rst);
const Scpi_TreeElement trgEl = EL(nullptr, &cmdInfo, -1, tf_trg);
const Scpi_TreeElement trgQueryEl = EL(nullptr, &queryIntInfo, -1, tf_trgQuery);
const Scpi_TreeEntry commonEntries[] = {{&clsEl, "CLS\0"}, {&esrEl, "ESR\0"}, {&idnEl, "IDN\0"},
                                        {&rstEl, "RST\0"}, {&trgEl, "TRG\0"},
                                        {&trgQueryEl, "_TRG\0"}};
const Scpi_TreeNode commonNode = {7, 6, -1, 0xFFFF, commonEntries};

int tableVersion(const void*) { return SCPI_VERSION; }
const void* const emptyList[] = {nullptr};

// ---- evaluator stand-in ----
TestEvaluator* current = nullptr;

std::string textOf(const Scpi_ParmValue& v) {
  switch (v.kind) {
    case se_dtString:
    case se_dtExpression:
    case se_dtCharData: return v.data.text ? std::string(v.data.text, v.lead.length) : "";
    case se_dtBlock: return std::string(reinterpret_cast<const char*>(v.data.bytes), v.lead.blockLength);
    default: return "";
  }
}

HapCode evaluate(Se_Handle*, const Se_Fop* req, Scpi_ParmValue** results, void*, uint8_t eom) {
  TestEvaluator& t = *current;
  TestCall c{};
  c.fcode = req->fcode ? req->fcode->number : tf_count;
  c.query = req->query != 0;
  c.eom = eom != 0;
  if (req->suffixes)
    for (int i = 0; i < 13 && req->suffixes->suffix[i] != 0; ++i) {
      c.suffixes.push_back(req->suffixes->suffix[i]);
      if (i == 3) break;
    }
  for (uint16_t i = 0; i < req->count; ++i) {
    c.parms.push_back(*req->parms[i]);
    c.texts.push_back(textOf(*req->parms[i]));
  }
  t.calls.push_back(c);
  if (req->fcode == nullptr) return hap_OK;
  const Scpi_ParmValue* p = req->count ? req->parms[0] : nullptr;
  Scpi_ParmValue* r = results ? results[0] : nullptr;
  switch (req->fcode->number) {
    case tf_freq:
      if (c.query) r->data.number.wide.f64 = t.freq;
      else if (p->kind == se_dtNumber) t.freq = p->data.number.wide.f64;
      else if (p->kind == se_dtMax) t.freq = 1e9;
      else if (p->kind == se_dtMin) t.freq = 1e6;
      return hap_OK;
    case tf_switch:
      if (c.query) r->lead.boolValue = t.sw;
      else t.sw = p->lead.boolValue;
      return hap_OK;
    case tf_mode:
      if (c.query) r->lead.enumValue = t.mode;
      else t.mode = p->lead.enumValue;
      return hap_OK;
    case tf_label:
      if (c.query) r->data.text = t.label.c_str();
      else t.label = c.texts[0];
      return hap_OK;
    case tf_data:
      if (c.query) {
        r->lead.blockLength = static_cast<uint32_t>(t.data.size());
        r->data.bytes = reinterpret_cast<const uint8_t*>(t.data.data());
      } else {
        t.data = c.texts[0];
      }
      return hap_OK;
    case tf_indef:
      r->lead.blockLength = 3;
      r->data.bytes = reinterpret_cast<const uint8_t*>("xyz");
      return hap_OK;
    case tf_reg:
      if (c.query) r->data.number.word.i32 = t.reg;
      else if (p->kind == se_dtNumber) t.reg = p->data.number.word.i32;
      return hap_OK;
    case tf_pair:
      if (c.query) {
        results[0]->data.number.word.i32 = 1;
        results[1]->data.number.word.i32 = -2;
        results[2]->data.number.word.i32 = 3;
      }
      return hap_OK;
    case tf_arb:
      r->lead.blockLength = 5;
      r->data.bytes = reinterpret_cast<const uint8_t*>("ab;cd");
      return hap_OK;
    case tf_exec: return HAP_SETTINGS_CONFLICT;
    case tf_cmderr: return hap_syntax;
    case tf_calcFeed:
    case tf_diagVal: r->data.number.word.i32 = c.suffixes.empty() ? 0 : c.suffixes.back(); return hap_OK;
    case tf_meas: r->data.number.wide.f64 = -12.5; return hap_OK;
    case tf_idn: r->data.text = "Quantrel Technologies,TEST,0,1.0"; return hap_OK;
    case tf_esr: r->data.number.word.i32 = 32; return hap_OK;
    case tf_trg: return hap_TRG;
    case tf_trgQuery: r->data.number.word.i32 = 42; return hap_OK;
    default: return hap_OK;
  }
}
}  // namespace

const Scpi_LanguageInfo testInstTable = {{tableVersion, nox_infoFail}, &rootNode, 0, nullptr,
                                         emptyList, SCPI_VERSION};
const Scpi_LanguageInfo testCommonTable = {{tableVersion, nox_infoFail}, &commonNode, 0, nullptr,
                                           emptyList, SCPI_VERSION};

TestEvaluator::TestEvaluator() {
  se.evaluate = evaluate;
  current = this;
}

std::vector<TestCall> TestEvaluator::units() const {
  std::vector<TestCall> v;
  for (const TestCall& c : calls)
    if (c.fcode != tf_count) v.push_back(c);
  return v;
}
