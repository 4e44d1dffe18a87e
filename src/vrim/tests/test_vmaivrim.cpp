// The vrim OS port: conditions, call-once, cleanup stacks, the wait-for-handler event and the
// registry of logical units filled by the LAN instrument driver.
#include "src/vrim/src/o_qxrtvma/vmaivrim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/memmgr.h"
#include "src/noxdrv/inet.h"

namespace {

using namespace std::chrono_literals;

// Walks the registry once, in its own order, and turns each entry into "name/unit/driver/bus
// address", such as "inst0/8/qxinst/21". Any result other than 1 ends the walk.
std::vector<std::string> readRegistry() {
  std::vector<std::string> out;
  vrim_open_hwconfig();
  lu_info info{};
  while (vrim_getnext_hwconfig(nullptr, &info) == 1)
    out.push_back(std::string(info.interface_name) + "/" + std::to_string(info.logical_unit) + "/" +
                  info.driver_name + "/" + std::to_string(info.controller_busaddr));
  vrim_close_hwconfig();
  return out;
}

TEST(VrimOsPort, TheLanDriverRegistersItsUnitsWhileOpen) {
  MemMgr* mm = os_memMgrOpen();
  int32_t error = -1;
  InetHandle* h = inet_open("inst0", 8, "qxib7", 7, 13, 1024, 2048, 4, mm, nullptr, nullptr, &error);
  ASSERT_NE(h, nullptr);
  // One open registers two units, and the bus is listed before the instrument. The comparison
  // covers order as well as content.
  EXPECT_EQ(readRegistry(), (std::vector<std::string>{"qxib7/7/qxinst/21", "inst0/8/qxinst/21"}));
  inet_close(&h->head);
  EXPECT_TRUE(readRegistry().empty());
  mm->close(mm);
}

TEST(VrimOsPort, ALongNameIsNotCopied) {
  const std::string longName(40, 'x');
  ASSERT_EQ(vrim_register_driverConfig(longName.c_str(), 3, nullptr, -1), 0);
  // The entry exists, but with an empty name, so it has to be unregistered as "" with unit 3. Left
  // in place, it would show up in later registry reads.
  EXPECT_EQ(readRegistry(), (std::vector<std::string>{"/3/qxinst/21"}));
  EXPECT_EQ(vrim_unregister_driverConfig("", 3, nullptr, -1), 0);
}

TEST(VrimOsPort, TheDriverLoaderGivesTheInternalInstrumentForAnyName) {
  Vrim_GetEntry a = nullptr, b = nullptr;
  EXPECT_EQ(vrim_load_hollen("qxinst", &a), 0);
  EXPECT_EQ(vrim_load_hollen("anything", &b), 0);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(a, b);
}

TEST(VrimOsPort, TheFirstWaitReturnsAtOnceAndASignalWithoutWaiterIsLost) {
  vrim_mutex_t m = vrim_mutex_init();
  vrim_cond_t c = vrim_cond_init();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(vrim_mutex_lock(m), 0);
  EXPECT_EQ(vrim_cond_wait(c, m), 0);  // the initial token
  EXPECT_EQ(vrim_cond_signal(c), 0);   // nobody waits: lost
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    vrim_mutex_lock(m);
    vrim_cond_wait(c, m);
    woken = true;
    vrim_mutex_unlock(m);
  });
  // The waiter needs this mutex before it can wait at all.
  vrim_mutex_unlock(m);
  // The pause also lets the waiter get into its wait. A broadcast sent earlier would be lost and
  // the join would hang.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(woken.load());
  vrim_mutex_lock(m);
  vrim_cond_broadcast(c);
  vrim_mutex_unlock(m);
  waiter.join();
  EXPECT_TRUE(woken.load());
  EXPECT_EQ(vrim_cond_destroy(c), 0);
  vrim_mutex_destroy(m);
}

TEST(VrimOsPort, CallOnceAndTheCleanupStack) {
  static int calls = 0;
  int32_t flag = 0;
  vrim_call_once(&flag, [] { ++calls; });
  // A different function with the same flag does not run: the flag alone decides.
  vrim_call_once(&flag, [] { ++calls; });
  EXPECT_EQ(calls, 1);

  EXPECT_EQ(vrim_thread_data(), nullptr);
  ASSERT_EQ(vrim_thread_start(), 0);
  std::vector<int> ran;
  int one = 1, two = 2;
  // Lambdas without captures convert to plain function pointers, so they reach the local vector
  // through this static pointer.
  static std::vector<int>* target = nullptr;
  target = &ran;
  vrim_cleanup_push([](void* arg) { target->push_back(*static_cast<int*>(arg)); }, &one);
  vrim_cleanup_push([](void* arg) { target->push_back(*static_cast<int*>(arg)); }, &two);
  // Takes off the entry for two without running it. The next pop runs the one for one, which
  // leaves {1}.
  vrim_cleanup_pop(0);
  vrim_cleanup_pop(1);
  vrim_cleanup_pop(1);  // empty: nothing
  EXPECT_EQ(ran, std::vector<int>{1});
  vrim_thread_exit();
  EXPECT_EQ(vrim_thread_data(), nullptr);
}

TEST(VrimOsPort, AHandlerCallEndsTheWaitOnlyWhileArmed) {
  EXPECT_EQ(vrim_setwaithdlr(), 0);
  std::thread caller([] {
    std::this_thread::sleep_for(20ms);
    vrim_hdlrcalled();
  });
  EXPECT_EQ(vrim_dowaithdlr(5000), 0);
  caller.join();
  vrim_hdlrcalled();  // not armed: no event
  // With no event in the 30 ms the wait ends with 18. A remembered call from the line above would
  // have ended it with 0.
  EXPECT_EQ(vrim_dowaithdlr(30), 18);
}

}  // namespace
