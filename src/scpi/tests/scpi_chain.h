// What the measurement tests share: SCPI texts through a connection's whole chain (parser,
// generated tree and wrappers, handlers, formatters) over a scripted stream, the status
// reporter's error queue, and a channel result published as the channel task publishes one.
#pragma once
#include <cstdlib>
#include <string>
#include <utility>

#include "framework/scpi/tests/fake_drvr.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "platform/tasks.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"

inline std::pair<int, std::string> nextError() {
  char text[256] = {};
  int16_t number = 0;
  hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
  return {number, text};
}

// All queued errors as "number,text" joined by "|".
inline std::string errors() {
  std::string all;
  for (int i = 0; i < 30; ++i) {
    const auto [n, t] = nextError();
    if (n == 0) break;
    if (!all.empty()) all += "|";
    all += std::to_string(n) + "," + t;
  }
  return all;
}

// One program message through a connection's chain; the answer without its end mark.
inline std::string scpi(const std::string& text) {
  FakeDrvr drv(text + "\n");
  auto* c = new NoxRemoteConnection(&drv.head, noxManager, ConnSockets, "Sockets", socketTeeHrIndex);
  c->HandleConnection();   // parses to the end of the stream, then deletes the connection
  std::string out = drv.out;
  while (!out.empty() && (out.back() == '$' || out.back() == '\n')) out.pop_back();
  return out;
}

inline double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// What the channel task does with a new result.
inline void publish(Channel* ch, double watts) {
  taskLock();
  ch->averageResult = watts;
  ch->dataValidChange(1);
  taskUnlock();
  ch->measInProgressChange(0);
  if (Calculate* k = calc_instance()) k->channelMeasInProgress(k, ch->channel, 0);
  channel_topic topic{0, ch};
  ch->subj->notify(ch->subj, 0, &topic);
}
