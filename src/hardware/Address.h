// Register access: an address object stands for one hardware register; address handles give a
// fixed-width view of it, either the whole register or one bit field.
//
// Widths: 8, 16, 32 and 64 bits are UINT8, UINT16, UINT32 and UINT64. On the host `unsigned long`
// is 64 bits wide, so a 32-bit register value is always a UINT32; `unsigned long long` is taken
// as a 64-bit value as well.
//
// The address keeps a shadow of the last value written at any width. A read of a write-only (WO)
// register returns the shadow, so a field handle can change one field of a write-only register
// and keep the others at their last written values. Writes to a read-only (RO) register are
// dropped. Nothing here fails or reports.
//
// Tasks may write fields of one register side by side: a write, and a field handle's
// read-modify-write (inside Modify), hold the address's own lock, so no task's field change is
// lost to another's. The lock nests and is held only for the access itself. All handles of one
// register share its one address object and so one shadow; a WO shadow is exact only while every
// write goes through it.
#pragma once
#include "platform/vxtypes.h"

#include <atomic>
#include <mutex>
#include <type_traits>

// `unsigned long long` when it is a type distinct from UINT64 (it is on LP64 hosts).
template <typename X>
concept AddressAltWide = std::is_same_v<X, unsigned long long> && !std::is_same_v<X, UINT64>;

class Address {
 public:
  enum Access : int { RW = 0, RO = 1, WO = 2 };  // any other value behaves as RW

  Address(Access access, UINT64 start) : shadow_(start), access_(access) {}
  virtual ~Address() = default;
  Address(const Address&) = delete;
  Address& operator=(const Address&) = delete;

  // WO: the low bits of the shadow; otherwise one hardware read. Never changes the shadow.
  void Read(UINT8& value) { readAny(value); }
  void Read(UINT16& value) { readAny(value); }
  void Read(UINT32& value) { readAny(value); }
  void Read(UINT64& value) { readAny(value); }

  // RO: nothing happens; otherwise the hardware write, then the shadow takes the value.
  void Write(UINT8 value) { writeAny(value); }
  void Write(UINT16 value) { writeAny(value); }
  void Write(UINT32 value) { writeAny(value); }
  void Write(UINT64 value) { writeAny(value); }

  // Block store to the one register (a port or FIFO); the shadow takes the last element.
  // A count of 0 writes nothing and keeps the shadow.
  void Write(const UINT8* values, UINT16 count) { writeBlock(values, count); }
  void Write(const UINT16* values, UINT16 count) { writeBlock(values, count); }
  void Write(const UINT32* values, UINT16 count) { writeBlock(values, count); }
  void Write(const UINT64* values, UINT16 count) { writeBlock(values, count); }

  template <AddressAltWide X>
  void Read(X& value) {
    UINT64 v;
    Read(v);
    value = v;
  }
  template <AddressAltWide X>
  void Write(X value) {
    Write(static_cast<UINT64>(value));
  }

  // Runs f with the address's lock held: a read-modify-write no other write can come between.
  template <typename F>
  void Modify(F&& f) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    f();
  }

  Access GetAccess() const { return access_; }
  UINT64 GetShadow() const { return shadow_.load(std::memory_order_relaxed); }

 protected:
  // The hardware accesses.
  virtual void VRead(UINT8& value) = 0;
  virtual void VRead(UINT16& value) = 0;
  virtual void VRead(UINT32& value) = 0;
  virtual void VRead(UINT64& value) = 0;
  virtual void VWrite(UINT8 value) = 0;
  virtual void VWrite(UINT16 value) = 0;
  virtual void VWrite(UINT32 value) = 0;
  virtual void VWrite(UINT64 value) = 0;
  virtual void VWrite(const UINT8* values, UINT16 count) = 0;
  virtual void VWrite(const UINT16* values, UINT16 count) = 0;
  virtual void VWrite(const UINT32* values, UINT16 count) = 0;
  virtual void VWrite(const UINT64* values, UINT16 count) = 0;

  // Replace the low 8, 16, 32 or 64 bits of the shadow and keep the higher bits.
  virtual void Update(UINT8 value) { updateAny(value); }
  virtual void Update(UINT16 value) { updateAny(value); }
  virtual void Update(UINT32 value) { updateAny(value); }
  virtual void Update(UINT64 value) { updateAny(value); }

 private:
  template <typename T>
  void readAny(T& value) {
    if (access_ == WO)
      value = static_cast<T>(shadow_.load(std::memory_order_relaxed));
    else
      VRead(value);
  }
  template <typename T>
  void writeAny(T value) {
    if (access_ == RO) return;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    VWrite(value);
    Update(value);
  }
  template <typename T>
  void writeBlock(const T* values, UINT16 count) {
    if (access_ == RO || count == 0) return;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    VWrite(values, count);
    Update(values[count - 1]);
  }
  template <typename T>
  void updateAny(T value) {
    if constexpr (sizeof(T) == sizeof(UINT64)) {
      shadow_.store(value, std::memory_order_relaxed);
    } else {
      constexpr UINT64 low = (UINT64{1} << (8 * sizeof(T))) - 1;
      shadow_.store((shadow_.load(std::memory_order_relaxed) & ~low) | value,
                    std::memory_order_relaxed);
    }
  }

  std::atomic<UINT64> shadow_;
  Access access_;
  std::recursive_mutex lock_;
};

// A register at a processor bus address. 8, 16 and 32 bits are one bus access of that width;
// 64 bits are two 32-bit accesses, the upper half at the address and the lower half at
// address + 4, upper half first for reads and writes. A block write stores every element to the
// same address.
class MemMapAddress : public Address {
 public:
  MemMapAddress(UINT32 address, Address::Access access, UINT64 start)
      : Address(access, start), address_(address) {}
  UINT32 GetBusAddress() const { return address_; }

 protected:
  void VRead(UINT8& value) override;
  void VRead(UINT16& value) override;
  void VRead(UINT32& value) override;
  void VRead(UINT64& value) override;
  void VWrite(UINT8 value) override;
  void VWrite(UINT16 value) override;
  void VWrite(UINT32 value) override;
  void VWrite(UINT64 value) override;
  void VWrite(const UINT8* values, UINT16 count) override;
  void VWrite(const UINT16* values, UINT16 count) override;
  void VWrite(const UINT32* values, UINT16 count) override;
  void VWrite(const UINT64* values, UINT16 count) override;

 private:
  const UINT32 address_;
};
