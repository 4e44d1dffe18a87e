// Register, converter and bus diagnostics: placeholders of a hardware-diagnostic interface;
// then the battery option's status, the debug switch and the zero DAC-update flag. No placeholder
// touches hardware or the instrument state; every parameter has been checked and converted
// by the parser. A stub query writes nothing into its result, which its caller prepared empty,
// so it answers 0 or an empty block.
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/drivers/battery.h"
#include "src/scpi/respbuf.h"

namespace {
// The line of a handler that is not implemented: its name only, never a parameter value.
HapCode notImplemented(const char* handler) {
  corvid1_printf(2, "DIAG NOT IMPLEMENTED %s\n", handler);
  return hap_OK;
}
}  // namespace

// ---- not implemented ----
HapCode virrowen_poke(uint32_t, uint16_t) { return notImplemented("virrowen_poke"); }
HapCode virrowen_peek(uint32_t, uint16_t*) { return notImplemented("virrowen_peek"); }
HapCode virrowen_peek_block(uint32_t, uint16_t, Nox_Block*) {
  return notImplemented("virrowen_peek_block");
}
HapCode virrowen_peek_repeat(uint32_t, uint16_t, Nox_Block*) {
  return notImplemented("virrowen_peek_repeat");
}
HapCode byte_peek(uint32_t, uint8_t*) { return notImplemented("byte_peek"); }
HapCode byte_poke(uint32_t, uint8_t) { return notImplemented("byte_poke"); }
HapCode diag_dac_load_c(const Nox_IntAlignStruct*, int32_t, uint16_t) {
  return notImplemented("diag_dac_load_c");
}
HapCode diag_dac_sleep_c(const Nox_IntAlignStruct*) { return notImplemented("diag_dac_sleep_c"); }
HapCode diag_dac_wake_c(const Nox_IntAlignStruct*) { return notImplemented("diag_dac_wake_c"); }
HapCode diag_load_all_c(const Nox_IntAlignStruct*, uint16_t) {
  return notImplemented("diag_load_all_c");
}
HapCode diag_xadc_cal_self_c(const Nox_IntAlignStruct*) {
  return notImplemented("diag_xadc_cal_self_c");
}
HapCode diag_xadc_reg_c(const Nox_IntAlignStruct*, uint16_t, uint16_t) {
  return notImplemented("diag_xadc_reg_c");
}
HapCode diag_xadc_reg_q(const Nox_IntAlignStruct*, uint16_t, uint16_t*) {
  return notImplemented("diag_xadc_reg_q");
}
HapCode diag_xadc_channel_c(const Nox_IntAlignStruct*, uint16_t) {
  return notImplemented("diag_xadc_channel_c");
}
HapCode diag_xadc_data_q(const Nox_IntAlignStruct*, uint16_t*) {
  return notImplemented("diag_xadc_data_q");
}
HapCode xadc_bist_results(const Nox_IntAlignStruct*, uint16_t, double*) {
  return notImplemented("xadc_bist_results");
}
HapCode diag_fpga_acq_buff_c(const Nox_IntAlignStruct*, uint8_t, uint8_t, uint32_t) {
  return notImplemented("diag_fpga_acq_buff_c");
}
HapCode diag_fpga_acq_stat_c(const Nox_IntAlignStruct*, uint8_t, uint8_t, uint8_t) {
  return notImplemented("diag_fpga_acq_stat_c");
}
HapCode diag_fpga_trig_c(const Nox_IntAlignStruct*, uint8_t, uint8_t, uint16_t, int32_t, uint8_t,
                         uint8_t) {
  return notImplemented("diag_fpga_trig_c");
}
HapCode diag_fpga_trig_lev_c(const Nox_IntAlignStruct*, uint8_t, uint8_t, int16_t, int16_t, int16_t,
                             int16_t, int16_t, int16_t, int16_t, int16_t) {
  return notImplemented("diag_fpga_trig_lev_c");
}
HapCode diag_fpga_trig_pos_c(const Nox_IntAlignStruct*, uint8_t, uint8_t, uint32_t, uint32_t) {
  return notImplemented("diag_fpga_trig_pos_c");
}
HapCode diag_down_fpga_configure_c(uint32_t) { return notImplemented("diag_down_fpga_configure_c"); }

// ---- notices ----
HapCode diag_down_fpga_c() {
  corvid1_printf(2, "DIAG:DOWN:FPGA\n");
  return hap_OK;
}
HapCode diag_download_c() {
  corvid1_printf(2, "DSP DownLoad\n");
  return hap_OK;
}

// ---- silent ----
HapCode diag_down_fpga_status_c(Nox_Block*) { return hap_OK; }
HapCode diag_down_fpga_version_c(uint16_t*) { return hap_OK; }
// The evaluator has stored the source before this runs.
void fpga_src_c(int32_t) {}
HapCode chop_state_c(const Nox_IntAlignStruct*, uint8_t) { return hap_OK; }
HapCode chop_rate_c(const Nox_IntAlignStruct*, int32_t) { return hap_OK; }
HapCode i2c_enable_c(const Nox_IntAlignStruct*) { return hap_OK; }
HapCode i2c_disable_c(const Nox_IntAlignStruct*) { return hap_OK; }
HapCode i2c_eeprom_read_q_c(const Nox_IntAlignStruct*, int32_t, uint16_t, uint16_t, Nox_Block*) {
  return hap_OK;
}
HapCode i2c_write_protect_eeprom_c(const Nox_IntAlignStruct*, int32_t) { return hap_OK; }
HapCode i2c_write_enable_eeprom_c(const Nox_IntAlignStruct*, int32_t) { return hap_OK; }
HapCode i2c_write_eeprom_c(const Nox_IntAlignStruct*, int32_t, uint16_t, uint8_t) { return hap_OK; }
HapCode i2c_terminate_c(const Nox_IntAlignStruct*) { return hap_OK; }
HapCode dsp_bist_results(const Nox_IntAlignStruct*, uint16_t, double*) { return hap_OK; }
HapCode dsp_reset_c(const Nox_IntAlignStruct*) { return hap_OK; }
HapCode diag_dsp_dma_int32_q(const Nox_IntAlignStruct*, uint16_t, int32_t*) { return hap_OK; }
HapCode diag_dsp_dma_float32_q(const Nox_IntAlignStruct*, uint16_t, float*) { return hap_OK; }
HapCode diag_sensor_c(const Nox_IntAlignStruct*, Nox_Block*) { return hap_OK; }

// The text the connection's response buffer holds: the answer of its last string query. The
// buffer is the calling task's own, so no other connection's answer can show here. Channels
// are the first suffix, 1 and 2; every larger suffix is refused.
HapCode dsp_status_c(const Nox_IntAlignStruct* suffixes, Nox_Block* out) {
  const uint16_t suffix = suffixes ? suffixes->suffix[0] : 1;
  if (suffix > 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  out->data = reinterpret_cast<const uint8_t*>(scpi_resp_str);
  out->length = static_cast<uint32_t>(std::strlen(scpi_resp_str));
  return hap_OK;
}

// ---- battery option ----
// Without a battery-option object (the instrument starts none) the queries answer as with no
// battery fitted.
void diag_batt_fit_q(uint8_t* out) { *out = battery != nullptr && battery->fitted != 0 ? 1 : 0; }
void diag_batt_abs_q(uint8_t* out) { *out = battery == nullptr || battery->fitted == 0 ? 1 : 0; }
void diag_batt_cap_q(uint8_t* out) { *out = battery != nullptr ? battery->capacityInaccurate : 0; }
void diag_batt_char_q(uint16_t* out) { *out = battery != nullptr ? battery->available_charge : 0; }
// The low 16 bits of the run time: unknown (-1) answers 65535.
void diag_batt_time_q(uint16_t* out) {
  const int minutes =
      battery != nullptr && battery->battery_getRunTime != nullptr ? battery->battery_getRunTime(battery) : -1;
  *out = static_cast<uint16_t>(minutes);
}

// ---- debug switch and the zero DAC-update flag ----
HapCode diag_debug(uint8_t) { return hap_OK; }
// The state handle's code is not looked at: the flag is a plain boolean element.
void diag_met_boar_dac_upd_c(uint8_t flag) {
  if (istateHandle != nullptr) istateHandle->set(istateHandle, IST_diag_zero_dtd, &flag, 0, nox_BOOLEAN);
}
void diag_met_boar_dac_upd_q(uint8_t* out) {
  if (istateHandle != nullptr) istateHandle->get(istateHandle, IST_diag_zero_dtd, out, 0, nox_BOOLEAN);
}
