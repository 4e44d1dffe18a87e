// The key loop against redraw requests and passes from other tasks; the active functions read
// by another task while the front-panel task changes them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/fpanel/tests/fp_fixture.h"

namespace fpfix {
namespace {

using namespace std::chrono_literals;

// A flag one thread raises and another waits for, with a bound.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> g(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait(std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, bound, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

std::atomic<int> draws{0};
std::atomic<bool> drawing{false};
Gate* keyInHand = nullptr;
Gate* requested = nullptr;
Gate* keyRead = nullptr;
Gate* drawStarted = nullptr;
std::atomic<bool> sawDrawing{false};

void countDraw(Fp2_AFHandle*, void*) { draws++; }
void slowDraw(Fp2_AFHandle*, void*) {
  drawing = true;
  drawStarted->open();
  keyRead->wait();
  // Give a key that did not wait for the pass the chance to run inside it.
  std::this_thread::sleep_for(50ms);
  drawing = false;
  draws++;
}

void waitForRequest(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  keyInHand->open();
  requested->wait();
}
void noteDrawing(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (drawing) sawDrawing = true;
}

class Threads : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    draws = 0;
    drawing = false;
    sawDrawing = false;
  }
  void bind(Fp2_ActionFn routine) {
    node = action(routine);
    binding[0] = {5, nullptr, &node};
    fp->bindings = binding;
    fp->bindingCount = 1;
  }
  Fp2_OpNode node{};
  Fp2_KeyBinding binding[1]{};
};

TEST_F(Threads, RequestFromAnotherTaskDuringAKeyIsServedAfterTheKey) {
  Gate inHand, req;
  keyInHand = &inHand;
  requested = &req;
  fp->registerFunction(fp, "AFDisplay", reinterpret_cast<Nox_Function>(countDraw), nullptr);
  fp->setServiceBits(fp, FP2_SERVICE_FETCH);
  bind(waitForRequest);
  std::thread other([&] {
    ASSERT_TRUE(inHand.wait());
    fp->setServiceBits(fp, FP2_SERVICE_AF);
    fp->service(fp);  // returns at once: a key is in hand
    EXPECT_EQ(draws.load(), 0);
    req.open();
  });
  EXPECT_EQ(runKeys({5}), hap_EOF);
  other.join();
  EXPECT_EQ(draws.load(), 1);
  EXPECT_EQ(fp->setServiceBits(fp, FP2_SERVICE_FETCH), 0);
}

TEST_F(Threads, KeyWaitsForAServicePassInProgress) {
  Gate read, started;
  keyRead = &read;
  drawStarted = &started;
  fp->registerFunction(fp, "AFDisplay", reinterpret_cast<Nox_Function>(slowDraw), nullptr);
  bind(noteDrawing);
  fp->setServiceBits(fp, FP2_SERVICE_AF);
  std::thread display([&] { fp->service(fp); });
  ASSERT_TRUE(started.wait());
  EXPECT_EQ(runKeys({5}, [&](int16_t) { read.open(); }), hap_EOF);
  display.join();
  EXPECT_FALSE(sawDrawing.load());
  EXPECT_GE(draws.load(), 1);
}

// Service calls: where each ran and how often.
std::mutex callMutex;
std::vector<std::pair<std::thread::id, intptr_t>> calls;
void record(void* argument) {
  std::lock_guard<std::mutex> g(callMutex);
  calls.emplace_back(std::this_thread::get_id(), reinterpret_cast<intptr_t>(argument));
}
std::vector<std::pair<std::thread::id, intptr_t>> takeCalls() {
  std::lock_guard<std::mutex> g(callMutex);
  return std::exchange(calls, {});
}

void callFromTheKey(Fp2_Handle* h, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  h->serviceCall(h, record, reinterpret_cast<void*>(7));
  keyInHand->open();
  requested->wait();
}

TEST_F(Threads, ServiceCallsFromAnotherTaskDuringAKeyRunOnceInTheKeyLoopAfterTheKey) {
  Gate inHand, req;
  keyInHand = &inHand;
  requested = &req;
  takeCalls();
  bind(callFromTheKey);
  std::thread other([&] {
    ASSERT_TRUE(inHand.wait());
    EXPECT_EQ(fp->serviceCall(fp, record, reinterpret_cast<void*>(1)), hap_OK);
    EXPECT_EQ(fp->serviceCall(fp, record, reinterpret_cast<void*>(2)), hap_OK);
    EXPECT_EQ(fp->serviceCall(fp, record, reinterpret_cast<void*>(1)), hap_OK);  // already queued
    std::this_thread::sleep_for(20ms);
    req.open();
  });
  const std::thread::id keyLoop = std::this_thread::get_id();
  EXPECT_EQ(runKeys({5}), hap_EOF);
  other.join();
  const auto ran = takeCalls();
  // The key's own call at once, the other task's two after the key, in order, in the key loop.
  ASSERT_EQ(ran.size(), 3u);
  for (const auto& c : ran) EXPECT_EQ(c.first, keyLoop);
  EXPECT_EQ(ran[0].second, 7);
  EXPECT_EQ(ran[1].second, 1);
  EXPECT_EQ(ran[2].second, 2);
}

TEST_F(Threads, AServiceCallOnAnIdleEngineRunsAtOnceAndLeavesTheRedrawsPending) {
  takeCalls();
  fp->registerFunction(fp, "AFDisplay", reinterpret_cast<Nox_Function>(countDraw), nullptr);
  fp->setServiceBits(fp, FP2_SERVICE_AF);
  std::thread other([&] { EXPECT_EQ(fp->serviceCall(fp, record, nullptr), hap_OK); });
  const std::thread::id caller = other.get_id();
  other.join();
  const auto ran = takeCalls();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].first, caller);
  EXPECT_EQ(draws.load(), 0);
  EXPECT_EQ(fp->setServiceBits(fp, FP2_SERVICE_FETCH), FP2_SERVICE_AF);
}

TEST_F(Threads, AServiceCallDuringAnotherTasksPassRunsAtOnceInTheCaller) {
  Gate read, started;
  keyRead = &read;
  drawStarted = &started;
  takeCalls();
  fp->registerFunction(fp, "AFDisplay", reinterpret_cast<Nox_Function>(slowDraw), nullptr);
  fp->setServiceBits(fp, FP2_SERVICE_AF);
  std::thread display([&] { fp->service(fp); });
  ASSERT_TRUE(started.wait());
  EXPECT_EQ(fp->serviceCall(fp, record, reinterpret_cast<void*>(3)), hap_OK);
  const auto ran = takeCalls();
  read.open();
  display.join();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].first, std::this_thread::get_id());
}

TEST_F(Threads, AFullQueueRefusesTheNextCall) {
  takeCalls();
  fp->busy = 1;  // a key in hand in another task
  fp->busyTask = -1;
  for (intptr_t i = 0; i < FP2_SERVICE_CALLS; ++i)
    EXPECT_EQ(fp->serviceCall(fp, record, reinterpret_cast<void*>(i)), hap_OK);
  EXPECT_EQ(fp->serviceCall(fp, record, reinterpret_cast<void*>(FP2_SERVICE_CALLS)), hap_fail);
  EXPECT_EQ(fp->serviceCall(fp, record, reinterpret_cast<void*>(0)), hap_OK);  // queued already
  fp->busy = 0;
  fp->service(fp);
  const auto ran = takeCalls();
  ASSERT_EQ(ran.size(), static_cast<size_t>(FP2_SERVICE_CALLS));
  EXPECT_EQ(ran.back().second, FP2_SERVICE_CALLS - 1);
}

TEST_F(Threads, EntryRecordReadByAnotherTaskWhileTheFrontPanelChangesIt) {
  constexpr int N = 300;
  std::atomic<bool> done{false};
  std::atomic<int> unknown{0}, seen{0};
  std::thread reader([&] {
    while (!done.load()) {
      af->fpa_lock(af);
      const Fp2_AFPtr* r = af->fpa_getAF(af, FP2_ROLE_ENTRY);
      if (r != nullptr && *r != nullptr) ++seen;
      if (r != nullptr && *r != nullptr && *r != &afPower && *r != &afMode) ++unknown;
      af->fpa_unlock(af);
      af->fpa_isAF(af, &AFUN_mode, FP2_ROLE_ENTRY);
      af->fpa_getAF(af, FP2_ROLE_KNOB);
    }
  });
  // Changes go on until the reader has met a record (bounded).
  for (int i = 0; i < N || (seen.load() == 0 && i < 100 * N); ++i) {
    af->fpa_selectAF(af, i % 2 ? &AFUN_power : &AFUN_mode, FP2_ROLES_ALL, &tablesMode());
    if (i % 3 == 0) {
      af->fpa_clearAF(af);
      opens = 0;  // every stand-in is closed: the next opens reuse them
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(unknown.load(), 0);
  EXPECT_GT(seen.load(), 0);
}

}  // namespace
}  // namespace fpfix
