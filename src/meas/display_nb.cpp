#include "src/meas/display_nb.h"

#include <mutex>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace nox_nb {

Display display{{0, 0}, 0, {0, 0, 0, 0}, {0, 1}, {0, 0}, {0, 0, 0, 0}, -1, -1, 0};

namespace {
// Never destroyed: tasks may still call while the program exits.
std::mutex& callLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<DisplayCall>& calls() {
  static std::vector<DisplayCall>* v = new std::vector<DisplayCall>;
  return *v;
}
void record(const char* name, int a = -1, int b = -1, const Is_IdStruct* param = nullptr) {
  std::lock_guard<std::mutex> g(callLock());
  if (calls().size() < 4096) calls().push_back({name, a, b, param});
}
}  // namespace

std::vector<DisplayCall> display_takeCalls() {
  std::lock_guard<std::mutex> g(callLock());
  std::vector<DisplayCall> out;
  out.swap(calls());
  return out;
}

void display_resetRecording(Display* d) {
  display_takeCalls();
  d->windowChannel[0] = 0;
  d->windowChannel[1] = 1;
  d->windowFormat[0] = 0;
  d->windowFormat[1] = 0;
  for (auto& v : d->ccdfViewShown) v = 0;
  d->tagsWindowChannel = -1;
  d->gateWindowChannel = -1;
  d->inputSettingsCurrent = 0;
}

void display_setCondition(Display* d, int condition, int channel) {
  if (condition < 0 || condition > 63 || channel < 0 || channel > 1) return;
  d->conditions[channel].fetch_or(1ull << condition);
}

void display_clearCondition(Display* d, int condition, int channel) {
  if (condition < 0 || condition > 63 || channel < 0 || channel > 1) return;
  d->conditions[channel].fetch_and(~(1ull << condition));
}

bool display_hasCondition(const Display* d, int condition, int channel) {
  if (condition < 0 || condition > 63 || channel < 0 || channel > 1) return false;
  return (d->conditions[channel].load() >> condition) & 1u;
}

void display_markRefresh(Display* d) { d->refreshRequests.fetch_add(1); }

void display_requestWindowItemUpdate(Display* d, int window, int item) {
  if (window < 0 || window > 3 || item < 0 || item > 10) {
    handle_assert_error("window <= 3 && item <= 10", __FILE__, __LINE__);
    return;
  }
  d->windowItemRequests[window].fetch_or(1u << item);
}

void display_softKeyRefresh(Display*, const Is_IdStruct* parameter) {
  record("softKeyRefresh", -1, -1, parameter);
}

void display_initialMenu(Display*) { record("initialMenu"); }

void display_setWindowFormat(int window, int format) {
  if (window < 0 || window > 1) {
    handle_assert_error("window <= 1", __FILE__, __LINE__);
    return;
  }
  display.windowFormat[window] = format;
  record("setWindowFormat", window, format);
}

void display_removeTraceWindow(int window) { record("removeTraceWindow", window); }

void display_hideTagsWindow(Display* d) {
  d->tagsWindowChannel = -1;
  record("hideTagsWindow");
}

void display_hideGateWindow(Display* d) {
  d->gateWindowChannel = -1;
  record("hideGateWindow");
}

void ccdf_runStopUpdate(int channel, bool continuous) {
  const int32_t v = continuous ? 1 : 0;
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_CCDF_runStop, &v, 0, nox_ENUM);
  record("ccdfRunStop", channel, v);
}

void display_measurementUpdate(int position, int window) { record("measurementUpdate", position, window); }

void tamsel_refreshInputSettingsWindow() { record("refreshInputSettings"); }

}  // namespace nox_nb
