// Value type codes: the type of every stored, parsed and converted value.
#pragma once
#include <cstdint>

enum Nox_ValueType : uint8_t {
  nox_I8 = 0,
  nox_I16 = 1,
  nox_I32 = 2,
  nox_I64 = 3,     // Nox_Int64: two 32-bit words, high word first
  nox_U8 = 4,
  nox_U16 = 5,
  nox_U32 = 6,
  nox_U64 = 7,
  nox_BCD = 8,
  nox_F32 = 9,
  nox_F64 = 10,
  nox_BOOLEAN = 13,
  nox_ENUM = 14,   // 32-bit enumeration
  nox_STRING = 15,
  nox_CHARTEXT = 16,
};
