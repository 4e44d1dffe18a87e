/*
 * Collects measurement results in circular buffers and completes the collection when the count in
 * buffer 0 reaches the goal: the channel's data turns valid and a waiting task is woken. Adds and
 * reads share the buffers and the restart flag under taskLock. A successful read sets restart, and
 * the next add with a trigger mode active marks the data stale again. A reset empties the buffers
 * and takes the goal and the values per result from the channel, so changed settings count only
 * after one.
 */
#include "src/meas/measbuffer.h"

#include <new>

#include "framework/logging.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/recorder.h"

namespace {

// Entries hold the 8 bytes of a sample whatever its kind; a double travels as its bit pattern.
containerElement toElement(const f64_i64_t& v) {
  containerElement e;
  e.i64 = nox_int64ToS64(v.i64);
  return e;
}

// The first step of both adds: after a read, the next result collected for a running trigger
// makes the data stale again.
void restartCheck(measBuffer* b) {
  // While acquisitionMode is 0 the flag stays set, so the data turns stale at the first add after
  // triggering resumes.
  if (b->restart == 1 && b->owner->trig->acquisitionMode.load() != 0) {
    b->owner->dataValidChange(0);
    b->restart = 0;
  }
}

// Called under taskLock: the waiter registers itself under the same lock.
void complete(measBuffer* b) {
  Channel* c = b->owner;
  c->triggerInProgress = 0;
  c->newResult = 1;
  b->alreadyRead = 0;
  if (!c->dataValid.load()) c->dataValidChange(1);
  // The exchange removes the waiter as it reads it, so one registration gets one wake-up.
  const int waiter = c->dataWaiterTask.exchange(0);
  if (waiter != 0) eventSend(waiter, c->dataReadyEventBits);
}

void feedRecorders(measBuffer* b, const f64_i64_t* values) {
  Calculate* calc = calc_instance();
  if (calc == nullptr) return;
  Channel* c = b->owner;
  const int first = c->channel == CHANNEL_A ? 0 : 1;
  // Channel A feeds windows 0 and 2, channel B windows 1 and 3.
  for (int w = first; w < 4; w += 2) {
    window* win = calc->windows[w];
    recorder* r = win != nullptr ? win->recorder.load() : nullptr;
    if (r == nullptr || !r->isOn(r)) continue;
    const int32_t type = win->line[0].measType.load();
    const uint32_t feed = b->threeBufferMode ? (type < 0 || type > 2 ? 0 : static_cast<uint32_t>(type)) : 0;
    // The scale counts in sixteenths: 1000 counts with a scale of 24 give 24000, shifted right by
    // 4 to 1500.
    int64_t v = nox_int64ToS64(values[feed].i64) * static_cast<int64_t>(c->sensorRecord->recorderScale);
    v >>= 4;
    const Nox_Int64 counts = nox_int64FromS64(v);
    r->output(r, c->sensorRecord->countsToWatts(c->sensorRecord, &counts));
  }
}

int addOne(measBuffer* b, const f64_i64_t* values) {
  taskLock();
  restartCheck(b);
  b->buffers[0]->push(b->buffers[0], toElement(values[0]));
  if (b->threeBufferMode) {
    b->buffers[1]->push(b->buffers[1], toElement(values[1]));
    b->buffers[2]->push(b->buffers[2], toElement(values[2]));
  }
  b->count = static_cast<uint16_t>(b->buffers[0]->size(b->buffers[0]));
  if (b->count == b->goal) complete(b);
  taskUnlock();
  // Runs after taskUnlock, so the conversion to watts and the recorder output do not lengthen the
  // time other tasks are held off.
  feedRecorders(b, values);
  return 1;
}

int addBlock(measBuffer* b, uint16_t n, const f64_i64_t* const sources[3]) {
  taskLock();
  // Taken before the pushes because a block can jump over the goal: with a goal of 100, a count of
  // 96 and a block of 8, the count goes from below to 104 and completes once.
  const bool below = b->count < b->goal;
  restartCheck(b);
  const int used = b->threeBufferMode ? 3 : 1;
  for (int k = 0; k < used; ++k)
    for (uint16_t i = 0; i < n; ++i) b->buffers[k]->push(b->buffers[k], toElement(sources[k][i]));
  b->count = static_cast<uint16_t>(b->buffers[0]->size(b->buffers[0]));
  if (below && b->count >= b->goal) complete(b);
  taskUnlock();
  return 1;
}

int readNewest(measBuffer* b, uint16_t n, f64_i64_t* destination, uint8_t bufferNumber) {
  if (bufferNumber > 3 || (bufferNumber != 0 && !b->threeBufferMode)) return 0;
  container* buffer = b->buffers[bufferNumber];
  taskLock();
  int ok = 0;
  // Asking for more than is held fails with nothing copied. Buffer 3 passes the check above in
  // three-buffer mode, but no add fills it, so a request for one entry or more ends here.
  if (n <= buffer->size(buffer)) {
    containerElement* copy = new containerElement[n > 0 ? n : 1];
    ok = buffer->getLast(buffer, n, copy);
    if (ok) {
      for (uint16_t i = 0; i < n; ++i) destination[i].i64 = nox_int64FromS64(copy[i].i64);
      b->restart = 1;
      b->alreadyRead = 1;
    }
    delete[] copy;
  }
  taskUnlock();
  return ok ? 1 : 0;
}

void reset(measBuffer* b) {
  Channel* c = b->owner;
  taskLock();
  b->restart = 1;
  const sensor* s = c->sensorRecord;
  b->threeBufferMode = (s->kind == SENSOR_KIND_EEPROM && s->type == SENSOR_QUIGGLE)
                           ? 1u
                           : static_cast<uint32_t>(c->measMode.load());
  for (container* k : b->buffers) k->clear(k);
  b->count = 0;
  b->goal = c->bufferedMode.load() == 0 ? c->trigCount : static_cast<uint16_t>(c->seriesLength);
  taskUnlock();
}

int isFull(measBuffer* b) { return b->count >= b->goal ? 1 : 0; }
uint16_t getGoal(measBuffer* b) { return b->goal; }
void resetUnless(measBuffer* b, uint8_t flag) {
  if (flag == 0) reset(b);
}

}  // namespace

measBuffer* measBuffer_create(Channel* owner) {
  measBuffer* b = new (std::nothrow) measBuffer;
  if (b == nullptr) {
    handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
    return nullptr;
  }
  b->owner = owner;
  b->count = 0;
  b->goal = 0;
  b->threeBufferMode = 0;
  b->restart = 1;
  b->add = addOne;
  b->addBlock = addBlock;
  b->read = readNewest;
  b->reset = reset;
  b->isFull = isFull;
  b->getGoal = getGoal;
  b->resetUnless = resetUnless;
  for (container*& k : b->buffers) {
    k = containerFactory_createCircBuff(MEASBUFFER_CAPACITY);
    if (k == nullptr) {
      corvid1_printf(1, "measBuffer_create: no memory for the measurement buffers\n");
      measBuffer_delete(b);
      return nullptr;
    }
  }
  // This reads the owner's sensorRecord, modes and counts, so the channel must have them set
  // before it creates its buffer.
  reset(b);
  return b;
}

void measBuffer_delete(measBuffer* b) {
  if (b == nullptr) return;
  for (container* k : b->buffers)
    if (k != nullptr) containerFactory_deleteCircBuff(k);
  delete b;
}
