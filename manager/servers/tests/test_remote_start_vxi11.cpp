// The instrument manager's VXI-11 server, started at construction over the real LAN RPC server:
// a program message holds the instrument in remote, and a start that meets a running RPC server
// fails without taking telnet and sockets down.
#include <gtest/gtest.h>

#include "manager/NoxManager.h"
#include "manager/servers/NoxLanServers.h"
#include "manager/servers/NoxVxi11Remote.h"
#include "manager/tests/manager_env.h"
#include "src/noxdrv/tests/lan_instrument.h"
#include "src/utils/tests/log_capture.h"
#include "src/vrim/src/m_vrim/vrimint.h"
#include "src/vrim/src/u_lan/vrim_lan/server/tests/vxi11_client.h"

namespace {

using namespace std::chrono_literals;
using namespace vxi11_client;

// Leaves `vxi11` at its default so that NoxInit starts the real RPC server, while sockets and
// telnet run on port 0 to need no fixed port.
class RemoteStartVxi11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    vrimExplicitlyLoaded();
    wipeSave();
    NoxManager::RemoteOverrides overrides;
    overrides.socketPort = 0;
    overrides.telnetPort = 0;
    NoxManager::SetRemoteOverrides(overrides);
    NoxManager::SetRemoteStarts(noxRemoteStarts());
  }
  void TearDown() override {
    delete noxManager;
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
    // The RPC server's state belongs to the whole process and winds down in its own time, so the
    // next test may start only when no client threads and no server port are left.
    EXPECT_TRUE(waitUntil([] { return inet_VXI11_client_threads() == 0; }));
    EXPECT_TRUE(waitUntil([] { return inet_VXI11_server_port() == 0; }));
    NoxManager::SetRemoteOverrides(NoxManager::RemoteOverrides{});
    NoxManager::SetRemoteStarts(nullptr);
  }
  // As a member it exists before SetUp and outlives TearDown, so the manager is deleted while the
  // hardware is still there.
  TestHardware hw;
};

TEST_F(RemoteStartVxi11Test, AProgramMessageHoldsRemoteUntilReturnToLocal) {
  ASSERT_TRUE(NoxInit());
  ASSERT_NE(noxVxi11Remote, nullptr);
  // The server comes up after NoxInit has returned, and a non-zero port shows that it can be
  // reached.
  ASSERT_TRUE(waitUntil([] { return inet_VXI11_server_port() != 0; }, 5s))
      << "no port mapper on 127.0.0.1:111 (tools/rpcbind.sh starts one)";
  CLIENT* client = coreClient(static_cast<uint16_t>(inet_VXI11_server_port()));
  ASSERT_NE(client, nullptr);
  const int32_t lid = link(client, "inst0");
  ASSERT_NE(lid, 0);
  // Opening a link alone must not put the instrument in remote; only the message that follows
  // does.
  EXPECT_FALSE(noxManager->isRemote());
  ASSERT_EQ(write(client, lid, "*CLS\n"), 0);
  EXPECT_TRUE(waitUntil([] { return noxManager->isRemote(); }));
  noxManager->returnToLocal();
  EXPECT_FALSE(noxManager->isRemote());
  EXPECT_FALSE(noxVxi11Remote->IsRemote());
  ASSERT_EQ(write(client, lid, "*CLS\n"), 0);  // until the next message
  EXPECT_TRUE(waitUntil([] { return noxManager->isRemote(); }));
  clnt_destroy(client);
}

TEST_F(RemoteStartVxi11Test, ARunningRpcServerFailsTheVxi11StartOnly) {
  // Must come before NoxInit, so that the manager's own start meets a server already running.
  ASSERT_EQ(inet_start_VXI11_server(-1, -1, -1, -1, -1), 0);  // someone else runs the server
  TestLogCapture capture;
  ASSERT_TRUE(NoxInit());
  EXPECT_TRUE(capture.has("NoxManager::LanRemoteStart(): Failed to start VXI-11 remote interface."));
  EXPECT_TRUE(noxSocketsRemote->Running());
  EXPECT_TRUE(noxTelnetRemote->Running());
  // The VXI-11 object still exists after the failed start, but it holds no driver.
  EXPECT_EQ(noxVxi11Remote->Driver(), nullptr);
  EXPECT_FALSE(noxManager->LanRemoteStart());
  // The result 0 shows that the failed starts left this server running. It has to be stopped here
  // because TearDown waits for its port to become 0.
  EXPECT_EQ(inet_shutdown_VXI11_server(), 0);
}

}  // namespace
