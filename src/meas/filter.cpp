/*
 * Keeps a moving average by adding each new sample to a running sum and taking the oldest one out,
 * so a step does not have to add up the whole ring. The create call fills in the function
 * pointers, allocates the ring and sets the length; filter_MA64 then advances the indexes, and a
 * shorter length rebuilds the sum from the ring.
 */
#include "src/meas/filter.h"

#include <new>

#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace {

f64_i64_t* allocateHistory(filter* f, uint16_t historySize) {
  uint32_t capacity = 2;
  while (capacity < historySize) capacity *= 2;
  // 65536 does not fit the 16-bit field, so a historySize of 40000 gets 32768 entries; 1000 gets
  // 1024.
  f->capacity = static_cast<uint16_t>(capacity > 0x8000 ? 0x8000 : capacity);
  f64_i64_t* new_history_ptr = new (std::nothrow) f64_i64_t[f->capacity];
  if (new_history_ptr == nullptr) handle_assert_error("new_history_ptr != NULL", __FILE__, __LINE__);
  return new_history_ptr;
}

void addTo(const filter* f, f64_i64_t& sum, const f64_i64_t& v) {
  if (f->kind == 1)
    sum.f64 += v.f64;
  else
    add64(&sum.i64, &v.i64);
}

void subtractFrom(const filter* f, f64_i64_t& sum, const f64_i64_t& v) {
  if (f->kind == 1)
    sum.f64 -= v.f64;
  else
    sub64(&sum.i64, &v.i64);
}

f64_i64_t zeroSample() {
  f64_i64_t z;
  z.i64 = Nox_Int64{0, 0};
  return z;
}

}  // namespace

filter* filter_create_MA64(uint16_t historySize, uint16_t length) {
  filter* f = new (std::nothrow) filter;
  if (f == nullptr) {
    handle_assert_error("filter != NULL", __FILE__, __LINE__);
    return nullptr;
  }
  f->kind = 0;
  f->length = 0;
  f->log2Length = 0;
  f->lengthIsPowerOfTwo = 0;
  f->count = f->readIndex = f->writeIndex = 0;
  f->sum = zeroSample();
  f->step = filter_MA64;
  f->zero = filter_zero_MA64;
  f->clear = filter_clear_MA64;
  f->changeLength = filter_change_length_MA64;
  f->history = allocateHistory(f, historySize);
  // Needs the capacity and history set just above. The length is still 0 here, so the length
  // change below cannot return early and works out log2Length.
  filter_zero_MA64(f);
  filter_change_length_MA64(f, length);
  return f;
}

f64_i64_t filter_MA64(filter* f, f64_i64_t sample) {
  const uint16_t mask = static_cast<uint16_t>(f->capacity - 1);
  if (f->count < f->length) {
    ++f->count;
  } else {
    // The oldest sample must leave the sum before the new one is stored: with length equal to
    // capacity both indexes can name the same entry.
    subtractFrom(f, f->sum, f->history[f->readIndex]);
    f->readIndex = static_cast<uint16_t>((f->readIndex + 1) & mask);
  }
  addTo(f, f->sum, sample);
  f->history[f->writeIndex] = sample;
  f->writeIndex = static_cast<uint16_t>((f->writeIndex + 1) & mask);

  f64_i64_t average;
  if (f->kind == 1) {
    average.f64 = f->sum.f64 / f->count;
  } else if (f->lengthIsPowerOfTwo == 1 && f->count == f->length) {
    // The shift rounds down where div64 truncates: a sum of -5 over 4 samples gives -2 here and -1
    // below.
    average.i64 = f->sum.i64;
    right64(&average.i64, f->log2Length);
  } else {
    Nox_Int64 dividend = f->sum.i64;
    Nox_Int64 divisor = ultoint64(f->count);
    average.i64 = div64(&dividend, &divisor);
  }
  return average;
}

void filter_zero_MA64(filter* f) {
  f->count = 0;
  for (uint32_t i = 0; i < f->capacity; ++i) f->history[i] = zeroSample();
  f->sum = zeroSample();
}

void filter_clear_MA64(filter* f) {
  f->count = 0;
  f->readIndex = 0;
  f->writeIndex = 0;
  f->sum = zeroSample();
}

void filter_change_length_MA64(filter* f, uint16_t length) {
  if (length == 0) length = 1;
  if (length == f->length) return;
  uint16_t log2 = 0;
  for (uint16_t l = length; l > 1; l >>= 1) ++log2;
  f->log2Length = log2;
  f->lengthIsPowerOfTwo = (1u << log2) == length ? 1 : 0;
  if (length < f->length && length < f->count) {
    const uint16_t mask = static_cast<uint16_t>(f->capacity - 1);
    // Skips the oldest samples: with 10 held and a new length of 4, the read index moves on by 6
    // and the sum is rebuilt from the last 4.
    f->readIndex = static_cast<uint16_t>((f->readIndex + (f->count - length)) & mask);
    f->sum = zeroSample();
    if (f->kind == 1) f->sum.f64 = 0.0;
    for (uint16_t i = 0; i < length; ++i)
      addTo(f, f->sum, f->history[(f->readIndex + i) & mask]);
    f->count = length;
  }
  f->length = length;
}
