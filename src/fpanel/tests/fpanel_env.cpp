#include "src/fpanel/tests/fpanel_env.h"

#include "framework/istate/valuetypes.h"

// The display application's window state and pop-up requests, as the routines reach them.
fp_windows* fpWindows = nullptr;
void requestPopUp(int32_t kind, const char* text) { fpt::popUps.push_back({kind, text}); }
void restorePopUpArea() { fpt::popUps.push_back({-1, ""}); }

namespace fpt {

std::vector<PopUp> popUps;
const Fp2_AFPtr* activeAF = nullptr;
const Fp2_SuffixData* activeSuffix = nullptr;

namespace {
const Fp2_AFPtr* getAF(Fp2_AFHandle*, uint8_t) { return activeAF; }
const Fp2_SuffixData* getSuffix(Fp2_AFHandle*, const Fp2_AFPtr* r) {
  return r == activeAF ? activeSuffix : nullptr;
}

HapCode evaluate(const Se_FcodeBodyS* fcode, uint16_t suffix, Scpi_ParmValue parm) {
  const Nox_IntAlignStruct suffixes{{suffix, 0, 0, 0}};
  Scpi_ParmValue* parms[1] = {&parm};
  Se_Fop request{fcode, 0, &suffixes, 1, parms, 0};
  return semevalHandle->evaluate(semevalHandle, &request, nullptr, nullptr, 1);
}
}  // namespace

HapCode setNumber(const Se_FcodeBodyS* fcode, uint16_t suffix, double v) {
  Scpi_ParmValue p{};
  p.kind = se_dtNumber;
  p.lead.valueType = nox_F64;
  p.data.number.wide.f64 = v;
  return evaluate(fcode, suffix, p);
}

HapCode setEnumCode(const Se_FcodeBodyS* fcode, uint16_t suffix, int32_t v) {
  Scpi_ParmValue p{};
  p.kind = se_dtEnum;
  p.lead.enumValue = v;
  return evaluate(fcode, suffix, p);
}

void Env::SetUp() {
  userTablesEnvironment();
  win.wattsMultiplier = 13;
  win.traceFeed[0] = 0;
  win.traceFeed[1] = 1;
  fpWindows = &win;
  af.fpa_getAF = getAF;
  af.fpa_getAFDefaultSuff = getSuffix;
  af.fpa_lock = [](Fp2_AFHandle*) { return HapCode(hap_OK); };
  af.fpa_unlock = [](Fp2_AFHandle*) { return HapCode(hap_OK); };
  savedAF = afHandle;
  afHandle = &af;
  activeAF = nullptr;
  activeSuffix = nullptr;
  popUps.clear();
  takeErrors();
}

void Env::TearDown() {
  afHandle = savedAF;
  fpWindows = nullptr;
  takeErrors();
}

}  // namespace fpt
