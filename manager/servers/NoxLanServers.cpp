// The raw-socket and telnet servers of the instrument manager and their connections.
#include "manager/servers/NoxLanServers.h"

#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

#include "framework/logging.h"
#include "framework/memmgr.h"
#include "framework/scpi/scpi.h"
#include "framework/scpi/tree.h"
#include "framework/semeval/fcode.h"
#include "generated/fcodes/fcodes.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/noxdrv/open.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

NoxSocketsRemote* noxSocketsRemote = nullptr;
NoxTelnetRemote* noxTelnetRemote = nullptr;

namespace {

// Task lock held for the scope; nothing inside may wait on a driver.
struct TaskLockGuard {
  TaskLockGuard() { taskLock(); }
  ~TaskLockGuard() { taskUnlock(); }
};

Drvr_Word driverStatus(Drvr_Handle* driver, int32_t code) {
  const Drvr_CtrlBlock block{code, 0};
  return driver->vectors->status(driver, &block);
}

const char* clientAddress(Drvr_Handle* driver) {
  const char* text = reinterpret_cast<const char*>(driverStatus(driver, ios_ipaddr));
  return text ? text : "?";
}

}  // namespace

// ---- connection ----

NoxLanRemoteConnection::NoxLanRemoteConnection(Drvr_Handle* driver, NoxManager* manager,
                                               NoxLanRemote* server, bool telnet)
    : NoxRemoteConnection(driver, manager, telnet ? ConnTelnet : ConnSockets,
                          telnet ? "Telnet" : "Sockets",
                          telnet ? telnetTeeHrIndex : socketTeeHrIndex),
      server_(server),
      telnet_(telnet) {}

NoxLanRemoteConnection::~NoxLanRemoteConnection() {}

void NoxLanRemoteConnection::TaskEnding() {
  // Runs in the connection's own task as it ends, before the object goes; the server may be
  // stopping this very connection, which it does under the task lock, so the slot is cleared
  // under it too.
  TaskLockGuard hold;
  if (server_) server_->ConnectionEnded(this);
}

bool NoxLanRemoteConnection::StartTask() {
  int tid = taskSpawn(ConnectionName(), noxConnectionPriority, 0, noxConnectionStackSize,
                      &NoxRemoteConnection::Handle_Connection,
                      reinterpret_cast<_Vx_usr_arg_t>(this));
  if (tid == ERROR) {
    corvid1_printf(1, telnet_ ? "NoxTelnetRemoteConnection::NoxTelnetRemoteConnection(): "
                                "taskSpawn() call failed.\n"
                              : "NoxSocketsRemoteConnection::NoxSocketsRemoteConnection(): "
                                "taskSpawn() call failed.\n");
    return false;
  }
  return true;
}

HapCode NoxLanRemoteConnection::PMT_Notify(Scpi_OpInfo* opInfo, HapCode status,
                                           void* connection) {
  return static_cast<NoxLanRemoteConnection*>(connection)->PmtNotify(opInfo, status);
}

HapCode NoxLanRemoteConnection::PmtNotify(Scpi_OpInfo* opInfo, HapCode) {
  const Se_FcodeBodyS* fcode =
      opInfo && opInfo->operation ? opInfo->operation->fcode : nullptr;
  if (fcode != FCOD_local_serial) remoteFlag_.store(1);
  return hap_OK;
}

void NoxLanRemoteConnection::PreParse() {
  Drvr_Handle* driver = DrvrHandle();
  if (Scpi_Handle* parser = NoxManagerHandle()->GetScpiLpHandle(this))
    parser->registerCallback(parser, "PMTNotify", reinterpret_cast<Nox_Function>(&PMT_Notify),
                             this);
  const Drvr_CtrlBlock user{ioc_set_userptr, reinterpret_cast<Drvr_Word>(this)};
  driver->vectors->control(driver, &user);
  if (!telnet_) return;

  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::string greeting = std::string("\nWelcome to ") + host + " - ";
  // The host board's product name, when the assembly has one.
  auto* board = hwManager != nullptr
                    ? dynamic_cast<HostProcessorAssembly*>(hwManager->GetHardware(HardwareManager::HOST))
                    : nullptr;
  const char* product = nullptr;
  if (board != nullptr && board->GetProductName(product) && product != nullptr && product[0] != 0)
    greeting += std::string(product) + " ";
  greeting += "SCPI parser.\n";
  driver->vectors->putBlock(driver, reinterpret_cast<const uint8_t*>(greeting.data()),
                            static_cast<int32_t>(greeting.size()));
  const Drvr_CtrlBlock prompt{ioc_telnet_prompt, reinterpret_cast<Drvr_Word>("SCPI> ")};
  driver->vectors->control(driver, &prompt);
  driver->vectors->putChar(driver, LEX_NL_END);
  const Drvr_CtrlBlock eom{ioc_eom_parsed, 0};
  driver->vectors->control(driver, &eom);
}

// ---- server ----

NoxLanRemote::NoxLanRemote(NoxManager* manager, bool telnet)
    : NoxRemote(manager), telnet_(telnet) {}

NoxLanRemote::~NoxLanRemote() { Stop(); }

int32_t NoxLanRemote::Port() const { return server_ ? server_->port : 0; }

NoxLanRemoteConnection* NoxLanRemote::Connection(int slot) const {
  TaskLockGuard hold;
  return slot >= 0 && slot < kSlots ? connections_[slot] : nullptr;
}

long NoxLanRemote::Start(long keepAlive, long port, unsigned short maximum, long bufferSize) {
  if (server_) return 0;
  int32_t error = 0;
  MemMgr* mm = manager_ ? manager_->GetMemMgrHandle() : memMgrHandle;
  TelsockServer* server =
      telnet_ ? inet_open_telnet_server(static_cast<int32_t>(port), static_cast<int32_t>(bufferSize),
                                        static_cast<int32_t>(keepAlive), mm,
                                        &Server_Connect_Notify, this, &error)
              : inet_open_sockets_server(static_cast<int32_t>(port),
                                         static_cast<int32_t>(bufferSize),
                                         static_cast<int32_t>(keepAlive), mm,
                                         &Server_Connect_Notify, this, &error);
  if (!server) {
    if (telnet_)
      corvid1_printf(1, "NoxTelnetRemote::Start(): inet_open_telnet_server() call failed.  "
                        "error = %d.\n", static_cast<int>(error));
    else
      corvid1_printf(1, "NoxSocketsRemote::Start(): inet_open_sockets_server() call failed.  "
                        "error = %d.", static_cast<int>(error));
    return error;
  }
  TaskLockGuard hold;
  count_ = 0;
  maximum_ = maximum > kSlots ? kSlots : maximum;
  server_ = server;
  return 0;
}

long NoxLanRemote::Stop() {
  if (!server_) return 0;
  stopping_.store(1);
  {
    TaskLockGuard hold;
    for (int i = 0; i < kSlots; ++i) {
      // Stop() waits for the task; the task lock is given up while it waits, and a connection
      // that ends meanwhile clears its own slot.
      NoxLanRemoteConnection* c = connections_[i];
      if (!c) continue;
      int result = c->Stop();
      if (result != 0)
        corvid1_printf(1, telnet_ ? "NoxTelnetRemote::Stop(): Could not stop telnet connection "
                                    "handler.  error = %d.\n"
                                  : "NoxSocketsRemote::Stop(): Could not stop sockets connection "
                                    "handler.  error = %d.\n",
                       result);
      if (connections_[i] == c) forget(i);  // not ended in time
    }
    for (int i = 0; i < kSlots; ++i) forget(i);
    count_ = 0;
    maximum_ = 0;
  }
  // Tasks whose clients left before the stop are still ending: they reach this server once more.
  // One that does not end in time keeps running detached from it.
  for (int waited = 0;; ++waited) {
    TaskLockGuard hold;
    if (attached_.empty()) break;
    if (waited >= NoxRemoteConnection::stopTimeoutTicks()) {
      for (NoxLanRemoteConnection* c : attached_) c->DetachServer();
      attached_.clear();
      break;
    }
    taskUnlock();
    taskDelay(1);
    taskLock();
  }
  TelsockServer* server = server_;
  server_ = nullptr;
  long result = telnet_ ? inet_close_telnet_server(server) : inet_close_sockets_server(server);
  stopping_.store(0);
  return result;
}

int32_t NoxLanRemote::Server_Connect_Notify(Drvr_Handle* client, uint8_t connected, void* server) {
  return static_cast<NoxLanRemote*>(server)->ClientNotify(client, connected);
}

int32_t NoxLanRemote::ClientNotify(Drvr_Handle* client, unsigned char connected) {
  if (stopping_.load()) return DRVR_ERR_NO_RESOURCES;
  if (connected) {
    int slot = -1;
    // A client that closed an instant ago may not have been seen leaving yet (its task is about
    // to read the end of its stream): a full server waits that long for the slot before it
    // refuses. Nothing is started for a refused client.
    for (int waited = 0;; ++waited) {
      {
        TaskLockGuard hold;
        for (int i = 0; count_ < maximum_ && i < maximum_ && slot < 0; ++i)
          if (!drivers_[i]) slot = i;
        if (slot >= 0) {
          ++count_;
          drivers_[slot] = client;  // reserved before the connection exists
          break;
        }
      }
      if (waited >= kSlotGraceTicks || stopping_.load()) return DRVR_ERR_NO_RESOURCES;
      taskDelay(1);
    }
    corvid1_printf(3, telnet_ ? "Telnet: Connection from %s.\n" : "Sockets: connection from %s.\n",
                   clientAddress(client));
    NoxLanRemoteConnection* connection =
        telnet_ ? static_cast<NoxLanRemoteConnection*>(
                      new (std::nothrow) NoxTelnetRemoteConnection(client, manager_, this))
                : new (std::nothrow) NoxSocketsRemoteConnection(client, manager_, this);
    TaskLockGuard hold;
    // The client may have left meanwhile (its slot is then free again); its task still runs,
    // since only the task closes the driver.
    const bool held = drivers_[slot] == client;
    if (held) connections_[slot] = connection;
    if (connection) attached_.push_back(connection);
    if (!connection || !connection->StartTask()) {
      if (held) {
        forget(slot);
        --count_;
      }
      std::erase(attached_, connection);
      delete connection;
      return DRVR_ERR_NO_RESOURCES;  // the driver closes a refused client at once
    }
    return 0;
  }

  corvid1_printf(3, telnet_ ? "Telnet: Disconnection from %s.\n"
                            : "Sockets: disconnection from %s.\n",
                 clientAddress(client));
  auto* user = reinterpret_cast<NoxLanRemoteConnection*>(driverStatus(client, ios_get_userptr));
  // Its task's waits end as after a device clear, but another client's answer is not cut short.
  if (user) user->GoneNotify();
  // The slot is found by its driver, so a client that leaves before its task registered itself
  // frees it as well.
  TaskLockGuard hold;
  for (int i = 0; i < kSlots; ++i) {
    if (drivers_[i] != client) continue;
    forget(i);
    if (count_ == 0)
      corvid1_printf(1, "WARNING !!! Decrement from zero\n");
    else
      --count_;
  }
  return 0;
}

void NoxLanRemote::forget(int slot) {
  connections_[slot] = nullptr;
  drivers_[slot] = nullptr;
}

void NoxLanRemote::ConnectionEnded(NoxLanRemoteConnection* connection) {
  // A task that ends without a departure (its chain would not open, or it was stopped)
  // releases its slot here.
  for (int i = 0; i < kSlots; ++i) {
    if (connections_[i] != connection) continue;
    forget(i);
    if (count_ > 0) --count_;
  }
  std::erase(attached_, connection);
}

void NoxLanRemote::GoToLocal() {
  TaskLockGuard hold;
  for (auto* c : connections_)
    if (c) c->ClearRemoteFlag();
  remote_ = 0;
}

bool NoxLanRemote::IsRemote() {
  TaskLockGuard hold;
  int32_t r = 0;
  for (auto* c : connections_)
    if (c && c->RemoteFlag()) r = 1;
  if (r) remote_ = 1;
  return remote_ != 0;
}

NoxSocketsRemote::NoxSocketsRemote(NoxManager* manager) : NoxLanRemote(manager, false) {
  noxSocketsRemote = this;
}
NoxSocketsRemote::~NoxSocketsRemote() {
  Stop();
  if (noxSocketsRemote == this) noxSocketsRemote = nullptr;
}

NoxTelnetRemote::NoxTelnetRemote(NoxManager* manager) : NoxLanRemote(manager, true) {
  noxTelnetRemote = this;
}
NoxTelnetRemote::~NoxTelnetRemote() {
  Stop();
  if (noxTelnetRemote == this) noxTelnetRemote = nullptr;
}

void SocketsRemoteGoToLocal() {
  if (noxSocketsRemote) noxSocketsRemote->GoToLocal();
}
void SocketsRemoteIsRemote() {
  if (noxSocketsRemote)
    corvid1_printf(1, "SocketsRemoteIsRemote(): remote=%d\n", noxSocketsRemote->IsRemote() ? 1 : 0);
}
void TelnetRemoteGoToLocal() {
  if (noxTelnetRemote) noxTelnetRemote->GoToLocal();
}
void TelnetRemoteIsRemote() {
  if (noxTelnetRemote)
    corvid1_printf(1, "TelnetRemoteIsRemote(): remote=%d\n", noxTelnetRemote->IsRemote() ? 1 : 0);
}
