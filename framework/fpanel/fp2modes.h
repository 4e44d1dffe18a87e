// Sub-op modes and role masks of the front-panel engine's value operations.
#pragma once
#include <cstdint>

// The byte whose address the operations with sub-op arguments take, and what follows it.
constexpr uint8_t FP2_USE_TABLES = 50;     // nothing: the record's own sub-operand list
constexpr uint8_t FP2_USE_SOPC = 60;       // an int count, then that many int sub-ops
constexpr uint8_t FP2_USE_ARRAY_PTR = 70;  // a pointer to the caller's int16_t sub-op array

// Role masks: 1 entry, 4 step, 2 knob, 7 all three.
constexpr uint8_t FP2_ROLE_ENTRY = 1;
constexpr uint8_t FP2_ROLE_KNOB = 2;
constexpr uint8_t FP2_ROLE_STEP = 4;
constexpr uint8_t FP2_ROLES_ALL = 7;
