// Remote interfaces: the base of every server (NoxRemote) and of every client connection
// (NoxRemoteConnection). A connection runs its own SCPI chain over its driver stream in a task
// of its own until the stream ends, then closes the chain and the driver and deletes itself.
//
// Stop() asks the driver to end the stream and waits, at most stopTimeoutTicks(), for the task
// to have closed its chain and its driver. The wait state lives in a block shared by the task and
// every stopper, so a Stop() that times out, or that races with the end of the task, never
// touches a deleted connection or semaphore.
//
// A connection may end by itself at any moment (its stream ends, its chain does not open). Its
// server reaches it only under the task lock and only while it holds it: the task tells its
// server in TaskEnding(), under that lock, before the object is deleted. A server stops a
// connection in two halves: RequestStop() under the task lock (never waits), then Stop() of the
// returned request without it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/vxtypes.h"

struct Drvr_Handle;
class NoxManager;
class NoxRemoteConnection;

// Interface of a connection. Not the driver's ios_connection_type code: convert where they meet.
enum ConnType : int32_t {
  ConnGpib = 0,
  ConnUsb = 1,
  ConnVxi11 = 2,
  ConnSockets = 3,
  ConnTelnet = 4,
};

// The manager's interface code of a driver's `ios_connection_type` (1 VXI-11, 2 raw socket,
// 3 telnet, 6 USB; anything else GPIB).
ConnType connTypeOfDriver(Drvr_Handle* driver);

// Output of the manager's tee reporter each interface reports into (sockets and telnet cross).
constexpr long gpibTeeHrIndex = 0;
constexpr long usbTeeHrIndex = 1;
constexpr long vxi11TeeHrIndex = 2;
constexpr long telnetTeeHrIndex = 3;
constexpr long socketTeeHrIndex = 4;

// Task of every connection.
constexpr int noxConnectionPriority = 130;
constexpr int noxConnectionStackSize = 90000;

// What the connections' notifications and the return to local ask of the measurement side and of
// the firmware-update commands. Each owner installs its routine as it starts (the measurement
// start-up, the update's first image); one not installed does nothing. Any task may read them,
// the device clear at interrupt level too.
struct NoxRemoteHooks {
  std::atomic<void (*)()> deviceClear{nullptr};          // a device clear (DCAS)
  std::atomic<void (*)(int)> clientGone{nullptr};        // a client's disconnection: its connection's task
  std::atomic<void (*)()> groupExecuteTrigger{nullptr};  // a group execute trigger (GET)
  std::atomic<void (*)()> localMode{nullptr};            // the measurement set up for local operation
  std::atomic<void (*)()> connectionClosed{nullptr};     // a connection task's end of its commands
};
NoxRemoteHooks& noxRemoteHooks();
// Runs the hook if one is installed.
inline void noxRunHook(const std::atomic<void (*)()>& hook) {
  if (auto routine = hook.load()) routine();
}
inline void noxRunHook(const std::atomic<void (*)(int)>& hook, int argument) {
  if (auto routine = hook.load()) routine(argument);
}

// What a USB server tells of its device and connection (NoxUsbRemote::USB_Info).
struct NoxUsbInfo {
  uint16_t vendorId;
  uint16_t productId;
  char serialNumber[36];
  int32_t connectionStatus;
  int32_t speedStatus;
};

class NoxRemote {
 public:
  explicit NoxRemote(NoxManager* manager) : manager_(manager) {}
  virtual ~NoxRemote() {}
  virtual void GoToLocal();
  virtual bool IsRemote() { return false; }
  // The connection of a GPIB server (null for every other interface, and while none is open).
  virtual NoxRemoteConnection* GetGpibRemoteConnection() { return nullptr; }
  // The device and connection of a USB server: 1 when filled; 0 for every other interface, a
  // null argument or a USB server without a connection.
  virtual int GetUsbInfo(NoxUsbInfo*) { return 0; }
  virtual void connectNotify(Drvr_Handle*, unsigned char) {}
  virtual void connectNotify(Drvr_Handle*, long, unsigned char) {}

  // Connect callouts a server hands to its driver with itself as the context.
  static int32_t Connect_Notify(Drvr_Handle* driver, uint8_t connected, void* context);
  static int32_t Connect_Notify(Drvr_Handle* driver, int32_t id, uint8_t connected,
                                void* context);

  NoxManager* NoxManagerHandle() { return manager_; }

 protected:
  NoxManager* manager_;
};

class NoxRemoteConnection {
 public:
  // Records the arguments (the name is copied); does not start the task. A derived connection
  // spawns it with taskSpawn(ConnectionName(), noxConnectionPriority, 0, noxConnectionStackSize,
  // Handle_Connection, this), and is allocated with new: it deletes itself when its task ends.
  NoxRemoteConnection(Drvr_Handle* driver, NoxManager* manager, ConnType type, const char* name,
                      long teeIndex);
  virtual ~NoxRemoteConnection();
  NoxRemoteConnection(const NoxRemoteConnection&) = delete;
  NoxRemoteConnection& operator=(const NoxRemoteConnection&) = delete;

  // The body of the connection task: -1 when the chain could not be opened, else 0. Either
  // way the chain and the driver are closed, any Stop() is released and the object is gone.
  virtual int HandleConnection();
  virtual void DcasNotify();
  // The client left: whatever the connection's task waits for is abandoned (the waits of other
  // connections' tasks go on).
  void GoneNotify();
  virtual void MacNotify(long addressStatus);
  virtual void RlcNotify(long addressStatus);
  virtual void GetNotify();
  virtual void SrqcNotify(long rsv);
  virtual void UntermNotify();
  virtual void InterrNotify();
  virtual void DeadlockNotify();
  virtual void PreParse() {}
  virtual void PostParse() {}
  // Called by the owning server, never by the connection's own task. Returns the driver's
  // control result (0 = accepted), or -1 when the task had not ended within the time-out.
  // The server must not use the connection after Stop() has returned. Both halves below (the
  // base's own first half); the object must be known to exist on entry.
  virtual int Stop();

  class StopRequest;
  // First half of Stop(): only reads the object (and may let a waiting task go), never waits.
  // Called while the object is known to exist (by a server under the task lock); the request
  // outlives the object.
  virtual StopRequest RequestStop();

  // Task entry (a FUNCPTR): runs HandleConnection() of the connection given first.
  static int Handle_Connection(_Vx_usr_arg_t connection, _Vx_usr_arg_t, _Vx_usr_arg_t,
                               _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                               _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t);
  // Driver notification trampolines; the connection is the last argument.
  static void DCAS_Notify(void* connection);
  static void RLC_Notify(int32_t addressStatus, void* connection);
  static void GET_Notify(void* connection);

  Drvr_Handle* DrvrHandle() { return driver_; }
  NoxManager* NoxManagerHandle() { return manager_; }
  const char* ConnectionName() const { return name_.get(); }
  ConnType GetConnType() const { return type_; }
  long TeeIndex() const { return teeIndex_; }
  // Bit 7 of the last address status the driver reported (1 = remote).
  int32_t Remote() const { return remote_.load(); }

  // Longest wait of Stop() for the task to end, in ticks (5 s at the current clock rate unless
  // set; tests set a short one). 0 or less restores the default.
  static int stopTimeoutTicks();
  static void setStopTimeoutTicks(int ticks);

 protected:
  // A derived connection whose stream opens later (GPIB) sets it before the task parses.
  void setDriver(Drvr_Handle* driver);
  // Run by the task as it ends, after its driver is closed and before the object is deleted:
  // a server that holds the connection forgets it here, under the task lock.
  virtual void TaskEnding() {}

 private:
  struct StopLink;
  // Closes the driver, tells the server, deletes the object and releases every Stop().
  void finish();

  long teeIndex_;
  Drvr_Handle* driver_;
  NoxManager* manager_;
  std::shared_ptr<StopLink> stop_;
  std::atomic<int32_t> remote_{0};
  std::atomic<int> task_{0};   // the connection's task, once it runs
  std::unique_ptr<char[]> name_;
  ConnType type_;
};

// The second half of a stop, on the block shared with the task: valid after the object is gone.
class NoxRemoteConnection::StopRequest {
 public:
  StopRequest() = default;
  explicit StopRequest(std::shared_ptr<StopLink> link) : link_(std::move(link)) {}
  // Ends the stream (while the task has not closed the driver) and waits for the task's end:
  // the result of NoxRemoteConnection::Stop(); 0 for an empty request.
  int Stop() const;

 private:
  std::shared_ptr<StopLink> link_;
};
