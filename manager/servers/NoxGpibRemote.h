// The instrument manager's GPIB (IEEE 488) remote interface: one connection, whose task waits on
// a start signal until the GPIB driver is open on the chip, the board glue is set and the chip's
// interrupt is connected; from then on it is the GPIB SCPI connection. The remote state comes
// from the bus (REN, local lockout) through the driver's "RLCNotify".
//
// The driver's notifications may run at interrupt level: the connection's callbacks never block
// there, and its device-clear line goes to the platform's deferred logger.
#pragma once
#include <atomic>
#include <cstdint>

#include "manager/NoxRemote.h"
#include "platform/semaphores.h"

class NoxGpibRemoteConnection : public NoxRemoteConnection {
 public:
  // Spawns the task, opens the driver for it and sets up the chip, then lets the task run. A
  // failure is logged and leaves the connection inert (no driver, its task waiting).
  NoxGpibRemoteConnection(NoxManager* manager, UINT32 chipBase, short address, short inputSize,
                          short outputSize);
  ~NoxGpibRemoteConnection() override;
  int HandleConnection() override;
  void DcasNotify() override;
  void RlcNotify(long addressStatus) override;
  void PostParse() override;
  // An inert connection's task is let go, so stopping it ends it as well.
  StopRequest RequestStop() override;
  int Stop() override { return RequestStop().Stop(); }

  int32_t RemoteFlag() const { return remoteFlag_.load(); }
  void ClearRemoteFlag() { remoteFlag_.store(0); }

 protected:
  void TaskEnding() override;

 private:
  SEM_ID startSignal_ = nullptr;
  bool driverOpen_ = false;
  std::atomic<int32_t> remoteFlag_{0};
};

class NoxGpibRemote : public NoxRemote {
 public:
  // `chipBase` is the chip's bus address (0x60000010 on this board).
  NoxGpibRemote(NoxManager* manager, UINT32 chipBase);
  ~NoxGpibRemote() override;
  // Creates the connection once; always 0.
  long Start(short address, short inputSize, short outputSize);
  // Stops and forgets the connection; always 0 (a failure is logged).
  long Stop();
  void GoToLocal() override;
  bool IsRemote() override;
  NoxRemoteConnection* GetGpibRemoteConnection() override { return connection_.load(); }
  // Under the task lock: a connection about to let its task go (which may end it at once) is
  // taken here first; a connection whose task ends is forgotten.
  void AdoptConnection(NoxGpibRemoteConnection* connection);
  void GoneConnection(NoxGpibRemoteConnection* connection);

 private:
  UINT32 chipBase_;
  std::atomic<NoxGpibRemoteConnection*> connection_{nullptr};
  bool adopted_ = false;  // the connection being created has been taken already
};

extern NoxGpibRemote* noxGpibRemote;
void GpibRemoteGoToLocal();
void GpibRemoteIsRemote();
