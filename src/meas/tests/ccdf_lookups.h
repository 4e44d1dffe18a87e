// Waits for the CCDF lookup builds of a channel: the lookup task reads the sensor record and the
// measurement path, which the tests rewrite.
#pragma once
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/tests/meas_env.h"

// True once no lookup build that was asked for is pending or under way on channel c. The task
// builds one request after another, so once a build asked for here is published, every build
// before it has ended. Nothing to wait for without a lookup task or before the first request; a
// published lookup means none was asked for since.
inline bool lookupsEnded(Channel* c, int milliseconds = 10000) {
  CCDFCtrl* l = c->ccdfCtrl;
  if (l == nullptr || l->acq == nullptr || l->tid == 0 || l->lookupRequests.load() == 0) return true;
  if (l->lookUpValid.load() != 0) return true;
  l->reGenenerateLookup();
  return eventually([l] { return l->lookUpValid.load() != 0; }, milliseconds);
}
