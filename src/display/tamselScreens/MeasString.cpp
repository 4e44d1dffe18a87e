#include <algorithm>
#include <cstring>

#include "src/display/tamselScreens/SmallCCDFParamCollection.h"

namespace {
constexpr tState kReset = tState(3);
constexpr tState kSet = tState(0);
}  // namespace

using MeasString = SmallCCDFParamCollection::MeasString;

MeasString::MeasString(unsigned n, CNoxInt32Obj* index) : count(n), pIndex(index), strings(n), states(n) { reset(); }

long MeasString::Index() { return pIndex != nullptr ? pIndex->get() : 0; }

void MeasString::setState(tState s) {
  std::lock_guard<std::mutex> g(lock_);
  for (tState& e : states) e = s;
}

void MeasString::setState(tState s, unsigned i) {
  std::lock_guard<std::mutex> g(lock_);
  if (i < count) states[i] = s;
}

tState MeasString::getState() {
  const long i = Index();
  std::lock_guard<std::mutex> g(lock_);
  return i >= 0 && i < static_cast<long>(count) ? states[static_cast<unsigned>(i)] : kReset;
}

void MeasString::reset() {
  for (unsigned i = 0; i < count; ++i) reset(i);
}

void MeasString::reset(unsigned i) {
  std::lock_guard<std::mutex> g(lock_);
  if (i >= count) return;
  states[i] = kReset;
  strings[i].clear();
}

const char* MeasString::getString() {
  // The text is copied out: the writer may replace it while the reader still shows it.
  static thread_local char copy[64];
  const long i = Index();
  std::lock_guard<std::mutex> g(lock_);
  const std::string* s = i >= 0 && i < static_cast<long>(count) ? &strings[static_cast<unsigned>(i)] : nullptr;
  const size_t n = s != nullptr ? std::min(s->size(), sizeof copy - 1) : 0;
  if (n != 0) std::memcpy(copy, s->data(), n);
  copy[n] = '\0';
  return copy;
}

void MeasString::SetStateAndNotify(unsigned i) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (i >= count) return;
    states[i] = kSet;
  }
  notify();
}

void MeasString::setString(const char* text, unsigned i) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (i >= count) return;
    strings[i] = text != nullptr ? text : "";
  }
  SetStateAndNotify(i);
}
