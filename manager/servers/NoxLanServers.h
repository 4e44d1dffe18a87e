// The instrument manager's raw-socket and telnet servers: each starts one LAN service, takes
// up to `maximum` clients (at most 2) and runs one connection task per client. A client that
// leaves at any moment, also before its task has started parsing, frees its slot.
//
// Slot table, count and the connection objects are touched only under the task lock; a
// connection clears its own slot when its task ends.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "manager/NoxRemote.h"

struct TelsockServer;
struct Scpi_OpInfo;
using HapCode = int16_t;

class NoxLanRemote;

// One client of a raw-socket or telnet server (the two kinds below).
class NoxLanRemoteConnection : public NoxRemoteConnection {
 public:
  ~NoxLanRemoteConnection() override;
  void PreParse() override;
  virtual HapCode PmtNotify(Scpi_OpInfo* opInfo, HapCode status);
  static HapCode PMT_Notify(Scpi_OpInfo* opInfo, HapCode status, void* connection);
  // 1 once a program message other than SYSTem:LOCal has ended on this connection.
  int32_t RemoteFlag() const { return remoteFlag_.load(); }
  void ClearRemoteFlag() { remoteFlag_.store(0); }
  // Spawns the connection task; false when it could not be spawned (logged).
  bool StartTask();
  // The stopping server gave up waiting for this task, which no longer reaches the server.
  // Under the task lock.
  void DetachServer() { server_ = nullptr; }

 protected:
  NoxLanRemoteConnection(Drvr_Handle* driver, NoxManager* manager, NoxLanRemote* server,
                         bool telnet);
  void TaskEnding() override;

 private:
  NoxLanRemote* server_;
  bool telnet_;
  std::atomic<int32_t> remoteFlag_{0};
};

// The connection of a raw-socket client (type 3, "Sockets") and of a telnet client (type 4,
// "Telnet", greeted and prompted).
class NoxSocketsRemoteConnection : public NoxLanRemoteConnection {
 public:
  NoxSocketsRemoteConnection(Drvr_Handle* driver, NoxManager* manager, NoxLanRemote* server)
      : NoxLanRemoteConnection(driver, manager, server, false) {}
};

class NoxTelnetRemoteConnection : public NoxLanRemoteConnection {
 public:
  NoxTelnetRemoteConnection(Drvr_Handle* driver, NoxManager* manager, NoxLanRemote* server)
      : NoxLanRemoteConnection(driver, manager, server, true) {}
};

class NoxLanRemote : public NoxRemote {
 public:
  NoxLanRemote(NoxManager* manager, bool telnet);
  ~NoxLanRemote() override;
  // 0, or the LAN driver's error. A running server is left as it is.
  long Start(long keepAlive, long port, unsigned short maximum, long bufferSize);
  // Stops every connection, then closes the service; the close's result (0 when not running).
  long Stop();
  void GoToLocal() override;
  bool IsRemote() override;
  // 0 to accept or acknowledge, 9 to refuse.
  int32_t ClientNotify(Drvr_Handle* client, unsigned char connected);
  // The callout handed to the LAN service, with the server as its context.
  static int32_t Server_Connect_Notify(Drvr_Handle* client, uint8_t connected, void* server);

  // The port the service listens on (0 while stopped).
  int32_t Port() const;
  unsigned short Count() const { return count_; }
  // The connection in a slot (0 or 1), null when none; it lives while its client stays.
  NoxLanRemoteConnection* Connection(int slot) const;
  bool Running() const { return server_ != nullptr; }

  // Called by a connection whose task ends (under the task lock).
  void ConnectionEnded(NoxLanRemoteConnection* connection);

 private:
  static constexpr int kSlots = 2;
  // Ticks a full server waits for a departing client's slot before it refuses a new one.
  static constexpr int kSlotGraceTicks = 25;
  const char* Name() const { return telnet_ ? "Telnet" : "Sockets"; }
  // Frees a slot (under the task lock).
  void forget(int slot);

  bool telnet_;
  TelsockServer* server_ = nullptr;
  unsigned short maximum_ = 0;
  unsigned short count_ = 0;
  NoxLanRemoteConnection* connections_[kSlots] = {};
  Drvr_Handle* drivers_[kSlots] = {};  // the client of each slot, found again at its departure
  // Every connection whose task still runs and reaches this server: in a slot, or ending after
  // its client left (its slot already free). Stop() waits for them.
  std::vector<NoxLanRemoteConnection*> attached_;
  int32_t remote_ = 0;
  std::atomic<int32_t> stopping_{0};
};

class NoxSocketsRemote : public NoxLanRemote {
 public:
  explicit NoxSocketsRemote(NoxManager* manager);
  ~NoxSocketsRemote() override;
};

class NoxTelnetRemote : public NoxLanRemote {
 public:
  explicit NoxTelnetRemote(NoxManager* manager);
  ~NoxTelnetRemote() override;
};

// The one instance of each, for the shell commands below.
extern NoxSocketsRemote* noxSocketsRemote;
extern NoxTelnetRemote* noxTelnetRemote;
void SocketsRemoteGoToLocal();
void SocketsRemoteIsRemote();
void TelnetRemoteGoToLocal();
void TelnetRemoteIsRemote();
