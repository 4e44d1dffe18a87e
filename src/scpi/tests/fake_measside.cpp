/*
 * Stands in for the reset functions and the saved-state registers: each call adds one line of text
 * to a list behind a mutex, and a test empties that list with fake_takeCalls to see what the
 * handlers asked for.
 */
#include "src/scpi/tests/fake_measside.h"

#include <mutex>

#include "src/meas/reset.h"
#include "src/meas/saverecall.h"

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}

void record(const std::string& call) {
  std::lock_guard<std::mutex> g(lock());
  calls().push_back(call);
}

SaveRecall registers;

}  // namespace

HapCode fake_registerResult = hap_OK;
void (*fake_duringReset)() = nullptr;

// Swapping empties the list under the lock, so a second call gives only what was recorded since
// the first.
std::vector<std::string> fake_takeCalls() {
  std::lock_guard<std::mutex> g(lock());
  std::vector<std::string> out;
  out.swap(calls());
  return out;
}

void IeeeRst() {
  // The hook runs before the record is made and outside the lock, so it may itself call
  // fake_takeCalls, and will not find this reset there yet.
  if (fake_duringReset != nullptr) fake_duringReset();
  record("IeeeRst");
}

void preset(int32_t setup) {
  if (fake_duringReset != nullptr) fake_duringReset();
  record("preset " + std::to_string(setup));
}

void fpPreset(int32_t setup) { record("fpPreset " + std::to_string(setup)); }

// The registers' object without its flash directory: only the two operations the handlers call
// do anything.
SaveRecall::SaveRecall() : SavRcl("/save/state") {}
SaveRecall::~SaveRecall() = default;
bool SaveRecall::Save() { return true; }
bool SaveRecall::Recall() { return true; }
bool SaveRecall::Save(const char*) { return true; }
bool SaveRecall::Recall(const char*) { return true; }
void SaveRecall::allDone() {}

HapCode SaveRecall::saveState(int16_t reg) {
  record("save " + std::to_string(reg));
  return fake_registerResult;
}

HapCode SaveRecall::recallState(int16_t reg) {
  record("recall " + std::to_string(reg));
  return fake_registerResult;
}

SaveRecall* saveRecall = &registers;
