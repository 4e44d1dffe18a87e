// The time-gating entries of the gate window and the gate set-up form: their instance routines
// and the flag that follows the open state of the gate window's start and length entries.
#pragma once
#include <atomic>
#include <cstdint>

// 1 while AFUN_mytimeGatingStart or AFUN_mytimeGatingLength is open, else 0.
extern std::atomic<int32_t> afunEdit;

// The user word the entry and exit lists attach to the two records: a 32-bit record word cannot
// hold a host address, so it holds this handle, which names afunEdit.
inline constexpr uint32_t AFUN_EDIT_HANDLE = 0x61660001u;
