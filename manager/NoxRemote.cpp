// Remote server and connection bases: the connection task and the stop handshake.
#include "manager/NoxRemote.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "framework/logging.h"
#include "manager/NoxManager.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

namespace {

constexpr int defaultStopSeconds = 5;
std::atomic<int> stopTimeoutOverride{0};

}  // namespace

ConnType connTypeOfDriver(Drvr_Handle* driver) {
  const Drvr_CtrlBlock block{ios_connection_type, 0};
  switch (driver->vectors->status(driver, &block)) {
    case 1: return ConnVxi11;
    case 2: return ConnSockets;
    case 3: return ConnTelnet;
    case 6: return ConnUsb;
    default: return ConnGpib;
  }
}

// Shared by the connection task and every Stop(): it outlives whichever of them ends last.
struct NoxRemoteConnection::StopLink {
  std::mutex lock;
  Drvr_Handle* driver = nullptr;  // valid while driverOpen
  bool driverOpen = false;        // until the task closes it
  bool ended = false;             // the object is gone
  SEM_ID signal = nullptr;        // created by the first Stop(), given once the task has ended

  ~StopLink() {
    if (signal != nullptr) semDelete(signal);
  }
};

// ---- NoxRemote ----

void NoxRemote::GoToLocal() {
  corvid1_printf(4, "NoxRemote::GoToLocal():Does not exist for this interface.\n");
}

int32_t NoxRemote::Connect_Notify(Drvr_Handle* driver, uint8_t connected, void* context) {
  if (context != nullptr)
    static_cast<NoxRemote*>(context)->connectNotify(driver, static_cast<unsigned char>(connected));
  return DRVR_ERR_NONE;
}

int32_t NoxRemote::Connect_Notify(Drvr_Handle* driver, int32_t id, uint8_t connected,
                                  void* context) {
  if (context != nullptr)
    static_cast<NoxRemote*>(context)->connectNotify(driver, static_cast<long>(id),
                                                    static_cast<unsigned char>(connected));
  return DRVR_ERR_NONE;
}

// ---- NoxRemoteConnection ----

NoxRemoteConnection::NoxRemoteConnection(Drvr_Handle* driver, NoxManager* manager, ConnType type,
                                         const char* name, long teeIndex)
    : teeIndex_(teeIndex),
      driver_(driver),
      manager_(manager),
      stop_(std::make_shared<StopLink>()),
      type_(type) {
  stop_->driver = driver;
  stop_->driverOpen = driver != nullptr;
  const char* text = name != nullptr ? name : "";
  const size_t length = strlen(text);
  name_.reset(new (std::nothrow) char[length + 1]);
  if (name_) memcpy(name_.get(), text, length + 1);
}

NoxRemoteConnection::~NoxRemoteConnection() {}

void NoxRemoteConnection::setDriver(Drvr_Handle* driver) {
  std::lock_guard<std::mutex> hold(stop_->lock);
  driver_ = driver;
  stop_->driver = driver;
  stop_->driverOpen = driver != nullptr;
}

int NoxRemoteConnection::stopTimeoutTicks() {
  const int ticks = stopTimeoutOverride.load();
  return ticks > 0 ? ticks : defaultStopSeconds * sysClkRateGet();
}

void NoxRemoteConnection::setStopTimeoutTicks(int ticks) { stopTimeoutOverride.store(ticks); }

int NoxRemoteConnection::Handle_Connection(_Vx_usr_arg_t connection, _Vx_usr_arg_t,
                                           _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                                           _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                                           _Vx_usr_arg_t, _Vx_usr_arg_t) {
  auto* c = reinterpret_cast<NoxRemoteConnection*>(connection);
  if (c == nullptr) return -1;
  c->task_ = taskIdSelf();
  return c->HandleConnection();
}

NoxRemoteHooks& noxRemoteHooks() {
  static NoxRemoteHooks hooks;
  return hooks;
}

int NoxRemoteConnection::HandleConnection() {
  // A chain that cannot be opened (its modules are closed again by the manager) ends the
  // connection the same way as the end of its stream, so its driver, its object and any
  // waiting Stop() are not left behind.
  if (manager_ == nullptr || driver_ == nullptr || !manager_->OpenScpiModules(this, driver_)) {
    finish();
    return -1;
  }
  if (driver_->registerFunction != nullptr) {
    driver_->registerFunction(driver_, DRVR_NAME_DCAS, reinterpret_cast<Drvr_Routine>(DCAS_Notify),
                              this);
    driver_->registerFunction(driver_, DRVR_NAME_RLC, reinterpret_cast<Drvr_Routine>(RLC_Notify),
                              this);
    driver_->registerFunction(driver_, DRVR_NAME_GET, reinterpret_cast<Drvr_Routine>(GET_Notify),
                              this);
  }
  PreParse();
  manager_->ParseScpi(this);
  PostParse();
  // A firmware image this connection left open is finished as failed.
  noxRunHook(noxRemoteHooks().connectionClosed);
  manager_->CloseScpiModules(this);
  finish();
  return 0;
}

void NoxRemoteConnection::finish() {
  std::shared_ptr<StopLink> link = stop_;
  {
    // Stop() issues its control under the same lock, so it never meets a closed driver.
    std::lock_guard<std::mutex> hold(link->lock);
    if (link->driverOpen && link->driver->vectors != nullptr &&
        link->driver->vectors->close != nullptr)
      link->driver->vectors->close(link->driver);
    link->driverOpen = false;
  }
  TaskEnding();
  delete this;
  std::lock_guard<std::mutex> hold(link->lock);
  link->ended = true;
  if (link->signal != nullptr) semGive(link->signal);
}

// The base's own first half, without a virtual call: it reads only the base part of the object.
int NoxRemoteConnection::Stop() { return NoxRemoteConnection::RequestStop().Stop(); }

NoxRemoteConnection::StopRequest NoxRemoteConnection::RequestStop() { return StopRequest(stop_); }

int NoxRemoteConnection::StopRequest::Stop() const {
  if (!link_) return 0;
  StopLink* link = link_.get();
  int32_t result = 0;
  SEM_ID signal = nullptr;
  {
    std::lock_guard<std::mutex> hold(link->lock);
    if (link->ended) return 0;
    if (link->signal == nullptr) link->signal = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    signal = link->signal;
    // The task closes the driver under the same lock, so the control never meets a closed one.
    Drvr_Handle* driver = link->driverOpen ? link->driver : nullptr;
    if (driver != nullptr && driver->vectors != nullptr && driver->vectors->control != nullptr) {
      const Drvr_CtrlBlock block{ioc_eof_terminate, 0};
      result = driver->vectors->control(driver, &block);
    }
  }
  if (signal == nullptr) {
    corvid1_printf(1, "NoxRemoteConnection::Stop(): semBCreate() failed.\n");
    return -1;
  }
  if (semTake(signal, stopTimeoutTicks()) != OK) {
    corvid1_printf(1, "NoxRemoteConnection::Stop(): the connection task did not end in time.\n");
    return -1;
  }
  semGive(signal);  // another stopper may be waiting too
  return result;
}

// ---- notifications ----

void NoxRemoteConnection::DCAS_Notify(void* connection) {
  if (connection != nullptr) static_cast<NoxRemoteConnection*>(connection)->DcasNotify();
}

void NoxRemoteConnection::RLC_Notify(int32_t addressStatus, void* connection) {
  if (connection != nullptr)
    static_cast<NoxRemoteConnection*>(connection)->RlcNotify(static_cast<long>(addressStatus));
}

void NoxRemoteConnection::GET_Notify(void* connection) {
  if (connection != nullptr) static_cast<NoxRemoteConnection*>(connection)->GetNotify();
}

void NoxRemoteConnection::DcasNotify() {
  corvid1_printf(4, "(%s) DCAS notify.\n", ConnectionName());
  noxRunHook(noxRemoteHooks().deviceClear);
}

void NoxRemoteConnection::GoneNotify() {
  corvid1_printf(4, "(%s) client gone.\n", ConnectionName());
  noxRunHook(noxRemoteHooks().clientGone, task_.load());
}

void NoxRemoteConnection::MacNotify(long addressStatus) {
  corvid1_printf(4, "(%s) MAC notify: addressStatus = %d.\n", ConnectionName(),
                 static_cast<int>(addressStatus));
}

void NoxRemoteConnection::RlcNotify(long addressStatus) {
  corvid1_printf(4, "(%s) RLC notify: addressStatus = %d.\n", ConnectionName(),
                 static_cast<int>(addressStatus));
  remote_ = static_cast<int32_t>((addressStatus >> 7) & 1);
}

void NoxRemoteConnection::GetNotify() {
  corvid1_printf(4, "(%s) GET notify.\n", ConnectionName());
  noxRunHook(noxRemoteHooks().groupExecuteTrigger);
}

void NoxRemoteConnection::SrqcNotify(long rsv) {
  corvid1_printf(4, "(%s) SRQC Notify: rsvValue = %d.\n", ConnectionName(), static_cast<int>(rsv));
}

void NoxRemoteConnection::UntermNotify() {
  corvid1_printf(4, "(%s) Unterminated notify.\n", ConnectionName());
}

void NoxRemoteConnection::InterrNotify() {
  corvid1_printf(4, "(%s) Interrupted notify.\n", ConnectionName());
}

void NoxRemoteConnection::DeadlockNotify() {
  corvid1_printf(4, "(%s) Deadlock notify.\n", ConnectionName());
}
