// The simulated-device framework. A device is one object with two faces:
// - the bus face, which the firmware reaches only through the platform bus (busRead*/busWrite*)
//   and interrupt lines;
// - the backend face, the device's own public methods, through which tests and the simulated
//   world set what the device will report and inspect what the firmware did.
//
// Every bus access runs the device's register hook under the device's lock, and the device
// updates its state synchronously inside that access. Backend methods take the same lock
// (Device::Guard), so the two faces never see each other half done. The lock is recursive: a
// hook may call backend methods of its own device.
#pragma once
#include "platform/bus.h"
#include "platform/vxtypes.h"

#include <mutex>
#include <string>

namespace sim {

class Device : public BusDevice {
 public:
  explicit Device(std::string name);
  // Unmaps the device and releases its interrupt line.
  ~Device() override;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& name() const { return name_; }

  // Maps the device on the bus at [base, base + size). ERROR if the range is taken or the
  // device is mapped already.
  STATUS map(UINT32 base, UINT32 size);
  void unmap();
  bool mapped() const { return mapped_; }
  UINT32 base() const { return base_; }

  // Interrupt output. A level output drives its line while asserted; an edge output pulses the
  // line once each time it goes from released to asserted. Reconnecting releases the old line.
  void connectInterrupt(int vector, bool level = true);
  void disconnectInterrupt();
  void setInterrupt(bool asserted);
  bool interruptAsserted() const;
  int interruptVector() const;  // -1 when not connected

  // Bus face: serialised, then handed to the register hooks.
  bool busRead(UINT32 offset, int width, UINT32& value) final;
  bool busWrite(UINT32 offset, int width, UINT32 value) final;
  size_t busReadBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) final;
  size_t busWriteBlock(UINT32 offset, int width, bool step, const UINT32* values, size_t count) final;

  // Held by backend methods while they touch device state.
  class Guard {
   public:
    explicit Guard(const Device& d) : lock_(d.mutex_) {}
   private:
    std::lock_guard<std::recursive_mutex> lock_;
  };

 protected:
  // Register hooks, called under the device lock with the offset from the mapped base and a
  // width of 1, 2 or 4 bytes. Returning false makes the access a bus error.
  virtual bool readRegister(UINT32 offset, int width, UINT32& value) = 0;
  virtual bool writeRegister(UINT32 offset, int width, UINT32 value) = 0;
  // A read burst, under the device lock: the number of leading units read. By default one
  // readRegister per unit; a device whose port serves a burst faster overrides it.
  virtual size_t readRegisterBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count);

 private:
  mutable std::recursive_mutex mutex_;
  const std::string name_;
  bool mapped_ = false;
  UINT32 base_ = 0;
  int vector_ = -1;
  bool level_ = true;
  bool asserted_ = false;
  void (*release_)(Device&) = nullptr;
};

}  // namespace sim
