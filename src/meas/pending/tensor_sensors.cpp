// Goes when the two-range and tensor sensors are built.
#include "src/meas/pending/pending.h"
#include "src/meas/pending/sensor_methods.h"

class quiggleEngine {
 public:
  sensor* record = nullptr;
};

quiggleEngine* quiggleEngine_create(sensor* s) {
  pending_called("quiggleEngine::quiggleEngine");
  quiggleEngine* e = new quiggleEngine;
  e->record = s;
  return e;
}

void quiggleEngine_initialise(quiggleEngine*, int32_t) { pending_called("quiggleEngine::initialise"); }
