// The information items around a measurement reading (frequency or cal factor, duty cycle, range
// hold, offset, relative, limits, trigger glyph and source, function and feed texts, measurement
// mode) and the routines that keep them current.
//
// infoWindowUpdate, display_measurementUpdate and processFreqInfo run in any task and only set
// update bits or send display events; the update routines run in the display task.
#pragma once
#include <cstdint>

struct Is_IdStruct;

// Maps a changed parameter to the update bits of every position in use.
void infoWindowUpdate(const Is_IdStruct* parameter);
// After a unit or resolution change: the position's window event unless a running measurement
// refreshes the reading anyway.
void display_measurementUpdate(int position, int32_t function);
// Display event 0x10 (channel A) or 0x20 (any other channel).
void processFreqInfo(int channel);
// Item 0 of the position's window for the channel's frequency, cal-factor and table state.
void display_processFreqInfo(int channel, int position);
// The channel's frequency ("%.1fMHz" ...) into `out` of at least 16 characters.
void formatFreq(int channel, char* out);
void display_nullFreqInfo(int position);
void freqInfoTest(int n);

// The routines of the update bits (the function is the position's calculate-window function).
void display_trigModeUpdate(const Is_IdStruct* parameter, int position, int32_t function);
void display_measModeUpdate(int position, int32_t function);
void display_limitsUpdate(int position);
void display_functionStringUpdate(int position, int32_t function);
void display_feedStringUpdate(int position);
void display_dutyCycleUpdate(int position, int32_t function);
void display_rangeHoldUpdate(int position, int32_t function);
void display_offsetUpdate(int position, int32_t function);
void display_relUpdate(int position);
