// The LAN subject: fourteen single-bit LAN events and, per bit, the observers attached to it in
// attach order. Notify runs every observer of the event's bit in the notifying task, under the
// subject lock. Observers are neither owned nor deleted.
#pragma once
#include <list>
#include <map>
#include "platform/semaphores.h"

class LanSubject;

class LanObserver {
 public:
  // Called with the subject; the event is subject->GetEvent(). Must not notify or restart the
  // network from here.
  virtual void Update(LanSubject* subject) = 0;
};

class LanSubject {
 public:
  static constexpr unsigned int EVENT_NETWORK_INITIALISED = 0x0001;
  static constexpr unsigned int EVENT_NETWORK_RESTARTING = 0x0002;
  static constexpr unsigned int EVENT_NETWORK_RESTARTED = 0x0004;
  static constexpr unsigned int EVENT_NETWORK_DISCONNECTED = 0x0008;
  static constexpr unsigned int EVENT_NETWORK_RECONNECTED = 0x0010;
  static constexpr unsigned int EVENT_NETWORK_INITIALISATION_FAILED = 0x0020;
  static constexpr unsigned int EVENT_DHCP_LEASE_RENEW_FAILED = 0x0040;
  static constexpr unsigned int EVENT_AUTO_IP_ADDRESS_CONFLICT = 0x0080;
  static constexpr unsigned int EVENT_LAN_IDENTIFY_START = 0x0100;
  static constexpr unsigned int EVENT_LAN_IDENTIFY_END = 0x0200;
  static constexpr unsigned int EVENT_LAN_FAULT = 0x0400;
  static constexpr unsigned int EVENT_LAN_NO_FAULT = 0x0800;
  static constexpr unsigned int EVENT_LAN_FAULT_DHCP = 0x1000;
  static constexpr unsigned int EVENT_LAN_FAULT_IP = 0x2000;
  static constexpr unsigned int EVENT_MASK = 0x3FFF;

  LanSubject();
  virtual ~LanSubject();
  LanSubject(const LanSubject&) = delete;
  LanSubject& operator=(const LanSubject&) = delete;

  // Attaches the observer to every bit of mask & EVENT_MASK, lowest first; false for an empty
  // mask or a null observer.
  bool Attach(unsigned int mask, LanObserver* observer);
  // Takes and gives the lock; returns false (nothing detaches).
  bool Detach(LanObserver* observer);
  // Stores the event and runs the observers of its bit in attach order, under the subject lock.
  // Only single bits of EVENT_MASK reach observers.
  virtual void Notify(unsigned int event);
  unsigned int GetEvent() const { return event; }
  void SetEvent(unsigned int e) { event = e; }
  void Lock();
  void Unlock();

 private:
  unsigned int event = EVENT_MASK;
  std::map<unsigned int, std::list<LanObserver*>*> observers;
  SEM_ID lock;
};
