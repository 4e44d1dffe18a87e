// STATus handlers: the eight accessors of each of twelve registers, STATus:PRESet and the two
// debugging commands. The accessors always answer hap_OK; bit 15 of a written value is dropped.
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "generated/wrappers/wrappers_handlers.h"

namespace {

void get(HrScpiHandle* hr, HrScpi_GetRegOp HrScpiHandle::*op, const HrScpi_RegElement* reg, int16_t* out) {
  if (out == nullptr) return;
  *out = 0;
  if (hr != nullptr && hr->*op != nullptr) (hr->*op)(hr, reg, out);
}

void set(HrScpiHandle* hr, HrScpi_SetRegOp HrScpiHandle::*op, const HrScpi_RegElement* reg, uint16_t value) {
  if (hr != nullptr && hr->*op != nullptr) (hr->*op)(hr, reg, static_cast<uint16_t>(value & 0x7FFF));
}

// The registers STATus:PRESet and STATus:DEBug:ENBALL write, in order, with the preset's enable.
struct PresetRow {
  const HrScpi_RegElement* reg;
  uint16_t enable;
};
const PresetRow kPreset[] = {
    {&REG_STAT_OPER, 0},           {&REG_STAT_OPER_CAL_SUMM, 0x7FFF}, {&REG_STAT_OPER_MEAS_SUMM, 0x7FFF},
    {&REG_STAT_OPER_TRIG_SUMM, 0x7FFF}, {&REG_STAT_OPER_SENS_SUMM, 0x7FFF}, {&REG_STAT_OPER_LLF_SUMM, 0x7FFF},
    {&REG_STAT_OPER_ULF_SUMM, 0x7FFF},  {&REG_STAT_QUES, 0},           {&REG_STAT_DEV, 0},
    {&REG_STAT_QUES_CAL_SUMM, 0x7FFF},  {&REG_STAT_QUES_POW_SUMM, 0x7FFF},
};

}  // namespace

#define STAT_ACCESSORS(prefix, reg)                                                                     \
  HapCode prefix##_even_q(HrScpiHandle* hr, int16_t* out) {                                             \
    get(hr, &HrScpiHandle::readEvent, &reg, out);                                                       \
    return hap_OK;                                                                                      \
  }                                                                                                     \
  HapCode prefix##_cond_q(HrScpiHandle* hr, int16_t* out) {                                             \
    get(hr, &HrScpiHandle::getCondition, &reg, out);                                                    \
    return hap_OK;                                                                                      \
  }                                                                                                     \
  HapCode prefix##_enab_c(HrScpiHandle* hr, uint16_t value) {                                           \
    set(hr, &HrScpiHandle::setEnable, &reg, value);                                                     \
    return hap_OK;                                                                                      \
  }                                                                                                     \
  HapCode prefix##_enab_q(HrScpiHandle* hr, int16_t* out) {                                             \
    get(hr, &HrScpiHandle::getEnable, &reg, out);                                                       \
    return hap_OK;                                                                                      \
  }                                                                                                     \
  HapCode prefix##_ptr_c(HrScpiHandle* hr, uint16_t value) {                                            \
    set(hr, &HrScpiHandle::setPositiveTransition, &reg, value);                                         \
    return hap_OK;                                                                                      \
  }                                                                                                     \
  HapCode prefix##_ptr_q(HrScpiHandle* hr, int16_t* out) {                                              \
    get(hr, &HrScpiHandle::getPositiveTransition, &reg, out);                                           \
    return hap_OK;                                                                                      \
  }                                                                                                     \
  HapCode prefix##_ntr_c(HrScpiHandle* hr, uint16_t value) {                                            \
    set(hr, &HrScpiHandle::setNegativeTransition, &reg, value);                                         \
    return hap_OK;                                                                                      \
  }                                                                                                     \
  HapCode prefix##_ntr_q(HrScpiHandle* hr, int16_t* out) {                                              \
    get(hr, &HrScpiHandle::getNegativeTransition, &reg, out);                                           \
    return hap_OK;                                                                                      \
  }

STAT_ACCESSORS(stat_oper, REG_STAT_OPER)
STAT_ACCESSORS(stat_oper_cal_summ, REG_STAT_OPER_CAL_SUMM)
STAT_ACCESSORS(stat_oper_meas_summ, REG_STAT_OPER_MEAS_SUMM)
STAT_ACCESSORS(stat_oper_trig_summ, REG_STAT_OPER_TRIG_SUMM)
STAT_ACCESSORS(stat_oper_sens_summ, REG_STAT_OPER_SENS_SUMM)
STAT_ACCESSORS(stat_oper_llf_summ, REG_STAT_OPER_LLF_SUMM)
STAT_ACCESSORS(stat_oper_ulf_summ, REG_STAT_OPER_ULF_SUMM)
STAT_ACCESSORS(stat_ques, REG_STAT_QUES)
STAT_ACCESSORS(stat_ques_cal_summ, REG_STAT_QUES_CAL_SUMM)
STAT_ACCESSORS(stat_ques_pow_summ, REG_STAT_QUES_POW_SUMM)
STAT_ACCESSORS(stat_ques_pow_cha, REG_STAT_QUES_POW_CHANA)
STAT_ACCESSORS(stat_dev, REG_STAT_DEV)

#undef STAT_ACCESSORS

HapCode stat_pres_c(HrScpiHandle* hr) {
  for (const PresetRow& row : kPreset) {
    set(hr, &HrScpiHandle::setEnable, row.reg, row.enable);
    set(hr, &HrScpiHandle::setPositiveTransition, row.reg, 0x7FFF);
    set(hr, &HrScpiHandle::setNegativeTransition, row.reg, 0);
  }
  return hap_OK;
}

HapCode stat_deb_hap_c(int16_t code) { return static_cast<HapCode>(code); }

HapCode stat_deb_enball_c(HrScpiHandle* hr) {
  for (const PresetRow& row : kPreset) set(hr, &HrScpiHandle::setEnable, row.reg, 0x7FFF);
  return hap_OK;
}
