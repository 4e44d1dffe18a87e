// The instrument manager's VXI-11 remote interface: one LAN instrument driver known as two device
// names, the LAN RPC server that feeds every client's traffic into it, and one connection task
// that parses it. Clients reach the instrument as "inst0" and as device 13 on "qxib7".
#pragma once
#include <atomic>
#include <cstdint>

#include "manager/NoxRemote.h"

struct Scpi_OpInfo;
using HapCode = int16_t;

class NoxVxi11RemoteConnection : public NoxRemoteConnection {
 public:
  NoxVxi11RemoteConnection(Drvr_Handle* driver, NoxManager* manager);
  ~NoxVxi11RemoteConnection() override;
  void PreParse() override;
  HapCode PmtNotify(Scpi_OpInfo* opInfo, HapCode status);
  static HapCode PMT_Notify(Scpi_OpInfo* opInfo, HapCode status, void* connection);
  int32_t RemoteFlag() const { return remoteFlag_.load(); }
  void ClearRemoteFlag() { remoteFlag_.store(0); }
  bool Started() const { return started_; }

 protected:
  void TaskEnding() override;

 private:
  std::atomic<int32_t> remoteFlag_{0};
  bool started_ = false;
};

class NoxVxi11Remote : public NoxRemote {
 public:
  explicit NoxVxi11Remote(NoxManager* manager);
  ~NoxVxi11Remote() override;
  // 0, or the error of the LAN layer.
  long Start(const char* name1, long unit1, const char* name2, long unit2, short gpibAddress,
             short inputSize, short outputSize, unsigned short maxClients, long keepAlive,
             long maxTimeout, long maxReceive);
  long Stop();
  void GoToLocal() override;
  bool IsRemote() override;
  void connectNotify(Drvr_Handle* driver, long clients, unsigned char connected) override;
  Drvr_Handle* Driver() const { return driver_; }

 private:
  Drvr_Handle* driver_ = nullptr;
  NoxVxi11RemoteConnection* connection_ = nullptr;
};

extern NoxVxi11Remote* noxVxi11Remote;
void Vxi11RemoteGoToLocal();
int Vxi11RemoteIsRemote();
