// The moving-average filter of the channels' averaging: a ring of past samples, a running sum and
// the average over the last `length` samples. Samples are Nox_Int64 (kind 0) or double (kind 1);
// the owner switches the kind only together with a zero. No lock: a filter belongs to one
// channel task. The owner keeps the length from 1 to the capacity.
#pragma once
#include <cstdint>

#include "framework/numeric/math64.h"

// An 8-byte sample read by the filter's kind.
union f64_i64_t {
  double f64;
  Nox_Int64 i64;
};

struct filter {
  uint32_t kind;             // 0 Nox_Int64 samples, 1 double samples
  uint16_t capacity;         // history entries, a power of two
  f64_i64_t* history;
  uint16_t length;           // the averaging count N
  uint16_t log2Length;       // floor(log2 N)
  uint8_t lengthIsPowerOfTwo;
  uint16_t count;            // samples in the average, 0 .. N
  uint16_t readIndex;        // the oldest sample in the average
  uint16_t writeIndex;       // where the next sample goes
  f64_i64_t sum;
  f64_i64_t (*step)(filter* f, f64_i64_t sample);
  void (*zero)(filter* f);
  void (*clear)(filter* f);
  void (*changeLength)(filter* f, uint16_t length);
};

// History capacity: the smallest power of two not below historySize (0 gives 2). A length of 0
// is taken as 1. Allocation failures end the task through the assertion handler.
filter* filter_create_MA64(uint16_t historySize, uint16_t length);
// Adds one sample and returns the average (kind 0: truncating division while filling, a flooring
// shift once full at a power-of-two length).
f64_i64_t filter_MA64(filter* f, f64_i64_t sample);
// Empties the average and wipes the whole history; indexes are kept.
void filter_zero_MA64(filter* f);
// Empties the average; the history is kept.
void filter_clear_MA64(filter* f);
// Changes N keeping the newest samples (at most N of them). A length of 0 is taken as 1.
void filter_change_length_MA64(filter* f, uint16_t length);
