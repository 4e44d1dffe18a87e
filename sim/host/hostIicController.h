// The host processor's on-chip IIC controller, as a bus device (16 byte registers at
// 0xEF600500), with the devices of the host board's IIC bus attached behind it.
//
// Bus face: 0 master data buffer (a 4-byte FIFO: writes queue transmit bytes, reads take
// received bytes), 4/5 master address, 6 control (bit 0 starts a transfer, bit 1 read, bits 5-4
// byte count - 1), 7 mode control (bit 1 flushes the data buffer and abandons a transfer still
// pending; reads back 0), 8 status (bit 0 pending, bit 2 error, bit 3 completed; writing bit 3
// clears error and completed), 9 extended status (bit 2 address not acknowledged, bit 1 data not
// acknowledged; write one to clear), 0x0A/0x0B slave address, 0x0C clock divide, 0x0D interrupt
// mask, 0x0E transfer count (bytes moved by the last transfer), 0x0F extended control. Only byte
// accesses decode. A transfer runs inside the control write that starts it; the pending bit then
// stays set for a number of status reads (a setting), so the driver's polling is exercised.
// Transfers fail (error) while the clock divide register is 0.
//
// Backend: attach devices, inject address NACKs and a stuck pending bit, inspect registers and
// the transfer log. The log is a ring of the most recent transfers (its capacity a setting; 0
// turns it off), so a meter that runs for weeks keeps a bounded log and logging allocates nothing
// per transfer; the transfer count covers every transfer since construction.
#pragma once
#include "sim/core/device.h"
#include "sim/host/iicTarget.h"

#include <deque>
#include <vector>

namespace sim {

class HostIicController : public Device {
 public:
  static constexpr UINT32 BASE = 0xEF600500;
  static constexpr UINT32 SIZE = 0x10;

  struct Transfer {
    UINT8 address;  // as written to the master address register
    bool read;
    std::vector<UINT8> data;
    bool ok;
  };

  HostIicController();

  // --- backend face ---
  void attach(IicTarget* target);
  void detach(IicTarget* target);
  // The next `count` transfers to `address` (8-bit, either form) are not acknowledged; count -1
  // for ever, 0 lifts the fault.
  void nackAddress(UINT8 address, int count);
  // Every transfer stays pending until the data buffer is flushed.
  void setStuckBusy(bool stuck);
  // Status reads for which a transfer stays pending (default 1).
  void setPendingReads(int reads);
  UINT8 reg(UINT32 offset) const;
  // The logged transfers, oldest first.
  std::vector<Transfer> transfers() const;
  void clearTransfers();
  // Transfers kept in the log (default kDefaultLogCapacity); shrinking drops the oldest.
  static constexpr size_t kDefaultLogCapacity = 4096;
  void setLogCapacity(size_t capacity);
  // Transfers started since construction, logged or not.
  unsigned long transferCount() const;
  // Bus writes to the controller's registers since construction.
  unsigned long registerWrites() const;

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;

 private:
  void start(UINT8 control);
  void finish(bool ok, UINT8 extStatus, int count);
  IicTarget* targetFor(UINT8 address) const;
  bool injectedNack(UINT8 address);

  UINT8 regs_[SIZE] = {};
  std::deque<UINT8> txFifo_, rxFifo_;
  std::vector<IicTarget*> targets_;
  struct Entry {  // one logged transfer, without a heap allocation
    UINT8 address;
    bool read;
    bool ok;
    UINT8 length;
    UINT8 data[4];
  };
  void record(const Entry& entry);
  std::vector<Entry> log_;  // ring of logCapacity_ entries once full
  size_t logCapacity_ = kDefaultLogCapacity;
  size_t logNext_ = 0;  // where the next entry goes once the ring is full
  unsigned long transferCount_ = 0;
  UINT8 nackAddress_ = 0;
  int nackCount_ = 0;
  bool stuckBusy_ = false;
  int pendingReads_ = 1;
  int pendingLeft_ = 0;
  bool stuck_ = false;  // the current transfer is held pending
  unsigned long writes_ = 0;
};

}  // namespace sim
