// Address handles: a fixed-width view of one register (PassThruAddressHandle<T>) or of one bit
// field of it (MaskedAddressHandle<T>), for T = UINT8, UINT16, UINT32 or UINT64. A caller's
// value of another width is cut to its low bits or zero-extended, both ways.
//
// Handles never own their address; several handles of one register share its address object
// and its shadow. A handle's destructor does not touch the address.
#pragma once
#include "src/hardware/Address.h"

#include <type_traits>

class AddressHandle {
 public:
  virtual ~AddressHandle() = default;
  virtual void Read(UINT8& value) = 0;
  virtual void Read(UINT16& value) = 0;
  virtual void Read(UINT32& value) = 0;
  virtual void Read(UINT64& value) = 0;
  virtual void Write(UINT8 value) = 0;
  virtual void Write(UINT16 value) = 0;
  virtual void Write(UINT32 value) = 0;
  virtual void Write(UINT64 value) = 0;
  virtual void Write(const UINT8* values, UINT16 count) = 0;
  virtual void Write(const UINT16* values, UINT16 count) = 0;
  virtual void Write(const UINT32* values, UINT16 count) = 0;
  virtual void Write(const UINT64* values, UINT16 count) = 0;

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

 protected:
  AddressHandle() = default;
  AddressHandle(const AddressHandle&) = delete;
  AddressHandle& operator=(const AddressHandle&) = delete;
};

template <typename T>
concept RegisterWord = std::is_same_v<T, UINT8> || std::is_same_v<T, UINT16> ||
                       std::is_same_v<T, UINT32> || std::is_same_v<T, UINT64>;

// The whole register at width T.
template <RegisterWord T>
class PassThruAddressHandle : public AddressHandle {
 public:
  explicit PassThruAddressHandle(Address* address) : address_(address) {}
  using AddressHandle::Read;
  using AddressHandle::Write;

  void Read(UINT8& value) override { value = static_cast<UINT8>(get()); }
  void Read(UINT16& value) override { value = static_cast<UINT16>(get()); }
  void Read(UINT32& value) override { value = static_cast<UINT32>(get()); }
  void Read(UINT64& value) override { value = static_cast<UINT64>(get()); }
  void Write(UINT8 value) override { address_->Write(static_cast<T>(value)); }
  void Write(UINT16 value) override { address_->Write(static_cast<T>(value)); }
  void Write(UINT32 value) override { address_->Write(static_cast<T>(value)); }
  void Write(UINT64 value) override { address_->Write(static_cast<T>(value)); }
  void Write(const UINT8* values, UINT16 count) override { block(values, count); }
  void Write(const UINT16* values, UINT16 count) override { block(values, count); }
  void Write(const UINT32* values, UINT16 count) override { block(values, count); }
  void Write(const UINT64* values, UINT16 count) override { block(values, count); }

  Address* GetAddress() const { return address_; }

 private:
  T get() {
    T v;
    address_->Read(v);
    return v;
  }
  template <typename V>
  void block(const V* values, UINT16 count) {
    if constexpr (std::is_same_v<V, T>) {
      address_->Write(values, count);
    } else {
      for (UINT16 i = 0; i < count; ++i) address_->Write(static_cast<T>(values[i]));
    }
  }

  Address* const address_;
};

// One bit field: `width` bits from bit `shift`. Reads give the field shifted down; writes are a
// read-modify-write of the whole register (the hardware, or for WO the shadow, supplies the other
// fields) followed by one write at width T. A width of 0 reads 0 and rewrites the register as it
// is; a width of T's size or more covers the register. Bits shifted beyond T are dropped.
template <RegisterWord T>
class MaskedAddressHandle : public AddressHandle {
 public:
  MaskedAddressHandle(Address* address, UINT16 shift, UINT16 width)
      : address_(address), shift_(shift), fieldMask_(makeFieldMask(width)),
        keepMask_(static_cast<T>(~shl(static_cast<Arith>(fieldMask_), shift))) {}
  using AddressHandle::Read;
  using AddressHandle::Write;

  void Read(UINT8& value) override { value = static_cast<UINT8>(field()); }
  void Read(UINT16& value) override { value = static_cast<UINT16>(field()); }
  void Read(UINT32& value) override { value = static_cast<UINT32>(field()); }
  void Read(UINT64& value) override { value = static_cast<UINT64>(field()); }
  void Write(UINT8 value) override { put(static_cast<T>(value)); }
  void Write(UINT16 value) override { put(static_cast<T>(value)); }
  void Write(UINT32 value) override { put(static_cast<T>(value)); }
  void Write(UINT64 value) override { put(static_cast<T>(value)); }
  void Write(const UINT8* values, UINT16 count) override { block(values, count); }
  void Write(const UINT16* values, UINT16 count) override { block(values, count); }
  void Write(const UINT32* values, UINT16 count) override { block(values, count); }
  void Write(const UINT64* values, UINT16 count) override { block(values, count); }

  Address* GetAddress() const { return address_; }
  UINT16 GetShift() const { return shift_; }
  T GetFieldMask() const { return fieldMask_; }
  T GetKeepMask() const { return keepMask_; }

 private:
  // Field arithmetic is done in 32 bits for registers up to 32 bits and in 64 bits otherwise.
  using Arith = std::conditional_t<sizeof(T) <= 4, UINT32, UINT64>;
  static constexpr unsigned kArithBits = 8 * sizeof(Arith);

  static T makeFieldMask(UINT16 width) {
    T mask = 0;
    for (UINT16 i = 0; i < width; ++i) mask = static_cast<T>(mask * 2 + 1);
    return mask;
  }
  static Arith shl(Arith v, UINT16 n) { return n < kArithBits ? static_cast<Arith>(v << n) : 0; }
  static Arith shr(Arith v, UINT16 n) { return n < kArithBits ? static_cast<Arith>(v >> n) : 0; }

  T reg() {
    T v;
    address_->Read(v);
    return v;
  }
  T field() { return static_cast<T>(shr(static_cast<Arith>(reg()), shift_) & fieldMask_); }
  T merge(T r, T x) const {
    return static_cast<T>((r & keepMask_) | shl(static_cast<Arith>(x & fieldMask_), shift_));
  }
  void put(T x) {
    address_->Modify([&] { address_->Write(merge(reg(), x)); });
  }
  template <typename V>
  void block(const V* values, UINT16 count) {
    if (count == 0) return;
    address_->Modify([&] {
      T r = reg();
      for (UINT16 i = 0; i < count; ++i) {
        r = merge(r, static_cast<T>(values[i]));
        address_->Write(r);
      }
    });
  }

  Address* const address_;
  const UINT16 shift_;
  const T fieldMask_;
  const T keepMask_;
};
