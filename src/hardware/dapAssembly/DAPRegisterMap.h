// The acquisition board's register map: one row per register field the assembly turns into a
// handle. Rows of one register object share (window, offset, object); the object's access mode
// and shadow start value are the same in each of its rows. Fields with `latch` set are
// registered with the latch manager under their key ("DAP %s" / "DAP2 %s"); the others are
// reached only by their key inside the firmware.
//
// The buffer rows describe one acquisition-buffer block (offsets from the block's base, BAR1 +
// 0x800 + 0x20 * buffer); their keys hold "%d" for the buffer number.
//
// The table is checked when it is compiled: no key twice, no two fields of one register object
// on a common bit, one access mode and start value per object.
#pragma once
#include "src/hardware/Address.h"

#include <string_view>

namespace dap {

enum class Window : UINT8 { BAR0, BAR1 };

struct Field {
  Window window;
  UINT16 offset;
  Address::Access access;
  UINT8 object;  // 1 for the second register object at the offset
  UINT8 high;
  UINT8 low;
  const char* key;
  bool latch;
  UINT32 start = 0;  // the object's shadow start value
};

constexpr Address::Access RW = Address::RW, RO = Address::RO, WO = Address::WO;
constexpr Window B0 = Window::BAR0, B1 = Window::BAR1;

// clang-format off
inline constexpr Field kFields[] = {
  // BAR0: DSP host interface.
  {B0, 0x000, RW, 0,  0,  0, "DSP Soft Reset Cmd", true},
  {B0, 0x004, RW, 0, 31,  0, "DSP VIRPT", true},
  {B0, 0x00C, RO, 0, 31,  0, "DSP SYSTAT", true},
  {B0, 0x00C, RO, 1, 13, 13, "vector interrupt pending", false},
  {B0, 0x020, RW, 0, 31,  0, "DSP MSGR0", true},
  {B0, 0x024, RW, 0, 31,  0, "DSP MSGR1", true},
  {B0, 0x028, RW, 0, 31,  0, "DSP MSGR2", true},
  {B0, 0x02C, RW, 0, 31,  0, "DSP MSGR3", true},
  {B0, 0x030, RW, 0, 31,  0, "DSP MSGR4", true},
  {B0, 0x0DC, RO, 0, 31,  0, "DSP DMASTAT", true},
  {B0, 0x714, RW, 0, 31,  0, "DSP DIV0", true},
  {B0, 0x71C, RO, 0, 31,  0, "DSP MR0CS0", true},
  {B0, 0x724, RO, 0, 31,  0, "DSP MR0CS1", true},
  {B0, 0x754, RW, 0, 31,  0, "DSP DIV2", true},
  {B0, 0x794, RW, 0, 31,  0, "DSP DIV1", true},
  {B0, 0x7D4, RW, 0, 31,  0, "DSP DIV3", true},

  // BAR1: FPGA.
  {B1, 0x000, WO, 0, 17, 17, "Front-End Interrupt Control", true, 0x18},
  {B1, 0x000, WO, 0, 16, 16, "DSP Interrupt Control", true, 0x18},
  {B1, 0x000, WO, 0, 15, 15, "DSP Link Fifo RX Byte Swap", true, 0x18},
  {B1, 0x000, WO, 0, 14, 14, "control bit 14", false, 0x18},
  {B1, 0x000, WO, 0, 13, 13, "LPA Sim Enable Cmd", true, 0x18},
  {B1, 0x000, WO, 0, 12, 11, "Acq Data Type Sel Cmd", true, 0x18},
  {B1, 0x000, WO, 0, 10, 10, "ADC Max Abs Val Acq Only", true, 0x18},
  {B1, 0x000, WO, 0,  9,  9, "Acq Link Enable Cmd", true, 0x18},
  {B1, 0x000, WO, 0,  8,  8, "DSP Link Fifo Direction", true, 0x18},
  {B1, 0x000, WO, 0,  7,  7, "DSP Link Fifo Ctrl", true, 0x18},
  {B1, 0x000, WO, 0,  6,  6, "Acq Test Src Enable Cmd", true, 0x18},
  {B1, 0x000, WO, 0,  5,  5, "Acq Run Cmd", true, 0x18},
  {B1, 0x000, WO, 0,  0,  0, "spi host loopback cmd", false, 0x18},
  {B1, 0x008, WO, 0, 19,  0, "pre_fill", true},
  {B1, 0x008, WO, 1, 18,  0, "Acq Pre Trig Count Cmd", true},
  {B1, 0x00C, WO, 0, 31,  0, "post_fill", true},
  {B1, 0x00C, WO, 1, 18,  0, "Acq Post Trig Count Cmd", true},
  {B1, 0x010, WO, 0, 31,  0, "trigger_holdoff", true},
  {B1, 0x010, WO, 1, 18,  0, "Acq Size Cmd", true},
  {B1, 0x014, WO, 0, 31, 16, "Trig Holdoff/Burst Idle Duration Cmd", true},
  {B1, 0x014, WO, 0, 15, 15, "Trig Free Run Cmd", true},
  {B1, 0x014, WO, 0, 11, 11, "Trig Invert Burst Cmd", true},
  {B1, 0x014, WO, 0, 10, 10, "Trig Holdoff Enable Cmd", true},
  {B1, 0x014, WO, 0,  9,  9, "Trig Invert Analog Cmd", true},
  {B1, 0x014, WO, 0,  8,  8, "Trig Invert External Cmd", true},
  {B1, 0x014, WO, 0,  6,  0, "Trig Enable Cmd", true},
  {B1, 0x018, WO, 0, 31, 24, "Trig Qual Next Ch Cmd", true},
  {B1, 0x018, WO, 0, 23, 16, "Trig Qual Curr Ch Cmd", true},
  {B1, 0x018, WO, 0,  5,  4, "Trig Qual Invert Cmd", true},
  {B1, 0x018, WO, 0,  3,  0, "Trig Qual Enable Cmd", true},
  {B1, 0x01C, WO, 0, 31, 16, "Trig Lwr Lvl Cmd", true},
  {B1, 0x01C, WO, 0, 15,  0, "Trig Upr Lvl Cmd", true},
  {B1, 0x020, WO, 0, 31, 22, "quigglez_holdoff", true},
  {B1, 0x020, WO, 0, 21, 18, "quigglez_length", true},
  {B1, 0x020, WO, 0, 17, 17, "quigglez_output", true},
  {B1, 0x020, WO, 0, 16, 16, "quigglez_zero", true},
  {B1, 0x020, WO, 0, 15, 15, "quigglez_acq", true},
  {B1, 0x020, WO, 0, 14, 14, "quigglez_override", true},
  {B1, 0x020, WO, 0, 13, 13, "quigglez_auto", true},
  {B1, 0x020, WO, 0, 12, 12, "trig_master", true},
  {B1, 0x020, WO, 0, 11, 11, "pellin_range", true},
  {B1, 0x020, WO, 0, 10, 10, "pellin_output", true},
  {B1, 0x020, WO, 0,  9,  9, "pellin_auto", true},
  {B1, 0x020, WO, 0,  8,  8, "multiply_out", true},
  {B1, 0x020, WO, 0,  7,  7, "cal_data", true},
  {B1, 0x020, WO, 0,  6,  6, "test_data", true},
  {B1, 0x020, WO, 0,  5,  2, "debug", true},
  {B1, 0x020, WO, 0,  1,  1, "run_trigger", true},
  {B1, 0x020, WO, 0,  0,  0, "run_acquire", true},
  {B1, 0x024, WO, 0, 15,  8, "trig_buffer_start", true},
  {B1, 0x024, WO, 0,  5,  5, "trig_buf_next", true},
  {B1, 0x024, WO, 0,  4,  4, "trig_buf_cont", true},
  {B1, 0x024, WO, 0,  3,  3, "trig_dsp_go_en", true},
  {B1, 0x024, WO, 0,  2,  2, "trig_max_en", true},
  {B1, 0x024, WO, 0,  1,  1, "trig_pulse", true},
  {B1, 0x024, WO, 0,  0,  0, "trig_edge", true},
  {B1, 0x038, WO, 0, 29, 16, "trigger_hi_gain_lower_level", true},
  {B1, 0x038, WO, 0, 13,  0, "trigger_hi_gain_upper_level", true},
  {B1, 0x03C, WO, 0, 29, 16, "trigger_lo_gain_lower_level", true},
  {B1, 0x03C, WO, 0, 13,  0, "trigger_lo_gain_upper_level", true},
  {B1, 0x040, RO, 0, 25, 25, "status bit 25", false},
  {B1, 0x040, RO, 0, 24, 24, "status bit 24", false},
  {B1, 0x040, RO, 0, 22, 22, "quigglez_valid", true},
  {B1, 0x040, RO, 0, 17, 17, "Front-End Interrupt Status", true},
  {B1, 0x040, RO, 0, 16, 16, "DSP Interrupt Status", true},
  {B1, 0x040, RO, 0,  9,  9, "acquired", true},
  {B1, 0x040, RO, 0,  8,  8, "captured", true},
  {B1, 0x040, RO, 0,  6,  4, "DSP Link Fifo Status", true},
  {B1, 0x040, RO, 0,  3,  3, "Post Trig Done Status", true},
  {B1, 0x040, RO, 0,  2,  2, "status bit 2", false},
  {B1, 0x040, RO, 0,  1,  1, "spi host idle status", false},
  {B1, 0x040, WO, 1, 29, 16, "lower_gain_switching_threshold", true},
  {B1, 0x040, WO, 1, 13,  0, "upper_gain_switching_threshold", true},
  {B1, 0x044, RO, 0, 15,  8, "LPA Next Ch Status", true},
  {B1, 0x044, RO, 0,  7,  0, "LPA Curr Ch Status", true},
  {B1, 0x044, WO, 1, 29, 16, "trigger_sens_upper_hi_gain_lower_level", true},
  {B1, 0x044, WO, 1, 13,  0, "trigger_sens_upper_hi_gain_upper_level", true},
  {B1, 0x048, WO, 0, 29, 16, "trigger_sens_upper_lo_gain_lower_level", true},
  {B1, 0x048, WO, 0, 13,  0, "trigger_sens_upper_lo_gain_upper_level", true},
  {B1, 0x04C, RO, 0, 31,  0, "acquisition fifo", false},
  {B1, 0x04C, WO, 1, 29, 16, "pellin_lower_switching_threshold", true},
  {B1, 0x04C, WO, 1, 13,  0, "pellin_upper_switching_threshold", true},
  {B1, 0x050, RW, 0, 31,  0, "DSP Link Fifo", true},
  {B1, 0x054, RO, 0, 16, 16, "ADC Overrange Status", true},
  {B1, 0x054, RO, 0, 15,  0, "ADC Max Abs Val", true},
  {B1, 0x054, RO, 1, 31, 16, "processor_min_value", true},
  {B1, 0x054, RO, 1, 15,  0, "processor_peak_value", true},
  {B1, 0x058, RO, 0, 12, 12, "temperature sensor busy", false},
  {B1, 0x058, RO, 0,  8,  8, "temperature sensor ack error", false},
  {B1, 0x058, RO, 0,  7,  0, "temperature sensor data", false},
  {B1, 0x058, WO, 1, 25,  0, "temperature sensor command", false},
  {B1, 0x068, RO, 0, 31,  0, "quiggle_zero_hi", true},
  {B1, 0x068, WO, 1, 24, 24, "DAC Dev Select Cmd", true},
  {B1, 0x068, WO, 1, 23, 22, "DAC Select Cmd", true},
  {B1, 0x068, WO, 1, 21, 21, "DAC Quick Propogate Cmd", true},
  {B1, 0x068, WO, 1, 15,  0, "DAC Data Cmd", true},
  {B1, 0x06C, RO, 0, 31,  0, "quiggle_zero_lo", true},
  {B1, 0x080, WO, 0, 19,  0, "max_pulse_width", true},
  {B1, 0x084, WO, 0, 26, 24, "trig_mode", true},
  {B1, 0x084, WO, 0, 19,  0, "trig_qual_time", true},
  {B1, 0x088, WO, 0, 10, 10, "randomised", true},
  {B1, 0x088, WO, 0,  9,  0, "decimate_value", true},
  {B1, 0x08C, WO, 0, 16,  0, "lo_gain_multiply_factor", true},
  {B1, 0x090, WO, 0, 31,  0, "output_lo_gain_offset", true},
  {B1, 0x094, WO, 0, 31,  0, "output_hi_gain_offset", true},
  {B1, 0x098, WO, 0, 31, 16, "pellin_pre_switching_time_to_low", true},
  {B1, 0x098, WO, 0, 15,  0, "pellin_pre_switching_time_to_high", true},
  {B1, 0x09C, WO, 0, 31, 16, "pellin_switching_freeze_time", true},
  {B1, 0x09C, WO, 0, 15,  0, "pellin_switching_holdoff_time", true},
  {B1, 0x0A0, WO, 0, 31,  0, "get_processor_minmax", true},
  {B1, 0x0A4, WO, 0, 31,  0, "ccdf_capture_length", true},
  {B1, 0x0A8, WO, 0,  7,  7, "ccdf control bit 7", false},
  {B1, 0x0A8, WO, 0,  6,  6, "ccdf control bit 6", false},
  {B1, 0x0A8, WO, 0,  5,  5, "ccdf control bit 5", false},
  {B1, 0x0A8, WO, 0,  4,  2, "ccdf_range_select", true},
  {B1, 0x0A8, WO, 0,  1,  1, "ccdf_cont_single", true},
  {B1, 0x0A8, WO, 0,  0,  0, "ccdf_enable", true},
  {B1, 0x0AC, RW, 0, 31,  0, "ccdf_status", true},
  {B1, 0x0B0, RO, 0, 31,  0, "ccdf_samples_captured", true},
  {B1, 0x0B4, RO, 0, 31,  0, "pulse_width_count", true},
  {B1, 0x0C8, RO, 0, 31,  0, "board_id", true},
};

// One acquisition-buffer block, in the order the assembly keeps its 25 handles.
inline constexpr Field kBufferFields[] = {
  {B1, 0x00, RW, 0, 21, 21, "stop_acquire_%d", true},
  {B1, 0x00, RW, 0, 20, 20, "back_to_zero_%d", true},
  {B1, 0x00, RW, 0, 19,  0, "acquisition_buffer_%d_base_address", true},
  {B1, 0x04, RW, 0, 19,  0, "acquisition_buffer_%d_size", true},
  {B1, 0x08, RO, 0, 21, 21, "pulse_maxed_%d", true},
  {B1, 0x08, RO, 0, 20, 20, "buffer_looped_%d", true},
  {B1, 0x08, RO, 0, 19,  0, "acquisition_buffer_%d_end_offset", true},
  {B1, 0x0C, RO, 0, 31, 31, "min_value_pellin_up_lo_%d", true},
  {B1, 0x0C, RO, 0, 30, 30, "min_value_hi_low_gain_%d", true},
  {B1, 0x0C, RO, 0, 29, 16, "buffer_%d_min_value", true},
  {B1, 0x0C, RO, 0, 15, 15, "peak_value_pellin_up_lo_%d", true},
  {B1, 0x0C, RO, 0, 14, 14, "peak_value_hi_low_gain_%d", true},
  {B1, 0x0C, RO, 0, 13,  0, "buffer_%d_peak_value", true},
  {B1, 0x10, RO, 0, 21, 21, "pos_trig_ad_valid_%d", true},
  {B1, 0x10, RO, 0, 20, 20, "pos_trig_sample_1_2_%d", true},
  {B1, 0x10, RO, 0, 19,  0, "acquisition_buffer_%d_positive_trig_address", true},
  {B1, 0x14, RO, 0, 21, 21, "neg_trig_ad_valid_%d", true},
  {B1, 0x14, RO, 0, 20, 20, "neg_trig_sample_1_2_%d", true},
  {B1, 0x14, RO, 0, 19,  0, "acquisition_buffer_%d_negative_trig_address", true},
  {B1, 0x18, RO, 0, 31,  0, "acquisition_buffer_%d_trig_time_stamp", true},
  {B1, 0x1C, RO, 0, 25, 25, "trig_pulse_%d", true},
  {B1, 0x1C, RO, 0, 24, 24, "trig_edge_%d", true},
  {B1, 0x1C, RO, 0, 23, 16, "end_buffer_%d", true},
  {B1, 0x1C, RO, 0, 15,  8, "start_buffer_%d", true},
  {B1, 0x1C, RO, 0,  7,  0, "no_of_buffers_%d", true},
};
// clang-format on

inline constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));
inline constexpr int kBufferFieldCount = int(sizeof(kBufferFields) / sizeof(kBufferFields[0]));
inline constexpr int kBuffers = 2;
inline constexpr UINT32 kBufferBlockBase = 0x800;
inline constexpr UINT32 kBufferBlockStride = 0x20;

// Index of a key in kFields, -1 when absent.
constexpr int fieldIndex(std::string_view key) {
  for (int i = 0; i < kFieldCount; ++i)
    if (key == kFields[i].key) return i;
  return -1;
}

constexpr int latchCount() {
  int n = 0;
  for (const Field& f : kFields) n += f.latch ? 1 : 0;
  for (const Field& f : kBufferFields) n += f.latch ? kBuffers : 0;
  return n;
}

// Checks one table (see the top of this file); true when it is sound.
template <size_t N>
constexpr bool tableIsSound(const Field (&rows)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const Field& a = rows[i];
    if (a.high < a.low || a.high > 31) return false;
    for (size_t j = i + 1; j < N; ++j) {
      const Field& b = rows[j];
      if (std::string_view(a.key) == b.key) return false;
      if (a.window != b.window || a.offset != b.offset || a.object != b.object) continue;
      if (a.access != b.access || a.start != b.start) return false;
      if (a.low <= b.high && b.low <= a.high) return false;
    }
  }
  return true;
}

constexpr bool keysDisjoint() {
  for (const Field& a : kFields)
    for (const Field& b : kBufferFields)
      if (std::string_view(a.key) == b.key) return false;
  return true;
}

static_assert(tableIsSound(kFields), "register map: a key twice or overlapping fields of one object");
static_assert(tableIsSound(kBufferFields), "buffer map: a key twice or overlapping fields of one object");
static_assert(keysDisjoint(), "register map: a buffer key repeats a register key");

}  // namespace dap
