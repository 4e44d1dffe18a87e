/*
 * Lets a test choose the active function and default suffix that the front-panel routines see: the
 * fixture's own function object replaces the global handle from SetUp to TearDown and answers from
 * two variables the test sets. Values are entered through the evaluator, so a parameter's limits
 * and callbacks take part. Pop-ups are picked out of the display double's recorded calls, and each
 * look at the log takes all waiting calls, so a test that needs the others must read them first.
 */
#include "src/fpanel/tests/fpanel_env.h"

#include "framework/istate/valuetypes.h"
#include "src/meas/tests/display_double.h"

namespace fpt {

PopUpLog popUps;

void PopUpLog::drain() {
  for (const DisplayCall& c : displayDouble_takeCalls()) {
    if (c.name == "requestPopUp")
      seen.push_back({c.a, c.text});
    else if (c.name == "restorePopUpArea")
      seen.push_back({-1, ""});
  }
}
void PopUpLog::clear() {
  drain();
  seen.clear();
}
size_t PopUpLog::size() {
  drain();
  return seen.size();
}
const PopUp& PopUpLog::operator[](size_t i) {
  drain();
  return seen.at(i);
}
const Fp2_AFPtr* activeAF = nullptr;
const Fp2_SuffixData* activeSuffix = nullptr;

namespace {
const Fp2_AFPtr* getAF(Fp2_AFHandle*, uint8_t) { return activeAF; }
// Only the record that is active has the suffix; for another record the answer is null.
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
  displayDouble_reset();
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
  // The handle must go back here, because the object it points to ends with the fixture.
  afHandle = savedAF;
  displayDouble_reset();
  takeErrors();
}

}  // namespace fpt
