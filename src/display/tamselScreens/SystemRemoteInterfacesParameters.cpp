/*
 * Keeps observable parameter objects and display texts in step with the LAN manager, in both
 * directions. open binds the objects to their istate, fcode and afun, fills them and attaches this
 * collection to them and to the LAN events. After that, update carries an edited object into the
 * LAN manager, while Update, which differs in case alone, carries a LAN event into the texts and
 * objects. Bulk presets detach first, so that values read from the manager do not return as edits.
 * The global manager, istate and reporter pointers may be null and are tested before use.
 */
#include "src/display/tamselScreens/SystemRemoteInterfacesParameters.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/LanManager.h"
#include "board/nvRam.h"
#include "framework/fpanel/fp2.h"
#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "generated/catalogues/mcat.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "platform/ticks.h"
#include "src/common/Reporter.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "generated/fpanel/fpanel.h"

namespace {

// Serves twice: as the mask given to Attach and as the test for a known event in Update.
constexpr unsigned kAllLanEvents =
    LanSubject::EVENT_NETWORK_INITIALISED | LanSubject::EVENT_NETWORK_RESTARTING |
    LanSubject::EVENT_NETWORK_RESTARTED | LanSubject::EVENT_NETWORK_DISCONNECTED |
    LanSubject::EVENT_NETWORK_RECONNECTED | LanSubject::EVENT_NETWORK_INITIALISATION_FAILED |
    LanSubject::EVENT_DHCP_LEASE_RENEW_FAILED | LanSubject::EVENT_AUTO_IP_ADDRESS_CONFLICT |
    LanSubject::EVENT_LAN_IDENTIFY_START | LanSubject::EVENT_LAN_IDENTIFY_END |
    LanSubject::EVENT_LAN_FAULT | LanSubject::EVENT_LAN_NO_FAULT | LanSubject::EVENT_LAN_FAULT_DHCP |
    LanSubject::EVENT_LAN_FAULT_IP;
// An event bit added to LanSubject's mask stops the build until it is listed above; it then needs
// its own case in UpdateStatus too, or it blanks the network status.
static_assert(kAllLanEvents == LanSubject::EVENT_MASK);

// The caller owns the copy and must release it with delete[], as ~ARawString does. Text must not
// be null.
char* copyText(const char* text) {
  const size_t n = std::strlen(text);
  char* c = new char[n + 1];
  std::memcpy(c, text, n + 1);
  return c;
}

// Brings an object to the same pointer type that update receives, so that the comparisons there
// test identity between like pointers.
ISubject* subjectOf(CBaseObj* o) { return static_cast<ISubject*>(o); }

// The LAN manager's waits of the status texts: 0.5 s each.
void halfSecond() { taskDelay(sysClkRateGet() / 2); }

}  // namespace

// ---- display texts

SystemRemoteInterfacesParameters::ARawString::ARawString(unsigned size, const char* name, const char* label)
    : buffer_(new char[size]), name_(copyText(name)), label_(copyText(label)), size_(size) {
  // A reader that comes before the first SetString finds an empty string. This write needs a size
  // of at least 1.
  buffer_[0] = '\0';
}

SystemRemoteInterfacesParameters::ARawString::~ARawString() {
  delete[] label_;
  delete[] name_;
  delete[] buffer_;
}

// Null is stored as empty text, and longer text is cut to size_ - 1 characters. strncpy writes no
// terminator when the text fills the buffer, hence the last line. Observers are not told;
// SetString does that.
void SystemRemoteInterfacesParameters::ARawString::store(const char* text) {
  std::lock_guard<std::mutex> g(lock_);
  std::strncpy(buffer_, text != nullptr ? text : "", size_);
  buffer_[size_ - 1] = '\0';
}

// store has released the mutex by the time notify runs, so an observer that calls getString from
// its notification does not meet a lock already held by its own thread.
void SystemRemoteInterfacesParameters::ARawString::SetString(const char* text) {
  store(text);
  state_ = tState(0);
  notify();
}

// Returns a copy, so the caller reads it without the lock. The copy is one buffer per thread,
// shared by all ARawString objects: the next getString on the same thread overwrites it, so keep
// the first result elsewhere before asking for a second. Text beyond 63 characters is cut.
const char* SystemRemoteInterfacesParameters::ARawString::getString() {
  thread_local char copy[64];
  std::lock_guard<std::mutex> g(lock_);
  std::strncpy(copy, buffer_, sizeof copy - 1);
  copy[sizeof copy - 1] = '\0';
  return copy;
}

SystemRemoteInterfacesParameters::IpString::IpString(const char* name, const char* label)
    : ARawString(16, name, label) {
  IpString::reset();
}

// Leaves blanks instead of an empty text. They go in through store, so this step itself sends no
// notification.
void SystemRemoteInterfacesParameters::IpString::reset() {
  ARawString::reset();
  store("               ");
}

// ---- the collection

SystemRemoteInterfacesParameters::SystemRemoteInterfacesParameters() {
  // The LAN event handlers below do not refresh the MAC address, so it is read at construction;
  // without a LAN manager its text stays as it was built.
  if (lanManager != nullptr) {
    std::string mac;
    lanManager->GetCurMACAddress(&mac);
    macAddressStr.SetString(mac.c_str());
  }
  SetUsbString();
  dhcpFailed = 0;
}

// Clears the global pointer just when it still refers to this object, so destroying an older
// collection does not unhook a newer one. SystemComms_PresetHostname then sees null and returns
// -1.
SystemRemoteInterfacesParameters::~SystemRemoteInterfacesParameters() {
  if (systemComms == this) systemComms = nullptr;
}

// May be called again: bindings and values are renewed each time, while opened_ keeps the
// attachments outside the preset group from being made twice.
void SystemRemoteInterfacesParameters::open() {
  CNoxParamCollection::open();
  // The handles come first because the setup methods below pass getNoxHandles() on to each object.
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  gpibAddress.setNoxHandles(getNoxHandles());
  gpibAddress.setIstate(&IST_qxibAddress);
  gpibAddress.setFcode(&FCOD_QXIB_address);
  gpibAddress.setAfun(&AFUN_getAddress);
  gpibAddress.setNameMess(MESS_AFUN_QXIB_addr);
  gpibAddress.setLabelMess(MESS_GPIB_addr);

  SetupLanConfigControls();
  SetupLanManualConfigValues();
  FormatIpAddressStr();
  FormatSubnetMaskStr();
  FormatDefaultGatewayStr();
  // Has to precede UpdateHostname: when no name is stored, a default is made here first, so the
  // object then takes that name and not an empty one.
  CheckDefaultHostname();
  UpdateHostname();
  UpdateDomainName();
  if (!opened_) attachTo(subjectOf(&gpibAddress));
  // Needs no opened_ guard, as it detaches its own group of objects before attaching it again.
  PresetIpValues();
  // LAN events are attached last, so the objects are bound and filled before the first event can
  // change them.
  if (!opened_ && lanManager != nullptr) lanManager->Attach(kAllLanEvents, this);
  opened_ = true;
}

// Binds the three mode flags from one table. The table holds the addresses of the IST and FCOD
// pointers, not the pointers' present values, because the setters take those addresses.
void SystemRemoteInterfacesParameters::SetupLanConfigControls() {
  struct Flag {
    CNoxBooleanObj* object;
    const Is_IdStruct* const* istate;
    const Se_FcodeBodyS* const* fcode;
    const Fp2_AFPtr* afun;
    const Mcat_MessageNode* label;
  };
  const Flag flags[] = {
      {&dhcp, &IST_mime_SystemHardkey_comms_dhcp, &FCOD_mime_SystemHardkey_comms_dhcp,
       &AFUN_mime_SystemHardkey_comms_dhcp, MESS_AFUN_LAN_DHCP_sel},
      {&autoIp, &IST_mime_SystemHardkey_comms_aip, &FCOD_mime_SystemHardkey_comms_aip,
       &AFUN_mime_SystemHardkey_comms_aip, MESS_AFUN_LAN_AutoIP_sel},
      {&manual, &IST_mime_SystemHardkey_comms_manual, &FCOD_mime_SystemHardkey_comms_manual,
       &AFUN_mime_SystemHardkey_comms_manual, MESS_AFUN_LAN_Manual_sel},
  };
  for (const Flag& f : flags) {
    f.object->setNoxHandles(getNoxHandles());
    f.object->setIstate(f.istate);
    f.object->setFcode(f.fcode);
    f.object->setFormatAfun(f.afun);
    f.object->setLabelMess(f.label);
  }
  // dhcp and autoIp are missing here on purpose of order: PresetIpValues sets them first and
  // attachPresetObjects attaches them afterwards.
  if (!opened_) attachTo(subjectOf(&manual));
}

// Binds the address and DNS octets, the manual-DNS flag and the two names. It also attaches the
// DNS objects and the names on the first open; the address octets belong to the preset group and
// are attached by attachPresetObjects.
void SystemRemoteInterfacesParameters::SetupLanManualConfigValues() {
  struct Octet {
    CNoxInt32Obj* object;
    const Is_IdStruct* const* istate;
    const Se_FcodeBodyS* const* fcode;
    const Fp2_AFPtr* afun;
    const Mcat_MessageNode* name;
    const Mcat_MessageNode* label;
  };
  // A group's label goes to its first octet and the rest get MESS_stringNull, so the label belongs
  // to the address as a whole. The three DNS servers count as one group, with the label on the
  // first server. A row must pair the istate, fcode and afun of the same octet, since nothing
  // checks this at run time.
  const Octet octets[] = {
      {&ipAddress[0], &IST_mime_SystemHardkey_comms_lanIP1Address, &FCOD_mime_SystemHardkey_comms_lanIP1Address,
       &AFUN_mime_SystemHardkey_comms_lanIP1Address, MESS_mime_SystemHardkey_comms_lanIP1Address_Name,
       MESS_AFUN_LAN_IP_addr},
      {&ipAddress[1], &IST_mime_SystemHardkey_comms_lanIP2Address, &FCOD_mime_SystemHardkey_comms_lanIP2Address,
       &AFUN_mime_SystemHardkey_comms_lanIP2Address, MESS_mime_SystemHardkey_comms_lanIP2Address_Name,
       MESS_stringNull},
      {&ipAddress[2], &IST_mime_SystemHardkey_comms_lanIP3Address, &FCOD_mime_SystemHardkey_comms_lanIP3Address,
       &AFUN_mime_SystemHardkey_comms_lanIP3Address, MESS_mime_SystemHardkey_comms_lanIP3Address_Name,
       MESS_stringNull},
      {&ipAddress[3], &IST_mime_SystemHardkey_comms_lanIP4Address, &FCOD_mime_SystemHardkey_comms_lanIP4Address,
       &AFUN_mime_SystemHardkey_comms_lanIP4Address, MESS_mime_SystemHardkey_comms_lanIP4Address_Name,
       MESS_stringNull},
      {&subnetMask[0], &IST_mime_SystemHardkey_comms_subnetMaskIP1Address,
       &FCOD_mime_SystemHardkey_comms_subnetMaskIP1Address, &AFUN_mime_SystemHardkey_comms_subnetMaskIP1Address,
       MESS_mime_SystemHardkey_comms_subnetMaskIP1Address_Name, MESS_AFUN_LAN_subnet_mask},
      {&subnetMask[1], &IST_mime_SystemHardkey_comms_subnetMaskIP2Address,
       &FCOD_mime_SystemHardkey_comms_subnetMaskIP2Address, &AFUN_mime_SystemHardkey_comms_subnetMaskIP2Address,
       MESS_mime_SystemHardkey_comms_subnetMaskIP2Address_Name, MESS_stringNull},
      {&subnetMask[2], &IST_mime_SystemHardkey_comms_subnetMaskIP3Address,
       &FCOD_mime_SystemHardkey_comms_subnetMaskIP3Address, &AFUN_mime_SystemHardkey_comms_subnetMaskIP3Address,
       MESS_mime_SystemHardkey_comms_subnetMaskIP3Address_Name, MESS_stringNull},
      {&subnetMask[3], &IST_mime_SystemHardkey_comms_subnetMaskIP4Address,
       &FCOD_mime_SystemHardkey_comms_subnetMaskIP4Address, &AFUN_mime_SystemHardkey_comms_subnetMaskIP4Address,
       MESS_mime_SystemHardkey_comms_subnetMaskIP4Address_Name, MESS_stringNull},
      {&defaultGateway[0], &IST_mime_SystemHardkey_comms_defaultGatewayIP1Address,
       &FCOD_mime_SystemHardkey_comms_defaultGatewayIP1Address,
       &AFUN_mime_SystemHardkey_comms_defaultGatewayIP1Address,
       MESS_mime_SystemHardkey_comms_defaultGatewayIP1Address_Name, MESS_AFUN_LAN_def_gateway},
      {&defaultGateway[1], &IST_mime_SystemHardkey_comms_defaultGatewayIP2Address,
       &FCOD_mime_SystemHardkey_comms_defaultGatewayIP2Address,
       &AFUN_mime_SystemHardkey_comms_defaultGatewayIP2Address,
       MESS_mime_SystemHardkey_comms_defaultGatewayIP2Address_Name, MESS_stringNull},
      {&defaultGateway[2], &IST_mime_SystemHardkey_comms_defaultGatewayIP3Address,
       &FCOD_mime_SystemHardkey_comms_defaultGatewayIP3Address,
       &AFUN_mime_SystemHardkey_comms_defaultGatewayIP3Address,
       MESS_mime_SystemHardkey_comms_defaultGatewayIP3Address_Name, MESS_stringNull},
      {&defaultGateway[3], &IST_mime_SystemHardkey_comms_defaultGatewayIP4Address,
       &FCOD_mime_SystemHardkey_comms_defaultGatewayIP4Address,
       &AFUN_mime_SystemHardkey_comms_defaultGatewayIP4Address,
       MESS_mime_SystemHardkey_comms_defaultGatewayIP4Address_Name, MESS_stringNull},
      {&dnsServer[0][0], &IST_LAN_DNS1_IP_addr1, &FCOD_LAN_DNS1_IP_addr1, &AFUN_LAN_DNS1_IP_addr1,
       MESS_mime_SystemHardkey_comms_lanIP1Address_Name, MESS_LAN_DNS1_label},
      {&dnsServer[0][1], &IST_LAN_DNS1_IP_addr2, &FCOD_LAN_DNS1_IP_addr2, &AFUN_LAN_DNS1_IP_addr2,
       MESS_mime_SystemHardkey_comms_lanIP2Address_Name, MESS_stringNull},
      {&dnsServer[0][2], &IST_LAN_DNS1_IP_addr3, &FCOD_LAN_DNS1_IP_addr3, &AFUN_LAN_DNS1_IP_addr3,
       MESS_mime_SystemHardkey_comms_lanIP3Address_Name, MESS_stringNull},
      {&dnsServer[0][3], &IST_LAN_DNS1_IP_addr4, &FCOD_LAN_DNS1_IP_addr4, &AFUN_LAN_DNS1_IP_addr4,
       MESS_mime_SystemHardkey_comms_lanIP4Address_Name, MESS_stringNull},
      {&dnsServer[1][0], &IST_LAN_DNS2_IP_addr1, &FCOD_LAN_DNS2_IP_addr1, &AFUN_LAN_DNS2_IP_addr1,
       MESS_mime_SystemHardkey_comms_lanIP1Address_Name, MESS_stringNull},
      {&dnsServer[1][1], &IST_LAN_DNS2_IP_addr2, &FCOD_LAN_DNS2_IP_addr2, &AFUN_LAN_DNS2_IP_addr2,
       MESS_mime_SystemHardkey_comms_lanIP2Address_Name, MESS_stringNull},
      {&dnsServer[1][2], &IST_LAN_DNS2_IP_addr3, &FCOD_LAN_DNS2_IP_addr3, &AFUN_LAN_DNS2_IP_addr3,
       MESS_mime_SystemHardkey_comms_lanIP3Address_Name, MESS_stringNull},
      {&dnsServer[1][3], &IST_LAN_DNS2_IP_addr4, &FCOD_LAN_DNS2_IP_addr4, &AFUN_LAN_DNS2_IP_addr4,
       MESS_mime_SystemHardkey_comms_lanIP4Address_Name, MESS_stringNull},
      {&dnsServer[2][0], &IST_LAN_DNS3_IP_addr1, &FCOD_LAN_DNS3_IP_addr1, &AFUN_LAN_DNS3_IP_addr1,
       MESS_mime_SystemHardkey_comms_lanIP1Address_Name, MESS_stringNull},
      {&dnsServer[2][1], &IST_LAN_DNS3_IP_addr2, &FCOD_LAN_DNS3_IP_addr2, &AFUN_LAN_DNS3_IP_addr2,
       MESS_mime_SystemHardkey_comms_lanIP2Address_Name, MESS_stringNull},
      {&dnsServer[2][2], &IST_LAN_DNS3_IP_addr3, &FCOD_LAN_DNS3_IP_addr3, &AFUN_LAN_DNS3_IP_addr3,
       MESS_mime_SystemHardkey_comms_lanIP3Address_Name, MESS_stringNull},
      {&dnsServer[2][3], &IST_LAN_DNS3_IP_addr4, &FCOD_LAN_DNS3_IP_addr4, &AFUN_LAN_DNS3_IP_addr4,
       MESS_mime_SystemHardkey_comms_lanIP4Address_Name, MESS_stringNull},
  };
  for (const Octet& o : octets) {
    o.object->setNoxHandles(getNoxHandles());
    o.object->setIstate(o.istate);
    o.object->setFcode(o.fcode);
    o.object->setAfun(o.afun);
    o.object->setNameMess(o.name);
    o.object->setLabelMess(o.label);
  }
  dnsManualSetup.setNoxHandles(getNoxHandles());
  dnsManualSetup.setIstate(&IST_LAN_DNS_ManualSetup);
  dnsManualSetup.setFcode(&FCOD_LAN_DNS_ManualSetup);
  dnsManualSetup.setFormatAfun(&AFUN_LAN_DNS_ManualSetup);
  dnsManualSetup.setLabelMess(MESS_LAN_DNS_ManualSetup);

  hostName.setNoxHandles(getNoxHandles());
  hostName.setIstate(&IST_lanHostNameStr);
  hostName.setFcode(&FCOD_lanHostNameStr);
  hostName.setAfun(&AFUN_lanHostNameStr);
  hostName.setNameMess(MESS_LAN_Hostname);
  hostName.setLabelMess(MESS_LAN_Hostname);
  domainName.setNoxHandles(getNoxHandles());
  domainName.setIstate(&IST_lanDomainNameStr);
  domainName.setFcode(&FCOD_lanDomainNameStr);
  domainName.setAfun(&AFUN_lanDomainNameStr);
  domainName.setNameMess(MESS_LAN_DomainName);
  domainName.setLabelMess(MESS_LAN_DomainName);

  // Later opens stop here, with the bindings renewed and the earlier attachments kept.
  if (opened_) return;
  attachTo(subjectOf(&dnsManualSetup));
  for (auto& server : dnsServer)
    for (CNoxInt32Obj& octet : server) attachTo(subjectOf(&octet));
  attachTo(subjectOf(&hostName));
  attachTo(subjectOf(&domainName));
}

// The first octet becomes the highest byte: 192, 168, 1, 20 gives 0xC0A80114. The casts come
// before the shifts because 192 << 24 does not fit a signed 32-bit int. Octets must lie in 0 to
// 255; a larger one would spill into its neighbour's bits, as nothing is masked.
unsigned SystemRemoteInterfacesParameters::AssembleAddress(CNoxInt32Obj* o) {
  return static_cast<unsigned>(o[0].get()) << 24 | static_cast<unsigned>(o[1].get()) << 16 |
         static_cast<unsigned>(o[2].get()) << 8 | static_cast<unsigned>(o[3].get());
}

// The reverse of AssembleAddress, with shifts of 24, 16, 8 and 0: 0xC0A80114 gives 192, 168, 1,
// 20. The mask keeps each part within 0 to 255.
void SystemRemoteInterfacesParameters::SplitAddress(unsigned address, CNoxInt32Obj* o) {
  for (int i = 0; i < 4; ++i) o[i].set(static_cast<int32_t>((address >> (24 - 8 * i)) & 0xFF));
}

// Despite the name no values are compared: it tells whether the notifying subject is one of the
// four octets. Which one does not matter, since update sends the whole address.
bool SystemRemoteInterfacesParameters::IpValueHasChanged(ISubject* subject, CNoxInt32Obj* o) {
  for (int i = 0; i < 4; ++i)
    if (subject == subjectOf(&o[i])) return true;
  return false;
}

bool SystemRemoteInterfacesParameters::IpAddressHasChanged(ISubject* s) { return IpValueHasChanged(s, ipAddress); }
bool SystemRemoteInterfacesParameters::SubnetMaskHasChanged(ISubject* s) { return IpValueHasChanged(s, subnetMask); }
bool SystemRemoteInterfacesParameters::DefaultGatewayHasChanged(ISubject* s) {
  return IpValueHasChanged(s, defaultGateway);
}

// Zero means stored and is silent; anything else is logged, and also reported when there is a
// reporter. badValue picks the illegal-value happening, used for refused names, over the general
// failure.
void SystemRemoteInterfacesParameters::reportRefusal(int result, const char* what, bool badValue) {
  if (result == 0) return;
  corvid1_printf(1, "SystemRemoteInterfacesParameters: %s not stored\n", what);
  if (reporter != nullptr) reporter->ReportHappening(badValue ? hap_illegalParmValue : hap_fail, "%s not stored", what);
}

void SystemRemoteInterfacesParameters::update(ISubject* subject) {
  // Read once, so that the null test and the call that follows use the same pointer.
  LanManager* lan = lanManager;
  if (subject == subjectOf(&gpibAddress)) {
    if (noxManager != nullptr && !noxManager->SetGpibAddress(gpibAddress.get()))
      reportRefusal(-1, "GPIB address", false);
  } else if (IpAddressHasChanged(subject)) {
    if (lan != nullptr) reportRefusal(lan->SetIPAddress(AssembleAddress(ipAddress)), "IP address", false);
  } else if (SubnetMaskHasChanged(subject)) {
    if (lan != nullptr) reportRefusal(lan->SetSubnetMask(AssembleAddress(subnetMask)), "Subnet mask", false);
  } else if (DefaultGatewayHasChanged(subject)) {
    if (lan != nullptr)
      reportRefusal(lan->SetDefaultGateway(AssembleAddress(defaultGateway)), "Default gateway", false);
  } else if (subject == subjectOf(&dhcp)) {
    // Dynamic DNS and NetBIOS are switched on before the mode is stored, whether DHCP is being
    // turned on or off; the AutoIP branch does the same.
    SetNetBiosAndDynamicDNS();
    if (lan != nullptr) reportRefusal(lan->SetDHCPState(dhcp.get() ? 1 : 0), "DHCP", false);
  } else if (subject == subjectOf(&autoIp)) {
    SetNetBiosAndDynamicDNS();
    if (lan != nullptr) reportRefusal(lan->SetAutoIPState(autoIp.get() ? 1 : 0), "AutoIP", false);
  } else if (subject == subjectOf(&manual)) {
    if (lan != nullptr) reportRefusal(lan->SetStaticState(manual.get() ? 1 : 0), "Manual", false);
  } else if (subject == subjectOf(&hostName)) {
    if (lan == nullptr) return;
    // UpdateHostname may set the object and so lead back here. By then the text equals the stored
    // name, nothing is written and the exchange ends.
    const std::string text = hostName.get();
    // A refused name leaves the stored one, which the object shows again.
    if (text != lan->GetNvHostname()) reportRefusal(lan->SetHostname(text.c_str()), "Host name", true);
    UpdateHostname();
  } else if (subject == subjectOf(&domainName)) {
    if (lan == nullptr) return;
    const std::string text = domainName.get();
    // Same exchange as for the host name: an equal text is not written again, and a refused one is
    // replaced by the stored name.
    if (text != lan->GetNvDomainName()) reportRefusal(lan->SetDomainName(text.c_str()), "Domain name", true);
    UpdateDomainName();
  } else if (subject == subjectOf(&dnsManualSetup)) {
    tamsel_updateDnsManualSetup(dnsManualSetup.get());
  }
}

// These are the objects that PresetIpValues fills through set. This list and the one in
// detachPresetObjects must stay the same, or an object would be left detached or attached twice.
void SystemRemoteInterfacesParameters::attachPresetObjects() {
  attachTo(subjectOf(&dhcp));
  attachTo(subjectOf(&autoIp));
  for (int i = 0; i < 4; ++i) {
    attachTo(subjectOf(&ipAddress[i]));
    attachTo(subjectOf(&subnetMask[i]));
    attachTo(subjectOf(&defaultGateway[i]));
  }
}

void SystemRemoteInterfacesParameters::detachPresetObjects() {
  detachFrom(subjectOf(&dhcp));
  detachFrom(subjectOf(&autoIp));
  for (int i = 0; i < 4; ++i) {
    detachFrom(subjectOf(&ipAddress[i]));
    detachFrom(subjectOf(&subnetMask[i]));
    detachFrom(subjectOf(&defaultGateway[i]));
  }
}

// Loads the manager's values into the objects. They are detached meanwhile, because each set would
// otherwise reach update as a user's edit and be written back. The two mode flags come from the
// current state, the addresses from the stored settings.
void SystemRemoteInterfacesParameters::PresetIpValues() {
  detachPresetObjects();
  if (LanManager* lan = lanManager) {
    dhcp.set(lan->GetCurDHCPState() != 0);
    autoIp.set(lan->GetCurAutoIPState() != 0);
    SplitAddress(lan->GetNvIPAddress(), ipAddress);
    SplitAddress(lan->GetNvSubnetMask(), subnetMask);
    SplitAddress(lan->GetNvDefaultGateway(), defaultGateway);
    // Zero-filled and copied one byte short, so the name stays terminated even when it is cut.
    char name[CNoxStringObj::kMaxTextSize + 1] = {};
    std::strncpy(name, lan->GetNvHostname(), sizeof name - 1);
    // Written to the istate entry that hostName is bound to, not through hostName.set.
    if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_lanHostNameStr, name, 0, nox_STRING);
    SetNetBiosAndDynamicDNS();
  }
  // Stands outside the null test because the detach above also happens without a LAN manager.
  attachPresetObjects();
}

// Makes a host name from a fixed prefix and the last five characters of the serial number, stores
// it and returns the manager's result, or -1 without a manager. A serial of "AB12345678" gives
// "Q-Q7732A-45678": 14 characters, which fit the 16-byte buffer with their terminator.
int SystemRemoteInterfacesParameters::PresetHostname() {
  char serial[30] = {};
  // Stands in for the serial when the read fails, so the name is still built and passed on.
  const char* tail = "?????";
  // The read is given one byte less than the buffer, so the last zero of the initialiser remains
  // as terminator.
  if (ppmcNvProductSerialNumberRead(serial, sizeof serial - 1) == -1) {
    corvid1_printf(1, "display_showVersionInfo: Product serial number EEPROM read failed.\n");
  } else {
    // A serial of fewer than five characters ends the name whole.
    const size_t n = strnlen(serial, sizeof serial - 1);
    // Ten characters start the tail at index 5; with five or fewer it starts at 0, which keeps n -
    // 5 from wrapping below zero in the unsigned type.
    tail = serial + (n > 5 ? n - 5 : 0);
  }
  char name[16] = {};
  std::snprintf(name, sizeof name, "Q-Q7732A-%s", tail);
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_lanHostNameStr, name, 0, nox_STRING);
  // The istate already holds the new name here. UpdateHostname then compares hostName with what
  // the manager really stored, so a refused name gives way to the stored one.
  const int result = lanManager != nullptr ? lanManager->SetHostname(name) : -1;
  UpdateHostname();
  FormatHostNameStr();
  return result;
}

// Without a USB handle, or when GetUsbInfo returns 0, the text keeps its earlier content.
void SystemRemoteInterfacesParameters::SetUsbString() {
  NoxRemote* usb = noxManager != nullptr ? noxManager->GetUsbRemoteHandle() : nullptr;
  NoxUsbInfo info{};
  if (usb == nullptr || usb->GetUsbInfo(&info) == 0) return;
  // The serial is a fixed array that might be filled to its end, and it is printed below as a
  // string, so its last byte is forced to zero.
  info.serialNumber[sizeof info.serialNumber - 1] = '\0';
  FormatUsbAddress(&usbAddressStr, info.vendorId, info.productId, info.serialNumber);
}

// Both ids are printed in decimal: 10, 32 and "A1" give "10::32::A1". A null serial leaves the
// last part empty. The line is cut at 63 characters, then again if the target's buffer is smaller.
void SystemRemoteInterfacesParameters::FormatUsbAddress(ARawString* text, uint16_t vendorId, uint16_t productId,
                                                        const char* serial) {
  char line[64];
  std::snprintf(line, sizeof line, "%u::%u::%s", static_cast<unsigned>(vendorId), static_cast<unsigned>(productId),
                serial != nullptr ? serial : "");
  text->SetString(line);
}

// An empty stored name is the sign that a default is needed; a name already stored is left alone.
void SystemRemoteInterfacesParameters::CheckDefaultHostname() {
  if (lanManager != nullptr && lanManager->GetNvHostname()[0] == '\0') PresetHostname();
}

void SystemRemoteInterfacesParameters::RestartNetwork() {
  if (lanManager != nullptr) lanManager->RestartNetwork();
}

// The two results are reported separately, so a refusal of the first does not keep the second from
// being tried.
void SystemRemoteInterfacesParameters::SetNetBiosAndDynamicDNS() {
  if (lanManager == nullptr) return;
  reportRefusal(lanManager->SetDynamicDNSState(1), "Dynamic DNS", false);
  reportRefusal(lanManager->SetNetBIOSState(1), "NetBIOS", false);
}

// The display texts show the address in use, while UpdateIpAddress loads the octets from the
// stored one. The two can differ, for example when the address in use came from DHCP. The mask and
// gateway methods are split in the same way.
void SystemRemoteInterfacesParameters::FormatIpAddressStr() {
  if (lanManager == nullptr) return;
  std::string t;
  lanManager->GetCurIPAddress(&t);
  ipAddressStr.SetString(t.c_str());
}

void SystemRemoteInterfacesParameters::FormatSubnetMaskStr() {
  if (lanManager == nullptr) return;
  std::string t;
  lanManager->GetCurSubnetMask(&t);
  subnetMaskStr.SetString(t.c_str());
}

void SystemRemoteInterfacesParameters::FormatDefaultGatewayStr() {
  if (lanManager == nullptr) return;
  std::string t;
  lanManager->GetCurDefaultGateway(&t);
  defaultGatewayStr.SetString(t.c_str());
}

// Shows the current host name, whereas UpdateHostname follows the stored one; the domain name
// methods differ likewise.
void SystemRemoteInterfacesParameters::FormatHostNameStr() {
  if (lanManager != nullptr) hostNameStr.SetString(lanManager->GetCurHostname());
}

void SystemRemoteInterfacesParameters::FormatDomainNameStr() {
  if (lanManager != nullptr) domainNameStr.SetString(lanManager->GetCurDomainName());
}

void SystemRemoteInterfacesParameters::UpdateIpAddress() {
  if (lanManager != nullptr) SplitAddress(lanManager->GetNvIPAddress(), ipAddress);
}

void SystemRemoteInterfacesParameters::UpdateSubnetMask() {
  if (lanManager != nullptr) SplitAddress(lanManager->GetNvSubnetMask(), subnetMask);
}

void SystemRemoteInterfacesParameters::UpdateDefaultGateway() {
  if (lanManager != nullptr) SplitAddress(lanManager->GetNvDefaultGateway(), defaultGateway);
}

// Sets the object just when the text differs, which saves a notification and helps to end the
// exchange with update.
void SystemRemoteInterfacesParameters::UpdateHostname() {
  if (lanManager == nullptr) return;
  const std::string stored = lanManager->GetNvHostname();
  if (stored != hostName.get()) hostName.set(stored.c_str());
}

void SystemRemoteInterfacesParameters::UpdateDomainName() {
  if (lanManager == nullptr) return;
  const std::string stored = lanManager->GetNvDomainName();
  if (stored != domainName.get()) domainName.set(stored.c_str());
}

// Takes all three modes from the current state, including manual, which PresetIpValues leaves
// alone.
void SystemRemoteInterfacesParameters::UpdateOptions() {
  if (lanManager == nullptr) return;
  dhcp.set(lanManager->GetCurDHCPState() != 0);
  autoIp.set(lanManager->GetCurAutoIPState() != 0);
  manual.set(lanManager->GetCurStaticState() != 0);
}

// Refreshes the texts from the current settings, then the address octets and names from the stored
// ones, and last the mode flags.
void SystemRemoteInterfacesParameters::HandleNetworkStateChange() {
  FormatIpAddressStr();
  FormatSubnetMaskStr();
  FormatDefaultGatewayStr();
  FormatHostNameStr();
  FormatDomainNameStr();
  UpdateIpAddress();
  UpdateSubnetMask();
  UpdateDefaultGateway();
  UpdateHostname();
  UpdateDomainName();
  UpdateOptions();
}

// Clears the IP address text alone; the mask and gateway texts and the editable octets keep their
// values.
void SystemRemoteInterfacesParameters::ClearNetworkFields() { ipAddressStr.SetString("0.0.0.0"); }

// A null subject counts as event 0, which is logged as not handled and blanks the network status.
void SystemRemoteInterfacesParameters::Update(LanSubject* subject) {
  const unsigned event = subject != nullptr ? subject->GetEvent() : 0;
  if (GetC1PrintfLogThresholdLevel() >= 2)
    corvid1_printf(3, "SystemRemoteInterfacesParameters::Update() called, event=%d\n", static_cast<int>(event));
  switch (event) {
    case LanSubject::EVENT_NETWORK_INITIALISED:
    case LanSubject::EVENT_NETWORK_RESTARTING:
    case LanSubject::EVENT_NETWORK_RESTARTED:
      HandleNetworkStateChange();
      break;
    default:
      // Known single events pass without a message, since they need just the status change below.
      // The second test finds more than one bit: 6 & 5 = 4 is not zero, while 4 & 3 = 0. The first
      // catches 0 and bits outside the mask.
      if ((event & kAllLanEvents) == 0 || (event & (event - 1)) != 0) {
        corvid1_printf(1, "SystemRemoteInterfacesParameters::Update03: %li\n", static_cast<long>(event));
        corvid1_printf(1, "ERROR: SystemCommsParamCollection::Update() for event=%d not handled\n",
                       static_cast<int>(event));
      }
      break;
  }
  // Runs after the refresh above, so the new status appears once addresses and names are up to
  // date.
  UpdateStatus(event);
}

// Turns one event into the network and LAN status texts; a text that a case does not name keeps
// its content. The waits run on the caller's thread, so Update returns after them.
void SystemRemoteInterfacesParameters::UpdateStatus(unsigned event) {
  switch (event) {
    case LanSubject::EVENT_NETWORK_INITIALISED:
      networkStatusStr.SetString("Initialized");
      dhcpFailed = 0;
      break;
    case LanSubject::EVENT_NETWORK_RESTARTING:
      networkStatusStr.SetString("Restarting");
      lanStatusStr.SetString(" ");
      dhcpFailed = 0;
      break;
    case LanSubject::EVENT_NETWORK_RESTARTED:
      networkStatusStr.SetString("Running");
      dhcpFailed = 0;
      break;
    case LanSubject::EVENT_NETWORK_DISCONNECTED: networkStatusStr.SetString("Disconnected"); break;
    case LanSubject::EVENT_NETWORK_RECONNECTED: networkStatusStr.SetString("Reconnected"); break;
    case LanSubject::EVENT_NETWORK_INITIALISATION_FAILED:
      networkStatusStr.SetString("Initialization failed");
      break;
    case LanSubject::EVENT_DHCP_LEASE_RENEW_FAILED:
      lanStatusStr.SetString("Fault (DHCP Failed)");
      networkStatusStr.SetString("DHCP lease renew failed");
      halfSecond();
      // Remembered for a later EVENT_LAN_FAULT_DHCP, which then shows a failed DHCP instead of an
      // unavailable one. Initialised, restarting and restarted clear it.
      dhcpFailed = 1;
      break;
    case LanSubject::EVENT_AUTO_IP_ADDRESS_CONFLICT:
      lanStatusStr.SetString("Fault");
      networkStatusStr.SetString("IP address conflict");
      break;
    case LanSubject::EVENT_LAN_IDENTIFY_START:
      // Blinks the text: four rounds of half a second blank and half a second shown hold the
      // caller for about 4 s.
      for (int i = 0; i < 4; ++i) {
        networkStatusStr.SetString("                  ");
        halfSecond();
        networkStatusStr.SetString("LAN identify start");
        halfSecond();
      }
      break;
    case LanSubject::EVENT_LAN_IDENTIFY_END: networkStatusStr.SetString("LAN identify end"); break;
    case LanSubject::EVENT_LAN_FAULT: lanStatusStr.SetString("Fault"); break;
    case LanSubject::EVENT_LAN_NO_FAULT: lanStatusStr.SetString("No Fault"); break;
    case LanSubject::EVENT_LAN_FAULT_DHCP:
      // The same event has two meanings: after a failed lease renewal it is a fault, otherwise
      // DHCP was not available.
      lanStatusStr.SetString(dhcpFailed != 0 ? "Fault (DHCP Failed)" : "DHCP Not Available");
      break;
    case LanSubject::EVENT_LAN_FAULT_IP:
      lanStatusStr.SetString("Fault (IP Conflict)");
      // In an address conflict the text must not go on showing the disputed address.
      ClearNetworkFields();
      break;
    // Event 0, unknown bits and combined bits end here; the LAN status text is left as it was.
    default: networkStatusStr.SetString(""); break;
  }
}

// Lets code without a pointer to the collection preset the name. It returns -1 when no collection
// exists, the same result as PresetHostname without a LAN manager.
int SystemComms_PresetHostname() {
  SystemRemoteInterfacesParameters* p = systemComms;
  return p != nullptr ? p->PresetHostname() : -1;
}
