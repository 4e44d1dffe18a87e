/*
 * Moves bytes between the CPU and the I2C devices behind an FPGA register block, namely EEPROMs
 * and a latch. I2cCtrl owns the registers, their handles and a lock; EEPROMDrv and LatchDrv borrow
 * a controller and hold its lock for a whole transfer. A transfer resets the controller, writes a
 * command, then polls the status register until the wanted bit appears or the budget runs out. A
 * failed transfer resets the controller again before unlocking and returns false.
 */
#include "src/hardware/motherboard/I2cCtrl.h"

#include <atomic>

#include "framework/logging.h"
#include "src/hardware/motherboard/mbTypes.h"

// Stretches or shortens only the waits that go through `scaled`; reset pulses, poll steps and the
// EEPROM's write time are fixed. Fractions are cut off, so 700 at 1.5 gives 1050.
float i2cDelayMultiplier = 1.0f;

namespace {

constexpr UINT16 kStatusError = 0x8000;
constexpr UINT16 kStatusReady = 0x4000;
constexpr UINT16 kStatusRxAvailable = 0x2000;
// Budgets count poll steps of 100 microseconds, so these allow roughly 0.1 s for a write and 0.2 s
// for each word read.
constexpr int kWriteBudget = 1000;
constexpr int kReadBudget = 2000;

// Null means that reads need no second lock.
std::atomic<SEM_ID> displayListLock{nullptr};

// A bus-speed-dependent wait.
UINT32 scaled(UINT32 us) { return static_cast<UINT32>(us * i2cDelayMultiplier); }

std::unique_ptr<MemMapAddress> reg(int block, int offset, Address::Access access) {
  return std::make_unique<MemMapAddress>(MB_FPGA_BASE + block + offset, access, 0);
}

}  // namespace

// ------------------------------------------------------------------ I2cCtrl

I2cCtrl::I2cCtrl(int blockOffset)
    : blockOffset_(blockOffset),
      lock_(semBCreate(SEM_Q_FIFO, SEM_FULL)),
      rxAddr_(reg(blockOffset, 0x0, Address::RO)),
      txAddr_(reg(blockOffset, 0x0, Address::WO)),
      statusAddr_(reg(blockOffset, 0x4, Address::RO)),
      mbCmdAddr_(reg(blockOffset, 0x6, Address::WO)),
      sensorCmdAddr_(reg(blockOffset, 0x8, Address::WO)),
      latchCmdAddr_(reg(blockOffset, 0xA, Address::WO)),
      controlAddr_(reg(blockOffset, 0xC, Address::WO)) {
  // The handles work on raw pointers to the address objects, so those must exist first and live as
  // long. Receive and transmit share offset 0 and differ in direction.
  rx_ = std::make_unique<PassThruAddressHandle<UINT32>>(rxAddr_.get());
  tx_ = std::make_unique<PassThruAddressHandle<UINT8>>(txAddr_.get());
  status_ = std::make_unique<PassThruAddressHandle<UINT16>>(statusAddr_.get());
  mbCmd_ = std::make_unique<PassThruAddressHandle<UINT16>>(mbCmdAddr_.get());
  sensorCmd_ = std::make_unique<PassThruAddressHandle<UINT16>>(sensorCmdAddr_.get());
  latchCmd_ = std::make_unique<PassThruAddressHandle<UINT16>>(latchCmdAddr_.get());
  resetBit_ = std::make_unique<MaskedAddressHandle<UINT16>>(controlAddr_.get(), 15, 1);
  stopBit_ = std::make_unique<MaskedAddressHandle<UINT16>>(controlAddr_.get(), 14, 1);
  // Brings the controller to a known state before its first command.
  pulseReset(300, 300);
}

I2cCtrl::~I2cCtrl() {
  if (lock_) semDelete(lock_);
}

void I2cCtrl::pulseReset(UINT32 setUs, UINT32 clearUs) {
  resetBit_->Write(static_cast<UINT16>(1));
  micro_delay(setUs);
  resetBit_->Write(static_cast<UINT16>(0));
  micro_delay(clearUs);
}

UINT16 I2cCtrl::status() {
  UINT16 v = 0;
  status_->Read(v);
  return v;
}

// With `force` it pulses first; otherwise a ready, error-free controller is left alone. It takes
// no lock, so once the controller is shared the caller must hold it.
void I2cCtrl::reset(bool force) {
  if (force) pulseReset(50, 100);
  UINT16 s = status();
  if (!(s & kStatusError) && (s & kStatusReady)) return;
  pulseReset(300, 300);
  s = status();
  // After the second pulse only the ready bit counts. A last pulse follows if it is missing, and
  // its outcome is not reported; the status printed was read before it.
  if (s & kStatusReady) return;
  pulseReset(300, 300);
  corvid1_printf(3, "2nd try reset end i2c Status 0X%X\n", s);
}

void I2cCtrl::stopReading() {
  stopBit_->Write(static_cast<UINT16>(1));
  micro_delay(scaled(300));
  stopBit_->Write(static_cast<UINT16>(0));
  micro_delay(scaled(100));
}

bool I2cCtrl::isWriteComplete() { return (status() & kStatusReady) != 0; }
bool I2cCtrl::i2cError() { return (status() & kStatusError) != 0; }
bool I2cCtrl::readDataAvailable() { return (status() & kStatusRxAvailable) != 0; }

// A binary semaphore is not recursive: a task that locks twice waits for itself forever.
void I2cCtrl::lock() { semTake(lock_, WAIT_FOREVER); }
void I2cCtrl::unlock() { semGive(lock_); }

UINT32 I2cCtrl::readData() {
  UINT32 v = 0;
  rx_->Read(v);
  return v;
}

void I2cCtrl::writeData(UINT8 value) { tx_->Write(value); }

void I2cCtrl::writeCommand(int location, UINT16 command) {
  (location == EEPROM_LOCATION_SENSOR ? sensorCmd_ : mbCmd_)->Write(command);
}

void I2cCtrl::writeLatch(UINT8 value) { latchCmd_->Write(static_cast<UINT16>(value)); }

// Returns the steps left, counting the successful one: a hit on the first look at 1000 gives 1000,
// on the last look 1, so 0 means timeout alone. The error bit is not examined, so callers check it
// themselves.
int I2cCtrl::poll(UINT16 bit, int budget) {
  while (budget > 0) {
    micro_delay(100);
    --budget;
    if (status() & bit) return budget + 1;
  }
  return 0;
}

// ------------------------------------------------------------------ EEPROMDrv

EEPROMDrv::EEPROMDrv(I2cCtrl* ctrl, i2c_devices_t kind, EEPROM_Location_t location)
    : ctrl_(ctrl), kind_(kind), location_(location),
      chipSize_(kind == I2C_DEVICE_SENSOR_EEPROM ? 8192u : 4096u) {}

EEPROMDrv::~EEPROMDrv() = default;

void EEPROMDrv::SetDisplayListLock(SEM_ID sem) { displayListLock.store(sem); }

bool EEPROMDrv::Write(unsigned char value, unsigned short address) {
  if (address >= chipSize_) return false;
  ctrl_->lock();
  ctrl_->reset(true);
  ctrl_->writeData(value);
  // Bit 15 stays clear for a write; the low 13 bits carry the address, enough for 8192 bytes.
  ctrl_->writeCommand(location_, static_cast<UINT16>(address & 0x1FFF));
  micro_delay(scaled(700));
  const int left = ctrl_->poll(kStatusReady, kWriteBudget);
  if (left == 0 || ctrl_->i2cError()) {
    corvid1_printf(1, "Failed writing to Sensor address:%x, value:%i, count = %i\n", address, value, left);
    ctrl_->reset(true);
    ctrl_->unlock();
    return false;
  }
  micro_delay(4800);  // the EEPROM's internal write time
  ctrl_->reset(true);
  ctrl_->unlock();
  return true;
}

bool EEPROMDrv::Read(unsigned char* buffer, unsigned short address, unsigned short count) {
  // The sum is formed in a wider type, so it cannot wrap at 16 bits: address 8000 with count 200
  // gives 8200 and is refused on an 8192-byte chip.
  if (address >= chipSize_ || static_cast<unsigned>(address) + count > chipSize_) {
    corvid1_printf(3, "EEPROMDrv::Read FAILED, address %i, noofbytes %i, chipsize %i\n", address, count,
                   chipSize_);
    return false;
  }
  // Loaded once, so the semaphore given back is the one taken even if it is replaced meanwhile. It
  // is taken after the controller's lock and released before it.
  SEM_ID dl = displayListLock.load();
  ctrl_->lock();
  if (dl) semTake(dl, WAIT_FOREVER);
  ctrl_->reset(true);
  ctrl_->writeCommand(location_, static_cast<UINT16>(0x8000 | (address & 0x1FFF)));
  micro_delay(scaled(700));

  unsigned done = 0;
  while (done < count) {
    const unsigned remaining = count - done;
    micro_delay(scaled(700));
    const int left = ctrl_->poll(kStatusRxAvailable, kReadBudget);
    if (left == 0 || ctrl_->i2cError()) {
      corvid1_printf(1, "Read  failed: reading byte %i out of %i at %i, count - %d\n", done, remaining, address,
                     left);
      // Bytes from earlier words are already in the buffer, so its contents are partial after a
      // failure.
      ctrl_->reset(true);
      if (dl) semGive(dl);
      ctrl_->unlock();
      return false;
    }
    const UINT32 word = ctrl_->readData();
    // The stop is signalled with the last word. For a count of 6 the first pass takes 4 bytes, and
    // the second stops and takes 2.
    if (remaining <= 4) ctrl_->stopReading();
    const unsigned n = remaining < 4 ? remaining : 4;
    // The first byte sits in the top bits: 0x11223344 is stored as 11, 22, 33, 44.
    for (unsigned i = 0; i < n; ++i) buffer[done + i] = static_cast<unsigned char>(word >> (24 - 8 * i));
    done += n;
  }
  ctrl_->reset(true);
  if (dl) semGive(dl);
  ctrl_->unlock();
  return true;
}

// ------------------------------------------------------------------ LatchDrv

LatchDrv::LatchDrv(I2cCtrl* ctrl) : ctrl_(ctrl) {}
LatchDrv::~LatchDrv() = default;

bool LatchDrv::Write(unsigned char value) {
  ctrl_->lock();
  // Pulses only when the controller is in error or not ready.
  ctrl_->reset(false);
  ctrl_->writeLatch(value);
  micro_delay(scaled(350));
  const int left = ctrl_->poll(kStatusReady, kWriteBudget);
  if (left == 0 || ctrl_->i2cError()) {
    corvid1_printf(1, "Sensor Latch i2c Write() failed, count = %i\n", left);
    ctrl_->reset(true);
    ctrl_->unlock();
    return false;
  }
  ctrl_->unlock();
  // Remembered only after success, because `Read` returns this value and does not ask the
  // hardware.
  last_ = value;
  return true;
}

bool LatchDrv::Read(unsigned char* value) {
  *value = last_;
  return true;
}
