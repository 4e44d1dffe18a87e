// The GPIB remote interface of the instrument manager and its one connection.
#include "manager/servers/NoxGpibRemote.h"

#include <new>

#include "framework/logging.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "platform/tasks.h"
#include "src/noxdrvr/gpib/qxib.h"

NoxGpibRemote* noxGpibRemote = nullptr;

namespace {

struct TaskLockGuard {
  TaskLockGuard() { taskLock(); }
  ~TaskLockGuard() { taskUnlock(); }
};

constexpr short kDefaultGpibAddress = 15;

}  // namespace

// ---- connection ----

NoxGpibRemoteConnection::NoxGpibRemoteConnection(NoxManager* manager, UINT32 chipBase,
                                                 short address, short inputSize,
                                                 short outputSize)
    : NoxRemoteConnection(nullptr, manager, ConnGpib, "Gpib", gpibTeeHrIndex) {
  startSignal_ = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  if (startSignal_ == nullptr) {
    corvid1_printf(1, "NoxGpibRemoteConnection::NoxGpibRemoteConnection(): Failed to create the "
                      "start signal.\n");
    return;
  }
  const int tid = taskSpawn(ConnectionName(), noxConnectionPriority, 0, noxConnectionStackSize,
                            &NoxRemoteConnection::Handle_Connection,
                            reinterpret_cast<_Vx_usr_arg_t>(this));
  if (tid == ERROR) {
    corvid1_printf(1, "NoxGpibRemoteConnection::NoxGpibRemoteConnection(): Failed to create GPIB "
                      "thread.\n");
    return;
  }
  MemMgr* mm = manager != nullptr ? manager->GetMemMgrHandle() : nullptr;
  Qxib_Handle* stream =
      qxib_open(chipBase, address, inputSize, outputSize, tid, mm, 0, 0, 1, 1);
  if (stream == nullptr) {
    corvid1_printf(1, "NoxGpibRemoteConnection::NoxGpibRemoteConnection(): qxib_open() "
                      "failed.\n");
    return;
  }
  setDriver(&stream->head);
  driverOpen_ = true;
  PPMC_gpib_config(stream);
  PPMC_int_cfg(stream);
  {
    // Once let go the task may end and delete the object before the server's Start() resumes.
    TaskLockGuard hold;
    if (noxGpibRemote != nullptr) noxGpibRemote->AdoptConnection(this);
  }
  semGive(startSignal_);
}

NoxGpibRemoteConnection::~NoxGpibRemoteConnection() {
  if (startSignal_ != nullptr) semDelete(startSignal_);
}

void NoxGpibRemoteConnection::TaskEnding() {
  TaskLockGuard hold;
  if (noxGpibRemote != nullptr) noxGpibRemote->GoneConnection(this);
}

int NoxGpibRemoteConnection::HandleConnection() {
  semTake(startSignal_, WAIT_FOREVER);
  return NoxRemoteConnection::HandleConnection();
}

NoxRemoteConnection::StopRequest NoxGpibRemoteConnection::RequestStop() {
  StopRequest request = NoxRemoteConnection::RequestStop();
  // Without a driver the task still waits for its start; let it go so that it ends at once
  // (nothing of the object is read after this).
  if (!driverOpen_ && startSignal_ != nullptr) semGive(startSignal_);
  return request;
}

void NoxGpibRemoteConnection::DcasNotify() {
  // May run at interrupt level, where the line logger drops its lines.
  if (intContext()) {
    if (GetC1PrintfLogThresholdLevel() >= 4)
      logMsg("(%s) DCAS notify.\n", reinterpret_cast<_Vx_usr_arg_t>(ConnectionName()));
  } else {
    corvid1_printf(4, "(%s) DCAS notify.\n", ConnectionName());
  }
  noxRunHook(noxRemoteHooks().deviceClear);
}

void NoxGpibRemoteConnection::RlcNotify(long addressStatus) {
  NoxRemoteConnection::RlcNotify(addressStatus);
  remoteFlag_.store(static_cast<int32_t>((addressStatus >> 7) & 1));
}

void NoxGpibRemoteConnection::PostParse() {
  // The shared status reporter must not reach this stream once the driver closes.
  NoxManager::ScpiHandles* handles = nullptr;
  NoxManager* manager = NoxManagerHandle();
  if (manager == nullptr || !manager->GetScpiHandles(this, handles) || handles->hrScpi == nullptr)
    return;
  HrScpiHandle* shr = handles->hrScpi;
  if (shr->getHandle(shr, "stream") == DrvrHandle()) shr->registerHandle(shr, "stream", nullptr);
}

// ---- server ----

NoxGpibRemote::NoxGpibRemote(NoxManager* manager, UINT32 chipBase)
    : NoxRemote(manager), chipBase_(chipBase) {
  noxGpibRemote = this;
}

NoxGpibRemote::~NoxGpibRemote() {
  Stop();
  if (noxGpibRemote == this) noxGpibRemote = nullptr;
}

long NoxGpibRemote::Start(short address, short inputSize, short outputSize) {
  {
    TaskLockGuard hold;
    if (connection_.load() != nullptr) return 0;
    adopted_ = false;
  }
  auto* connection = new (std::nothrow)
      NoxGpibRemoteConnection(manager_, chipBase_, address, inputSize, outputSize);
  TaskLockGuard hold;
  // One whose task was let go was adopted then, and may be gone already; the others (no task,
  // or an inert one) are taken here.
  if (!adopted_ && connection_.load() == nullptr) connection_.store(connection);
  return 0;
}

long NoxGpibRemote::Stop() {
  NoxRemoteConnection::StopRequest request;
  {
    TaskLockGuard hold;
    NoxGpibRemoteConnection* c = connection_.load();
    if (c == nullptr) return 0;
    request = c->RequestStop();
    connection_.store(nullptr);
  }
  const int result = request.Stop();
  if (result != 0)
    corvid1_printf(1, "NoxGpibRemote::Stop(): Could not stop GPIB remote connection. error = %d.\n",
                   result);
  return 0;
}

void NoxGpibRemote::AdoptConnection(NoxGpibRemoteConnection* connection) {
  adopted_ = true;
  NoxGpibRemoteConnection* expected = nullptr;
  connection_.compare_exchange_strong(expected, connection);
}

void NoxGpibRemote::GoneConnection(NoxGpibRemoteConnection* connection) {
  NoxGpibRemoteConnection* expected = connection;
  connection_.compare_exchange_strong(expected, nullptr);
}

void NoxGpibRemote::GoToLocal() {
  TaskLockGuard hold;
  NoxGpibRemoteConnection* c = connection_.load();
  if (c == nullptr) return;
  if (Drvr_Handle* driver = c->DrvrHandle()) {
    const Drvr_CtrlBlock block{ioc_return_to_local, 0};
    driver->vectors->control(driver, &block);
  }
  c->ClearRemoteFlag();
}

bool NoxGpibRemote::IsRemote() {
  TaskLockGuard hold;
  NoxGpibRemoteConnection* c = connection_.load();
  return c != nullptr && c->RemoteFlag() != 0;
}

void GpibRemoteGoToLocal() {
  if (noxGpibRemote) noxGpibRemote->GoToLocal();
}

void GpibRemoteIsRemote() {
  if (noxGpibRemote)
    corvid1_printf(1, "GpibRemoteIsRemote(): remote=%d\n", noxGpibRemote->IsRemote() ? 1 : 0);
}
