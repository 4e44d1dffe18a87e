// The CALCulate handlers' expression routines, shared with CONFigure, FETCh?, READ? and the front
// panel. The handlers themselves are declared by the generated wrapper table.
#pragma once
#include <cstdint>

#include "framework/happenings.h"

// Function code 0..11 of an expression (blanks removed, at most 15 characters):
// hap_illegalParmValue for anything else, including "DUMMY".
HapCode calc_math_expr(const char* text, int32_t* function);
// The table text of a code ("" outside 0..11) into out (at least 16 characters).
void calc_math_expr_forFunction(int32_t function, char* out);
// Writes the table text of the code to the window's IST_calc_math_expr (nothing outside 0..11).
void calc_math_expr_update_forFunction(int32_t function, int window);
// The ten valid expressions, each quoted, separated by commas.
void calc_math_expr_cat(char* out);

// The constant that keeps the two limits apart (0.01 dB).
constexpr double CALC_LIMIT_SEPARATION = 1.0023028502;
