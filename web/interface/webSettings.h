// The web pages' view of the instrument: its names, maker, revisions and LAN identity, and the
// stored LAN and web settings as page texts and back. The setters that change a stored LAN value
// mark that the change waits for a LAN renewal (isApplyRequired).
//
// Every text is returned by value, so connection tasks never share a buffer. Values that cannot be
// read give the fall-back texts named below.
#pragma once
#include <cstdint>
#include <array>
#include <optional>
#include <string>

// ---- instrument information ----
void initInstMsgTable();
std::string getInstLxiStatus();           // "Normal"
std::string getInstDescriptionTitle();    // " K Line Power Meter"
std::string getInstDescription();        // " K Line Power Meter" until one is set
std::string setInstDescription(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string getWebNvFriendlyName();       // the model number
std::string getInstName();                // model number + " Power Meter"
std::string getManufacturerString();      // "Quantrel Technologies" or the alternate maker
std::string getInstHostname();
std::string getInstDomainName();
std::string getInstFullHostname();        // "<em> </em>" without a host name
std::string getInstFirmwareRevision();
std::string getInstMacAdd();
std::string getInstDateTime();            // build date, blank, build time without seconds
bool LanMgrRestartNetwork();
bool InstGetIdent();
void InstSetIdent(bool on);

// ---- dotted addresses ----
// The four decimal parts of a dotted text, each modulo 256; none without three dots.
std::optional<std::array<uint8_t, 4>> ipStringToQuad(const std::string& text);
uint32_t ipStringToInteger(const std::array<uint8_t, 4>& quad);
std::string ipIntegerToString(uint32_t address);

// ---- web LAN settings ----
std::string onOff(int on);
int getWebNvDHCPStateInt();
int getWebNvAutoIPStateInt();
int getWebNvStaticStateInt();
int getWebNvDynamicDNSStateInt();
int getWebNvDNSOverrideStateInt();
int getWebNvNetBIOSStateInt();
int getWebNvMediaSenseStateInt();
int getWebNvKeepAliveStateInt();
std::string getWebNvDHCPState();
std::string getWebNvAutoIPState();
std::string getWebNvStaticState();
std::string getWebNvDynamicDNSState();
std::string getWebNvDNSOverrideState();  // "USE STATIC" / "USE DHCP"
std::string getWebNvNetBIOSState();
std::string getWebCurNetBIOSState();
std::string getWebNvMediaSenseState();
std::string getWebCurMediaSenseState();
std::string getWebNvKeepAliveState();
std::string getWebNvKeepAliveValue();
void setWebDHCPState(int on);
void setWebAutoIPState(int on);
void setWebStaticState(int on);
void setWebDynamicDNSState(int on);
void setWebDNSOverrideState(int on);
void setWebNetBIOSState(int on);     // takes effect at once; no renewal
void setWebMediaSenseState(int on);  // takes effect at once; no renewal
void setWebKeepAliveState(int on);
void setWebKeepAliveValue(int seconds);
void setDHCPManual();
void setDHCPAuto();

std::string getWebNvIPAddress();
std::string getWebCurIPAddress();
std::string getWebNvSubnetMask();
std::string getWebCurSubnetMask();
std::string getWebNvDefaultGateway();
std::string getWebCurDefaultGateway();
std::string getWebNvDNSServer();
std::string getWebNvDNSServer2();
std::string getWebNvDNSServer3();
std::string getWebCurDNSServer();
std::string getWebCurDNSServer2();
std::string getWebCurDNSServer3();
std::string getWebCurDNSServers();
// Address setters: a text without three dots changes nothing.
void setWebIPAddress(const std::string& quad);
void setWebSubnetMask(const std::string& quad);
void setWebDefaultGateway(const std::string& quad);
void setWebDNSServer(const std::string& quad);
void setWebDNSServer2(const std::string& quad);
void setWebDNSServer3(const std::string& quad);

std::string getWebNvHostname();
std::string getWebCurHostname();  // a blank for an address, "&nbsp;&nbsp;<em>Not Known</em>" for none
void setWebHostname(const std::string& name);
std::string getWebNvDomainName();
std::string getWebCurDomainName();
void setWebDomainName(const std::string& name);
std::string getWebFullyQualifiedHostname();
std::string getWebHostnameOrIP();

std::string getWebNvGPIBAddress();
void setWebGPIBAddress(int address);
// The password is kept as its keyed digest: it can be checked and replaced, never read.
bool checkWebPassword(const std::string& candidate);
// A password entered by a client: checkWebPassword, with a wrong one answered only after the
// web throttle's delay (board/secretDigest.h).
bool webPasswordAttempt(const std::string& candidate);
// A new password ends every session token.
void setWebPassword(const std::string& password);
bool isDefaultPassword();
std::string getlcPasswd(const std::string& text);
std::string getPWMsg();
std::string getWebNvProductSerialNumber();
std::string getWebNvMACAddress();
std::string getWebNv_FriendlyName();
void setWebNv_FriendlyName(const std::string& text);

bool isApplyRequired();
void setApplyRequired(bool flag);

// Prints the text `function` returns and a line feed on the console.
void showString(std::string (*function)());

// The web server's host byte in NVRAM (31: a legacy host board serves the pages).
void setWebServerRunningOnLegacy();
void setWebServerRunningOnR7350();
int getWebServerRunningOnLegacy();

// Settings: the older factory-default password the password note names.
void webOlderDefaultPasswordSet(const std::string& password);
