#include "src/meas/display_nb.h"

#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace nox_nb {

Display display{};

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

}  // namespace nox_nb
