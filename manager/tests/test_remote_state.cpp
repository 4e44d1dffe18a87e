// The manager's remote-state question over its servers, and the GPIB address read through the
// GPIB connection's input stream.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "manager/tests/manager_env.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

namespace {

// A driver that answers the address status with `address` and records every status code.
struct AddressDriver {
  Drvr_Handle head;
  Drvr_Word address = 0;
  std::vector<int32_t> statusCodes;

  static AddressDriver* of(Drvr_Handle* h) { return static_cast<AddressDriver*>(h->layerContext); }
  static int16_t getChar(Drvr_Handle*) { return LEX_EOF; }
  static void ungetChar(Drvr_Handle*) {}
  static int32_t getBlock(Drvr_Handle*, uint8_t*, int32_t) { return 0; }
  static void putChar(Drvr_Handle*, int16_t) {}
  static void putBlock(Drvr_Handle*, const uint8_t*, int32_t) {}
  static void putCall(Drvr_Handle*, void (*routine)(void*), void* argument) {
    if (routine != nullptr) routine(argument);
  }
  static void putWait(Drvr_Handle*) {}
  static int32_t control(Drvr_Handle*, const Drvr_CtrlBlock*) { return 0; }
  static Drvr_Word status(Drvr_Handle* h, const Drvr_CtrlBlock* b) {
    of(h)->statusCodes.push_back(b->code);
    return b->code == ios_get_address ? of(h)->address : 0;
  }
  static void spoll(Drvr_Handle*, uint8_t) {}
  static uint8_t spollRead(Drvr_Handle*) { return 0; }
  static void close(Drvr_Handle*) {}
  static int16_t registerHandle(Drvr_Handle*, const char*, void*) { return 0; }
  static void* getHandle(Drvr_Handle*, const char*) { return nullptr; }
  static int16_t registerFunction(Drvr_Handle*, const char*, Drvr_Routine, void*) { return 0; }
  static Drvr_Routine getFunction(Drvr_Handle*, const char*, void**) { return nullptr; }
  static const Drvr_Vectors* vectors() {
    static const Drvr_Vectors v = {nullptr, close,   getChar,  ungetChar, getBlock, putChar,
                                   putBlock, putBlock, putCall, putWait,  control,  status,
                                   spoll,   spoll,   spollRead, spoll,    spollRead};
    return &v;
  }
  AddressDriver()
      : head{getChar, vectors(), this, registerHandle, getHandle, registerFunction, getFunction} {}
};

// A connection that is never spawned: the test opens and closes its chain.
class IdleConnection : public NoxRemoteConnection {
 public:
  IdleConnection(Drvr_Handle* driver, NoxManager* manager)
      : NoxRemoteConnection(driver, manager, ConnGpib, "Gpib", gpibTeeHrIndex) {}
};

class FakeServer : public NoxRemote {
 public:
  explicit FakeServer(NoxManager* manager) : NoxRemote(manager) {}
  bool IsRemote() override {
    ++asked;
    return remote;
  }
  NoxRemoteConnection* GetGpibRemoteConnection() override { return connection; }
  bool remote = false;
  int asked = 0;
  NoxRemoteConnection* connection = nullptr;
};

class RemoteStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    ASSERT_TRUE(NoxInit());
  }
  void TearDown() override {
    delete noxManager;
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
  }
  TestHardware hw;
};

TEST_F(RemoteStateTest, RemoteWhenAnyServerSaysSoAskingInOrderAndSkippingMissingOnes) {
  EXPECT_FALSE(noxManager->isRemote());   // no servers at all
  FakeServer gpib(noxManager), telnet(noxManager), sockets(noxManager), usb(noxManager);
  noxManager->SetRemoteServers(&gpib, &telnet, &sockets, nullptr, &usb);
  EXPECT_FALSE(noxManager->isRemote());
  EXPECT_EQ(gpib.asked + telnet.asked + sockets.asked + usb.asked, 4);

  sockets.remote = true;
  EXPECT_TRUE(noxManager->isRemote());
  EXPECT_EQ(usb.asked, 1);   // not asked once sockets said so
  usb.remote = true;
  sockets.remote = false;
  EXPECT_TRUE(noxManager->isRemote());
  noxManager->SetRemoteServers(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(RemoteStateTest, GpibAddressComesFromTheConnectionsInputStream) {
  int32_t address = 99;
  EXPECT_FALSE(noxManager->GetGpibAddress(&address));   // no GPIB server
  EXPECT_EQ(address, 99);

  FakeServer gpib(noxManager);
  noxManager->SetRemoteServers(&gpib, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(noxManager->GetGpibAddress(&address));   // a server without a connection
  EXPECT_EQ(address, 99);

  AddressDriver driver;
  auto* connection = new IdleConnection(&driver.head, noxManager);
  gpib.connection = connection;
  EXPECT_FALSE(noxManager->GetGpibAddress(&address));   // a connection without its chain
  EXPECT_EQ(address, 99);

  ASSERT_TRUE(noxManager->OpenScpiModules(connection, &driver.head));
  struct Case {
    Drvr_Word status;
    int32_t address;
  } cases[] = {{7, 7}, {30, 30}, {0xFFFF, -1}, {0x10005, 5}};
  for (const Case& c : cases) {
    driver.address = c.status;
    ASSERT_TRUE(noxManager->GetGpibAddress(&address));
    EXPECT_EQ(address, c.address) << c.status;
  }
  ASSERT_FALSE(driver.statusCodes.empty());
  EXPECT_EQ(driver.statusCodes.back(), ios_get_address);
  EXPECT_TRUE(noxManager->CloseScpiModules(connection));
  noxManager->SetRemoteServers(nullptr, nullptr, nullptr, nullptr, nullptr);
  delete connection;
}

// A connection's device clear, group execute trigger and departure and the manager's return to local run
// the routines their owners installed, and nothing before those are installed.
TEST_F(RemoteStateTest, NotificationsAndTheReturnToLocalRunTheInstalledHooks) {
  static int clears, triggers, locals, departures;
  clears = triggers = locals = departures = 0;
  NoxRemoteHooks& hooks = noxRemoteHooks();
  const auto saved = std::make_tuple(hooks.deviceClear.load(), hooks.groupExecuteTrigger.load(), hooks.localMode.load(),
                                     hooks.clientGone.load());
  IdleConnection connection(nullptr, noxManager);
  auto notifyAll = [&] {
    connection.DcasNotify();
    connection.GetNotify();
    connection.GoneNotify();
    noxManager->returnToLocal();
  };
  hooks.deviceClear = nullptr;
  hooks.groupExecuteTrigger = nullptr;
  hooks.localMode = nullptr;
  hooks.clientGone = nullptr;
  notifyAll();
  EXPECT_EQ(clears + triggers + locals + departures, 0);
  hooks.deviceClear = [] { ++clears; };
  hooks.groupExecuteTrigger = [] { ++triggers; };
  hooks.localMode = [] { ++locals; };
  hooks.clientGone = [](int) { ++departures; };
  notifyAll();
  notifyAll();
  // A departure is no device clear: each runs its own routine only.
  EXPECT_EQ(clears, 2);
  EXPECT_EQ(triggers, 2);
  EXPECT_EQ(locals, 2);
  EXPECT_EQ(departures, 2);
  hooks.deviceClear = std::get<0>(saved);
  hooks.groupExecuteTrigger = std::get<1>(saved);
  hooks.localMode = std::get<2>(saved);
  hooks.clientGone = std::get<3>(saved);
}

}  // namespace
