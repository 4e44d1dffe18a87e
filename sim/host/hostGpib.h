// The host board's GPIB talker/listener (a TMS9914A-type chip) behind the peripheral FPGA at
// 0x60000010, with the board-glue bytes the driver writes (0x60000001, 0x60000003, chip + 8,
// chip + 9), which are only recorded.
//
// Bus face, byte registers from the chip base:
//   0 read: interrupt status 0 (INT1 0x40, BI 0x20, BO 0x10, END 0x08, SPAS 0x04, RLC 0x02,
//     MAC 0x01), write: mask 0;  1 read: interrupt status 1 (GET 0x80, ERR 0x40, DCAS 0x08,
//     IFC 0x01), write: mask 1;  2 read: address status (REM 0x80, LLO 0x40, ATN 0x20, LPAS 0x10,
//     TPAS 0x08, LADS 0x04, TADS 0x02);  3 write: auxiliary command;  4 write: address;
//   5 write: serial poll response;  7 read: data in, write: data out.
// Status bits latch whether masked or not and clear when their register is read (INT1 shows
// that an enabled status-1 bit is latched). The interrupt line follows (status AND mask) unless
// "disable all interrupts" (aux 0x93) is set.
//
// Handshakes: a byte in is accepted (the controller's write completes) only when data in is read;
// a GET or a device clear holds the bus until aux 0x01 releases the data-accepted holdoff. Aux
// 0x08 sends the next data-out byte with EOI; 0x05 withdraws a byte not yet taken; 0x98 asserts
// SRQ until the controller polls (then SPAS latches) or 0x18 withdraws it; 0x07 returns to local
// unless local lockout holds.
//
// Backend face: the bus lines as a controller drives them (used by sim::GpibController), the
// glue and auxiliary-command record, and the faults.
#pragma once
#include "sim/core/device.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

class HostFpga;

class HostGpib : public Device {
 public:
  static constexpr UINT32 BANK_BASE = 0x60000000;
  static constexpr UINT32 CHIP_OFFSET = 0x10;
  static constexpr int VECTOR = 31;

  // Status and address-status bits.
  static constexpr UINT8 ST0_INT1 = 0x40, ST0_BI = 0x20, ST0_BO = 0x10, ST0_END = 0x08,
                         ST0_SPAS = 0x04, ST0_RLC = 0x02, ST0_MAC = 0x01;
  static constexpr UINT8 ST1_GET = 0x80, ST1_ERR = 0x40, ST1_DCAS = 0x08, ST1_IFC = 0x01;
  static constexpr UINT8 AD_REM = 0x80, AD_LLO = 0x40, AD_ATN = 0x20, AD_LADS = 0x04,
                         AD_TADS = 0x02;

  HostGpib();
  ~HostGpib() override;
  // Attaches the chip and the glue bytes behind the FPGA's bank and drives vector 31.
  void attach(HostFpga& fpga);
  void detach();

  // --- backend face: the bus as the controller drives it (each call is one bus event) ---
  void setRen(bool asserted);
  void interfaceClear();
  // Addressing by primary address; a device not at `address` is unaddressed (as by UNL/UNT).
  void listenAddress(int address);
  void talkAddress(int address);
  void unaddress();
  // Source handshake of one byte: false while the previous byte is still unaccepted or the bus is
  // held (GET, device clear), or the device is not listening.
  bool offerByte(UINT8 byte, bool eoi);
  // True once the last offered byte has been read from data in.
  bool byteAccepted() const;
  // Acceptor handshake: takes the data-out byte when the device is a talker with one ready.
  bool takeByte(UINT8& byte, bool& eoi);
  // Serial poll of the device at `address`: its response byte with RQS (0x40) while it requests
  // service; -1 when no device answers there.
  int serialPoll(int address);
  bool srq() const;
  void deviceClear();                  // DCL
  bool selectedDeviceClear(int address);  // SDC to a listener; false when not addressed
  bool trigger(int address);           // GET to a listener
  bool goToLocal(int address);         // GTL to a listener
  void localLockout();                 // LLO
  // True while a GET or device clear holds the bus.
  bool held() const;
  // A count of the chip's state changes (every bus access that changes it and every bus event
  // above), and a wait, up to `until`, for the count to move past `seen`: a controller waits on
  // the driver without polling.
  uint64_t changes() const;
  void waitChange(uint64_t seen, std::chrono::steady_clock::time_point until) const;

  // --- backend face: what the driver did, and faults ---
  struct Glue {
    int board1 = -1, board3 = -1, chip8 = -1, chip9 = -1;  // last value written, -1 none
  };
  Glue glue() const;
  std::vector<UINT8> auxCommands() const;  // every auxiliary command written, in order
  void clearAuxRecord();
  UINT8 address() const;
  UINT8 serialPollRegister() const;
  UINT8 mask0() const;
  UINT8 mask1() const;
  bool interruptsDisabled() const;
  UINT8 addressStatus() const;
  bool remote() const;
  // Fault: the chip never asserts its interrupt line.
  void setNoInterrupt(bool on);
  // Latches ERR in status 1.
  void raiseError();

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;

 private:
  void aux(UINT8 command);
  void setRemote(bool rem, bool llo);
  void addressing(bool listen, bool talk);
  void update();
  bool talker() const { return (ads_ & AD_TADS) != 0; }
  bool listener() const { return (ads_ & AD_LADS) != 0; }
  int myAddress() const { return address_ & 0x1F; }

  HostFpga* fpga_ = nullptr;
  UINT8 st0_ = 0, st1_ = 0, mask0_ = 0, mask1_ = 0, ads_ = 0, address_ = 0, spr_ = 0;
  bool dai_ = false, reset_ = false, ren_ = false;
  bool diFull_ = false;
  UINT8 di_ = 0;
  bool doFull_ = false, doEoi_ = false, forceEoi_ = false;
  UINT8 do_ = 0;
  bool rsv_ = false, holdoff_ = false, noInterrupt_ = false;
  Glue glue_;
  std::vector<UINT8> auxRecord_;
  mutable std::mutex changeMutex_;
  mutable std::condition_variable changed_;
  uint64_t changes_ = 0;
};

}  // namespace sim
