// The feed and measurement-type texts of the measurement layer: recorder feeds ("CALC3"),
// window feeds ("POW:PEAK ON SWEEP2"), trace feeds ("SENS1") and measurement types ("PTAV"),
// their parsers and getters, and the rules a window's measurement-type change and a
// two-channel function must follow.
#pragma once
#include <cstdint>

#include "framework/happenings.h"

constexpr int SCPI_UPPER_BUFFER = 128;

// The upper-case copy of a text shorter than 128 characters in the caller's buffer (each caller
// its own, so no other task can overwrite it); a longer text is returned unchanged.
const char* scpi_stringToUpper(const char* text, uint16_t length, char (&buffer)[SCPI_UPPER_BUFFER]);

// Parsers: hap_OK, or hap_illegalParmValue with the outputs unchanged.
HapCode scpi_getRecorderFeedFromString(const char* text, int32_t* window);
HapCode scpi_calcFeedExpr(const char* text, int32_t* measType, uint8_t* gate);
HapCode scpi_traceFeedExpr(const char* text, int32_t* channel);
HapCode scpi_measTypeExpr(const char* text, int32_t* measType);
// Getters (an index outside its table gives "").
const char* scpi_getRecorderFeedString(int window);
const char* scpi_getFeedExpr(int32_t measType, uint8_t gate);
const char* scpi_getTraceFeedExpr(int channel);
const char* scpi_getMeasTypeExpr(int32_t measType);

// Window 0..3, line 0 or 1, type 0..3: hap_OK or HAP_SETTINGS_CONFLICT.
HapCode scpi_calcMeasModeChangeReq(int window, int line, int32_t measType);
// A two-channel function may not read a channel at the fast speed: hap_OK or
// HAP_SETTINGS_CONFLICT.
HapCode scpi_allowCombinationFunction(int window, int32_t function);
