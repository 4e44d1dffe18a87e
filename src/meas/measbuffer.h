// The fast measurement buffer of a channel: collects results at fast speed until the goal is
// reached, then marks the channel's data valid and wakes the task waiting for them.
// Adds run in the owner channel's task; reads run in a fetching task. Both take taskLock around
// the buffers and the completion, so a read never sees a half-made add.
#pragma once
#include <atomic>
#include <cstdint>

#include "src/meas/filter.h"
#include "src/utils/container.h"

class Channel;

struct measBuffer {
  Channel* owner;
  uint16_t count;            // results held in buffer 0
  uint16_t goal;             // results that complete the collection
  uint32_t threeBufferMode;  // 1: each result carries three values
  container* buffers[4];     // 2048 entries each; the fourth is never filled
  uint8_t restart;
  std::atomic<uint8_t> alreadyRead{0};  // the newest result has been read (a new one clears it)
  // Values: three consecutive entries in three-buffer mode, else one. Returns 1.
  int (*add)(measBuffer* b, const f64_i64_t* values);
  // n entries of each source; only the first is read outside three-buffer mode. Returns 1.
  int (*addBlock)(measBuffer* b, uint16_t n, const f64_i64_t* const sources[3]);
  // The n newest entries of buffer 0..3, oldest first: 1, or 0 with nothing copied.
  int (*read)(measBuffer* b, uint16_t n, f64_i64_t* destination, uint8_t bufferNumber);
  void (*reset)(measBuffer* b);
  int (*isFull)(measBuffer* b);
  uint16_t (*getGoal)(measBuffer* b);
  void (*resetUnless)(measBuffer* b, uint8_t flag);
};

constexpr uint16_t MEASBUFFER_CAPACITY = 2048;

// Null when a circular buffer cannot be created (logged); the record allocation failing is an
// assertion.
measBuffer* measBuffer_create(Channel* owner);
void measBuffer_delete(measBuffer* b);
