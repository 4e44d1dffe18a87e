// The manager's VXI-11 remote interface over the real LAN RPC server and LAN instrument driver.
#include "manager/servers/NoxVxi11Remote.h"

#include <gtest/gtest.h>

#include "src/noxdrv/tests/lan_instrument.h"
#include "src/vrim/src/m_vrim/vrimint.h"
#include "src/vrim/src/u_lan/vrim_lan/server/tests/vxi11_client.h"

namespace {

using namespace std::chrono_literals;
using namespace vxi11_client;

class Vxi11RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vrimExplicitlyLoaded();
    ASSERT_TRUE(bench.managerUp());
    remote = new NoxVxi11Remote(noxManager);
  }
  void TearDown() override {
    EXPECT_EQ(remote->Stop(), 0);
    EXPECT_TRUE(waitUntil([] { return inet_VXI11_client_threads() == 0; }));
    EXPECT_TRUE(waitUntil([] { return inet_VXI11_server_port() == 0; }));
    delete remote;
    EXPECT_EQ(noxVxi11Remote, nullptr);
    bench.down();
  }
  long start() { return remote->Start("inst0", 8, "qxib7", 7, 13, 1024, 2048, 4, 0, -1, -1); }
  uint16_t port() {
    EXPECT_TRUE(waitUntil([] { return inet_VXI11_server_port() != 0; }, 5s))
        << "no port mapper on 127.0.0.1:111 (tools/rpcbind.sh starts one)";
    return static_cast<uint16_t>(inet_VXI11_server_port());
  }

  LanInstrument bench;
  NoxVxi11Remote* remote = nullptr;
};

TEST_F(Vxi11RemoteTest, BothDeviceNamesReachTheOneConnectionTask) {
  ASSERT_EQ(start(), 0);
  Drvr_Handle* driver = remote->Driver();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(start(), 0);  // running: nothing more is opened
  EXPECT_EQ(remote->Driver(), driver);
  const uint16_t p = port();
  CLIENT* a = coreClient(p);
  CLIENT* b = coreClient(p);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const int32_t onInst = link(a, "inst0");
  const int32_t onBus = link(b, "qxib7,13");
  ASSERT_NE(onInst, 0);
  ASSERT_NE(onBus, 0);
  EXPECT_FALSE(remote->IsRemote());
  struct Step {
    CLIENT* client;
    int32_t lid;
    const char* message;
    bool remote;
  };
  // SYSTem:LOCal leaves the flag; any other program message sets it, from either name.
  const Step steps[] = {{a, onInst, "SYST:LOC\n", false}, {a, onInst, "*CLS\n", true},
                        {b, onBus, "SYST:LOC\n", false}, {b, onBus, "*CLS\n", true}};
  for (const Step& s : steps) {
    remote->GoToLocal();
    EXPECT_FALSE(remote->IsRemote());
    ASSERT_EQ(write(s.client, s.lid, s.message), 0) << s.message;
    if (s.remote) EXPECT_TRUE(waitUntil([&] { return remote->IsRemote(); })) << s.message;
    else EXPECT_FALSE(waitUntil([&] { return remote->IsRemote(); }, 300ms)) << s.message;
  }
  clnt_destroy(a);
  clnt_destroy(b);
}

TEST_F(Vxi11RemoteTest, AFailedServerStartLeavesNothingOpen) {
  ASSERT_EQ(inet_start_VXI11_server(-1, -1, -1, -1, -1), 0);  // someone else runs the server
  EXPECT_EQ(start(), 29);
  EXPECT_EQ(remote->Driver(), nullptr);
  EXPECT_EQ(remote->Stop(), 0);
  EXPECT_EQ(inet_shutdown_VXI11_server(), 0);
  EXPECT_TRUE(waitUntil([] { return inet_VXI11_server_port() == 0; }));
  // The names and units are free again: a later start opens them.
  ASSERT_EQ(start(), 0);
  EXPECT_NE(remote->Driver(), nullptr);
}

}  // namespace
