// The instrument manager's SCPI connection task on a LAN instrument driver handle, as the VXI-11
// server will run it: tests start it on an `inet_open` handle and count its end.
#pragma once
#include <atomic>

#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "platform/tasks.h"
#include "src/noxdrv/inet.h"

class LanConnection : public NoxRemoteConnection {
 public:
  LanConnection(Drvr_Handle* driver, NoxManager* manager, std::atomic<int>* ended)
      : NoxRemoteConnection(driver, manager, connTypeOfDriver(driver), "Vxi11", vxi11TeeHrIndex),
        ended_(ended) {}
  ~LanConnection() override { ended_->fetch_add(1); }
  int start() {
    return taskSpawn(ConnectionName(), noxConnectionPriority, 0, noxConnectionStackSize,
                     Handle_Connection, reinterpret_cast<_Vx_usr_arg_t>(this));
  }

 private:
  std::atomic<int>* ended_;
};
