// The GPIB system controller on the far side of the host board's GPIB chip: it drives the chip's
// backend face as a controller-in-charge drives the bus. Every operation that waits for the
// device (a byte handshake, a held bus, a reply) gives up after the time-out, so no test hangs.
#pragma once
#include <string>

#include "sim/host/hostGpib.h"

namespace sim {

class GpibController {
 public:
  // `device` is the primary address the controller talks to.
  GpibController(HostGpib& chip, int device);

  void setTimeoutMs(int ms) { timeoutMs_ = ms; }
  void setDevice(int device) { device_ = device; }

  void ren(bool asserted);
  void ifc();
  // Addresses the device to listen and sends the bytes, EOI with the last when asked. Returns the
  // number of bytes the device accepted before the time-out.
  size_t write(const std::string& data, bool eoi = true);
  // Addresses the device to talk and reads until a byte with EOI, `count` bytes, or the time-out
  // (then `complete` is false). `eoiSeen` tells whether the last byte came with EOI.
  struct ReadResult {
    std::string data;
    bool eoiSeen = false;
    bool complete = false;
  };
  ReadResult read(size_t count = 1u << 20);
  // Serial poll: the status byte, or -1 when the device does not answer.
  int serialPoll();
  bool srq() const { return chip_.srq(); }
  // Waits (up to the time-out) for SRQ to reach `asserted`.
  bool waitSrq(bool asserted);
  // DCL, SDC, GET and GTL complete when the device releases the bus; false on the time-out.
  bool dcl();
  bool sdc();
  bool get();
  bool gtl();
  void llo();
  void unaddress() { chip_.unaddress(); }

 private:
  template <typename Pred>
  bool waitFor(Pred done) const;

  HostGpib& chip_;
  int device_;
  int timeoutMs_ = 2000;
};

}  // namespace sim
