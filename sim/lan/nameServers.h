// Name-service stations of the simulated LAN: a DNS server with its records, and NetBIOS
// stations that answer, challenge and query the meter on UDP port 137.
#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <string>
#include <thread>

#include "sim/lan/lanSegment.h"

namespace sim {

// A DNS server on UDP port 53: answers A and PTR questions from its records (names without
// letter case), "no such name" for others; silent, or late by a set time, on request.
class DnsServerModel : public UdpPeer {
 public:
  DnsServerModel(LanSegment& segment, Mac mac, UINT32 address);
  ~DnsServerModel() override;

  // Backend face.
  void addA(const std::string& name, UINT32 address);
  void addPtr(UINT32 address, const std::string& name);
  void setSilent(bool silent);
  // Every answer leaves this long after its question arrived.
  void setDelay(std::chrono::milliseconds delay);
  int questionsSeen() const;

 protected:
  void onDatagram(const Datagram& d) override;

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    Datagram to;
    std::vector<UINT8> reply;
  };
  std::vector<UINT8> answer(const std::vector<UINT8>& query) const;
  void run();
  mutable std::mutex lock_;
  std::condition_variable cv_;
  std::multimap<std::string, UINT32> a_;
  std::map<UINT32, std::string> ptr_;
  bool silent_ = false;
  std::chrono::milliseconds delay_{0};
  int questions_ = 0;
  std::vector<Pending> pending_;
  bool stop_ = false;
  std::thread thread_;
};

// A NetBIOS node (B-node) on UDP port 137. It records every datagram it sees (broadcast or for
// its MAC), may answer registrations of any name with a negative response, and sends the
// requests a test asks for.
class NetbiosStation : public UdpPeer {
 public:
  static constexpr UINT16 PORT = 137;
  NetbiosStation(LanSegment& segment, Mac mac, UINT32 address);
  ~NetbiosStation() override;

  // Backend face. Registration requests (RD set) from others get a negative response (RCODE 6)
  // with their transaction id while `on`; `onlyTrnId` >= 0 limits that to one id.
  void refuseRegistrations(bool on, int onlyTrnId = -1);
  // A name conflict demand (response, opcode 5, RCODE 7) for `name` to the meter.
  void sendConflictDemand(const std::string& name, UINT32 meterIp, const Mac& meterMac, UINT16 trnId = 0x4711);
  // A broadcast name query (opcode 0, RD, B).
  void sendQuery(const std::string& name, UINT16 trnId);
  // A broadcast registration request (opcode 5, RD, B) of `name` for this station's address.
  void sendRegistration(const std::string& name, UINT16 trnId);
  // Datagrams on port 137 seen since the start (both directions' records kept by the peer).
  std::vector<Datagram> seen() const { return received(); }

  // The 34-byte first-level encoding of a name (upper-cased, padded with spaces to 16).
  static std::vector<UINT8> encodeName(const std::string& name);

 protected:
  void onDatagram(const Datagram& d) override;

 private:
  std::vector<UINT8> request(UINT16 trnId, UINT16 flags, const std::string& name) const;
  mutable std::mutex lock_;
  bool refuse_ = false;
  int refuseId_ = -1;
};

}  // namespace sim
