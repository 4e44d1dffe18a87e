// The VXI-11 remote interface of the instrument manager.
#include "manager/servers/NoxVxi11Remote.h"

#include "framework/logging.h"
#include "framework/scpi/scpi.h"
#include "framework/semeval/fcode.h"
#include "generated/fcodes/fcodes.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/noxdrv/inet.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/vrim/src/u_lan/vrim_lan/server/lanserver.h"

// Serves the instrument over VXI-11: Start() opens the LAN driver, starts the RPC server on it and
// creates a connection whose task parses the traffic; Stop() takes these down with the RPC server
// first. Two pointers track the connection. The server's connection_ is not cleared when the task
// ends by itself, but g_connection is, so connection_ may be used only while both are equal under
// the task lock.
NoxVxi11Remote* noxVxi11Remote = nullptr;

namespace {
struct TaskLockGuard {
  TaskLockGuard() { taskLock(); }
  ~TaskLockGuard() { taskUnlock(); }
};
// The connection of the one server, cleared by the connection as its task ends.
NoxVxi11RemoteConnection* g_connection = nullptr;
}  // namespace

// Spawns the task from the constructor, with g_connection set beforehand so that TaskEnding()
// finds it even if the task ends at once. A failed spawn shows only in Started(), which the
// creator must check.
NoxVxi11RemoteConnection::NoxVxi11RemoteConnection(Drvr_Handle* driver, NoxManager* manager)
    : NoxRemoteConnection(driver, manager, ConnVxi11, "Vxi11", vxi11TeeHrIndex) {
  // The task may end at once; it cannot delete the object before the lock is given up.
  TaskLockGuard hold;
  g_connection = this;
  if (taskSpawn(ConnectionName(), noxConnectionPriority, 0, noxConnectionStackSize,
                &NoxRemoteConnection::Handle_Connection, reinterpret_cast<_Vx_usr_arg_t>(this)) ==
      ERROR) {
    g_connection = nullptr;
    corvid1_printf(1, "NoxVxi11RemoteConnection::NoxVxi11RemoteConnection(): taskSpawn() call "
                      "failed.\n");
    return;
  }
  started_ = true;
}

NoxVxi11RemoteConnection::~NoxVxi11RemoteConnection() {}

void NoxVxi11RemoteConnection::TaskEnding() {
  TaskLockGuard hold;
  // The server's own connection_ keeps its old value; from here on the mismatch tells the server
  // that the object is gone.
  if (g_connection == this) g_connection = nullptr;
}

HapCode NoxVxi11RemoteConnection::PMT_Notify(Scpi_OpInfo* opInfo, HapCode status, void* connection) {
  return static_cast<NoxVxi11RemoteConnection*>(connection)->PmtNotify(opInfo, status);
}

// Sets the remote flag for everything but FCOD_local_serial, including a call that carries no
// operation. Nothing here resets it; GoToLocal() does.
HapCode NoxVxi11RemoteConnection::PmtNotify(Scpi_OpInfo* opInfo, HapCode) {
  const Se_FcodeBodyS* fcode = opInfo && opInfo->operation ? opInfo->operation->fcode : nullptr;
  if (fcode != FCOD_local_serial) remoteFlag_.store(1);
  return hap_OK;
}

// The static callback gets this back as its last argument. Without a parser nothing is registered
// and the remote flag stays 0.
void NoxVxi11RemoteConnection::PreParse() {
  if (Scpi_Handle* parser = NoxManagerHandle()->GetScpiLpHandle(this))
    parser->registerCallback(parser, "PMTNotify", reinterpret_cast<Nox_Function>(&PMT_Notify), this);
}

NoxVxi11Remote::NoxVxi11Remote(NoxManager* manager) : NoxRemote(manager) { noxVxi11Remote = this; }

NoxVxi11Remote::~NoxVxi11Remote() {
  Stop();
  // Leaves the pointer alone if a server constructed later has replaced this one.
  if (noxVxi11Remote == this) noxVxi11Remote = nullptr;
}

long NoxVxi11Remote::Start(const char* name1, long unit1, const char* name2, long unit2,
                           short gpibAddress, short inputSize, short outputSize,
                           unsigned short maxClients, long keepAlive, long maxTimeout,
                           long maxReceive) {
  // The driver pointer marks the server as started. It stays set when the connection ends by
  // itself, so a restart needs Stop() first.
  if (driver_ != nullptr) return 0;
  int32_t error = 0;
  InetHandle* h = inet_open(name1, static_cast<int32_t>(unit1), name2, static_cast<int32_t>(unit2),
                            gpibAddress, inputSize, outputSize, static_cast<int16_t>(maxClients),
                            manager_->GetMemMgrHandle(), &NoxRemote::Connect_Notify, this, &error);
  if (h == nullptr) {
    corvid1_printf(1, "NoxVxi11Remote::Start(): inet_open() call failed.  error = %d.\n",
                   static_cast<int>(error));
    return error;
  }
  driver_ = &h->head;
  // Started after the driver is open, because client traffic is fed into that driver.
  const int32_t r = inet_start_VXI11_server(static_cast<int32_t>(maxTimeout), maxClients,
                                            static_cast<int32_t>(maxReceive), -1,
                                            static_cast<int32_t>(keepAlive));
  if (r != 0) {
    corvid1_printf(1, "NoxVxi11Remote::Start(): inet_start_VXI11_server() call failed.  error = "
                      "%d.\n", static_cast<int>(r));
    // Nothing parses the driver yet: it is closed here.
    inet_close(driver_);
    driver_ = nullptr;
    return r;
  }
  // Held across the creation: a task that ends at once cannot delete the connection before it is
  // known here (it is then no longer the current one).
  TaskLockGuard hold;
  // The constructor takes the task lock again inside this one; taskLock() nests, so the inner
  // release does not let the new task in before Started() has been read.
  connection_ = new NoxVxi11RemoteConnection(driver_, manager_);
  if (!connection_->Started()) {
    delete connection_;
    // The driver stays open without a connection and the result is still 0; the null pointer tells
    // Stop() to close the driver itself.
    connection_ = nullptr;
  }
  return 0;
}

long NoxVxi11Remote::Stop() {
  if (driver_ == nullptr) return 0;
  // The RPC server goes first, so no client session is left on a closed driver.
  inet_shutdown_VXI11_server();
  // Gives the client threads a limited time to leave and then goes on regardless. At 100 ticks a
  // second each round waits 2 ticks, so 300 rounds take about 6 seconds.
  for (int i = 0; i < 300 && inet_VXI11_client_threads() > 0; ++i) taskDelay(1 + sysClkRateGet() / 100);
  NoxRemoteConnection::StopRequest request;
  bool held = false;
  {
    // A connection that ended by itself has cleared the current one; it is not reached.
    TaskLockGuard hold;
    // Compares the pointers before touching the object, since connection_ may name a deleted one.
    held = connection_ != nullptr && g_connection == connection_;
    if (held) request = connection_->RequestStop();
  }
  if (held) {
    // Waits outside the lock, which the ending task needs in TaskEnding(). A failure is logged,
    // but the server still forgets the connection and returns 0.
    const int r = request.Stop();
    if (r != 0)
      corvid1_printf(1, "NoxVxi11Remote::Stop(): Could not stop VXI-11 connection handler.  "
                        "error = %d.\n", r);
  } else if (connection_ == nullptr) {
    // Reached only when no connection was ever created. One that ended by itself leaves
    // connection_ set, and then neither branch runs.
    inet_close(driver_);
  }
  connection_ = nullptr;
  driver_ = nullptr;
  return 0;
}

void NoxVxi11Remote::GoToLocal() {
  TaskLockGuard hold;
  // Also returns when the task has ended by itself, so a stale connection_ is never followed.
  if (g_connection == nullptr || connection_ != g_connection) return;
  Drvr_Handle* d = g_connection->DrvrHandle();
  const Drvr_CtrlBlock b{ioc_return_to_local, 0};
  d->vectors->control(d, &b);
  g_connection->ClearRemoteFlag();
}

bool NoxVxi11Remote::IsRemote() {
  TaskLockGuard hold;
  // The flag is read last, once both pointers are known to name the live connection.
  return g_connection != nullptr && connection_ == g_connection && g_connection->RemoteFlag() != 0;
}

// Only logs; the client count comes from the driver's notification and is not kept here.
void NoxVxi11Remote::connectNotify(Drvr_Handle*, long clients, unsigned char connected) {
  corvid1_printf(3, connected ? "Vxi11: new connection, %d clients connected.\n"
                              : "Vxi11: disconnection, %d clients connected.\n",
                 static_cast<int>(clients));
}

void Vxi11RemoteGoToLocal() {
  if (noxVxi11Remote != nullptr) noxVxi11Remote->GoToLocal();
}

int Vxi11RemoteIsRemote() {
  // Without a server this still prints and returns 0.
  const int remote = noxVxi11Remote != nullptr && noxVxi11Remote->IsRemote() ? 1 : 0;
  corvid1_printf(1, "Vxi11RemoteIsRemote(): remote=%d\n", remote);
  return remote;
}
