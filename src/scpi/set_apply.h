// Setting apply helpers of the measurement layer: code outside the parser changes a setting by
// evaluating the command's function-code record (suffixes from 1, one operand), so that limits,
// couplings and handlers run as for SCPI; the display-resolution, zero/cal lock-out, filter-mode
// and return-to-local rules. Also the trigger-source body and the trigger checks.
#pragma once
#include <cstdint>

#include "framework/happenings.h"

struct Is_Handle;
struct Nox_IntAlignStruct;

HapCode scpi_speed(int channel, int32_t speed);
HapCode scpi_sense_freq(int channel, double hertz);
HapCode scpi_sense_corr_cset_state(int channel, int set, bool state);
HapCode scpi_calc_rel_state(int window, bool state);
HapCode scpi_videoAvgState(int channel, bool state);
HapCode scpi_senseTimeGatingStart(int channel, int gate, double seconds);
HapCode scpi_senseTimeGatingLength(int channel, int gate, double seconds);
HapCode scpi_traceState(int channel, bool state);
// Stepped or buffered readings show no trace: a display window in TRACe format becomes DIGital
// (the upper one when both are), on a windowed display; a display-type menu shown follows.
void scpi_leaveTraceDisplay(Is_Handle* is);

// Call the INITiate:CONTinuous and DETector:FUNCtion handlers with suffix {channel + 1} (the
// sensor mode with the global handle).
HapCode scpi_initContinuous(int channel, bool state);
HapCode scpi_sensorMode(int32_t mode, int channel);

// Window 0..3, resolution 1..4: stores it and derives both channels' resolutions.
HapCode disp_wind_res_uint16_c_utils(int window, Is_Handle* is, int resolution);
void scpi_setChannelResolution(int32_t* own, int32_t* other, const int32_t functions[4],
                               const int32_t resolutions[4], int window);
// {display window 1|2, line 1|2} -> window 0..3.
int scpi_2x2subopcodeToWindow(const Nox_IntAlignStruct* suffixes);
void scpi_cal_rcal(uint8_t state);
void determineFilterModeSetting(int channel);
void scpi_initialiseLocalMode();

// TRIGger:SOURce keyword value 0..8 (INT1, INT2, EXT, BUS, HOLD, IMM, INTernal, INTERNAL1,
// INTERNAL2) applied to channel suffix 1 or 2 by the shared-trigger rules.
HapCode trig_source_c(const Nox_IntAlignStruct* suffixes, int32_t value);
HapCode scpi_trig_source(int32_t value, int channel);
HapCode scpi_checkTriggerSource(int32_t source, int channel);
HapCode scpi_trigSettingsCheckForMasterTrig(int* masterChannel, int32_t* masterSource);
