// The remote-interface collection: the GPIB address, the LAN addressing flags, the manual
// addresses (one object per octet), the DNS settings and the host and domain names, bound to the
// instrument state; and the display texts the remote-interface screens show (USB and MAC
// address, the running IP settings and names, the network and LAN status lines).
//
// A changed setting goes to the LAN manager or the instrument manager, which store it at once;
// the running network keeps its configuration until it is restarted. LAN events refresh the
// texts.
//
// Tasks: update(ISubject*) runs in the task that changed a bound parameter (the front-panel task,
// a connection task); Update(LanSubject*) in the LAN manager's task that notifies the event. A
// display text is replaced whole under its lock; getString hands out a copy. No other lock.
#pragma once
#include <cstdint>
#include <mutex>

#include "board/LanSubject.h"
#include "gui/objects/noxcollection.h"
#include "gui/objects/noxscalar.h"

class SystemRemoteInterfacesParameters : public LanObserver, public CNoxParamCollection {
 public:
  // A display text of fixed buffer size; a longer text is cut to size - 1 characters.
  class ARawString : public CBaseObj {
   public:
    ARawString(unsigned size, const char* name, const char* label);
    ~ARawString() override;
    ARawString(const ARawString&) = delete;
    ARawString& operator=(const ARawString&) = delete;

    // Copies the text (cut to the buffer), sets state 0 and notifies.
    virtual void SetString(const char* text);

    const char* getName() override { return name_; }
    const char* getLabel() override { return label_; }
    void setState(tState state) override { state_ = state; }
    tState getState() override { return state_; }
    void setEnabled(bool) override {}
    bool getEnabled() override { return true; }
    void reset() override { state_ = tState(3); }
    // A copy of the text in a buffer of the calling thread, valid until its next getString.
    const char* getString() override;
    void activate() override {}
    void deactivate() override {}

    unsigned size() const { return size_; }

   protected:
    // Replaces the text under the lock, without notifying.
    void store(const char* text);

   private:
    char* buffer_;
    char* name_;
    char* label_;
    unsigned size_;
    tState state_ = tState(0);
    std::mutex lock_;
  };

  // A dotted address text of 15 characters; reset fills it with blanks.
  class IpString : public ARawString {
   public:
    IpString(const char* name, const char* label);
    void reset() override;
  };

  SystemRemoteInterfacesParameters();
  // Destroys the members; stays attached to the LAN manager (built once, never destroyed).
  ~SystemRemoteInterfacesParameters() override;

  void open() override;
  void update(ISubject* subject) override;
  void Update(LanSubject* subject) override;

  void Preset() { PresetIpValues(); }
  void PresetIpValues();
  // The default host name "Q-Q7732A-" and the last five characters of the product serial number,
  // stored through the LAN manager. Returns its result (0 stored, -1 refused or no LAN manager).
  int PresetHostname();
  void SetUsbString();
  void CheckDefaultHostname();
  void HandleNetworkStateChange();
  void UpdateOptions();
  void UpdateStatus(unsigned event);
  void ClearNetworkFields();
  void RestartNetwork();
  bool DnsManualSetupIsSet() { return dnsManualSetup.get(); }
  void SetNetBiosAndDynamicDNS();

  bool IpAddressHasChanged(ISubject* subject);
  bool SubnetMaskHasChanged(ISubject* subject);
  bool DefaultGatewayHasChanged(ISubject* subject);

  void FormatIpAddressStr();
  void FormatSubnetMaskStr();
  void FormatDefaultGatewayStr();
  void FormatHostNameStr();
  void FormatDomainNameStr();
  void UpdateIpAddress();
  void UpdateSubnetMask();
  void UpdateDefaultGateway();
  void UpdateHostname();
  void UpdateDomainName();

  // "vendor::product::serial", the ids as unsigned 16-bit values.
  static void FormatUsbAddress(ARawString* text, uint16_t vendorId, uint16_t productId, const char* serial);
  // Octet 1 is the leftmost part of the dotted text.
  static unsigned AssembleAddress(CNoxInt32Obj* octets);

  CNoxInt32Obj gpibAddress;
  ARawString usbAddressStr{24, "USB address", ""};
  CNoxBooleanObj dhcp;
  CNoxBooleanObj autoIp;
  CNoxBooleanObj manual;
  ARawString hostNameStr{24, "Host name", "Host name"};
  ARawString domainNameStr{24, "Domain name", "Domain name"};
  ARawString macAddressStr{18, "MAC address", "MAC address"};
  IpString ipAddressStr{"IP address", "IP address"};
  IpString subnetMaskStr{"Subnet mask", "Subnet mask"};
  IpString defaultGatewayStr{"Default gateway", "Default gateway"};
  ARawString networkStatusStr{24, "Network status", "Status:"};
  ARawString lanStatusStr{24, "Lan status", "Lan:"};
  CNoxInt32Obj ipAddress[4];
  CNoxInt32Obj subnetMask[4];
  CNoxInt32Obj defaultGateway[4];
  CNoxBooleanObj dnsManualSetup;
  CNoxInt32Obj dnsServer[3][4];
  CNoxStringObj hostName;
  CNoxStringObj domainName;
  int dhcpFailed = 0;

 private:
  void SetupLanConfigControls();
  void SetupLanManualConfigValues();
  static bool IpValueHasChanged(ISubject* subject, CNoxInt32Obj* octets);
  static void SplitAddress(unsigned address, CNoxInt32Obj* octets);
  // The fourteen objects PresetIpValues writes without echoing them back.
  void attachPresetObjects();
  void detachPresetObjects();
  // A setter's refusal reaches the happening reporter; never reported as accepted.
  void reportRefusal(int result, const char* what, bool badValue);

  bool opened_ = false;
};

// The remote-interface collection of the running application (null until it is built).
// SERVice:LAN:PHOStname reaches it through SystemComms_PresetHostname: -1 when there is none.
int SystemComms_PresetHostname();
