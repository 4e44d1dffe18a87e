// The web unit's NV data layer: factory defaults and their reset, the reboot and network-restart
// tasks, the LAN status indicator with its console lines, the console print-out of the LAN
// configuration, and one getter and setter per stored or current LAN and product value. Every
// setter writes through to the NVRAM or the boot line at once; this layer keeps no copy.
//
// Getters returning text use a buffer of this layer (valid until the next call of the same
// getter). Setters return the stored-parameter layer's 0 or -1. None may be called from interrupt
// context.
#pragma once
#include <atomic>
#include "platform/semaphores.h"
#include "platform/vxtypes.h"

extern SEM_ID nvRamSem;
extern std::atomic<int> currentLanStatus;        // 0 no fault, 1 fault
extern std::atomic<int> dhcpLeaseRenewalFailed;
extern int restartNetworkPriority;
extern int restartNetworkStackSize;

// The factory-default web password and the model number the default description names.
void nvFactoryPasswordSet(const char* password);  // at most 10 characters are kept
const char* nvFactoryPasswordGet();
const char* nvModelNumber();

// Creates nvRamSem (priority queueing, full) once; later calls keep the one made.
void nvLockInit();
void nvInitData();
// Take (waiting for ever) and give nvRamSem.
void nvLock();
void nvUnlock();
void nvSaveData();
void nvCorruptChecksum();

// The current host name, copied into a buffer of this layer.
char* getDefaultHostname();
// 192.168.m4.m5 from MAC bytes 5 and 6.
UINT32 getDefaultIPAddress();

void nvResetDataDefaults();
// Under nvRamSem: the factory defaults, then with `reboot` non-zero half a second and a tick and
// the board reset; nvRamSem is released only without reboot.
void nvResetData(int reboot);
void factoryDefaultsTask();
int startSetFactoryDefaultsTask();
// Waits for a reset in progress (takes nvRamSem and keeps it), half a second and a tick, reboots.
void rebootTask();
int startRebootTask();
void instrReboot();
int startRestartNetworkTask();

// 1 fault, 0 no fault (the fault stays once after a failed lease renewal unless the address came
// from DHCP), 3 the present state again; anything else nothing.
void changeLanStatusState(int state);
void setDHCPLeaseRenewalFail();
void PrintLANSettings();
int StartLAN();
// Clears the resolved-host-name mark (network start and restart).
void resetResolvedHostname();
int getResolvedHostname();

// Options.
int getNvDHCPState();
int getNvAutoIPState();
int getNvStaticState();
int getNvDynamicDNSState();
int getNvDNSOverrideState();
int getNvNetBIOSState();
int getNvMediaSenseState();
int getNvKeepAliveState();
int setDHCPState(int on);
int setAutoIPState(int on);
int setStaticState(int on);
int setDynamicDNSState(int on);
int setDNSOverrideState(int on);
int setKeepAliveState(int on);
// Stores the bit, then starts (non-zero) or stops the service.
int setNetBIOSState(int on);
int setMediaSenseState(int on);
int getCurNetBIOSState();
int getCurMediaSenseState();
int getNvKeepAliveValue();
int setKeepAliveValue(int seconds);

// Addresses.
UINT32 getNvIPAddress();
UINT32 getNvSubnetMask();
UINT32 getNvDefaultGateway();
UINT32 getCurIPAddress();
UINT32 getCurSubnetMask();
UINT32 getCurDefaultGateway();
int setIPAddress(UINT32 addr);
int setSubnetMask(UINT32 mask);
int setDefaultGateway(UINT32 addr);
UINT32 getNvDNSServer();
UINT32 getNvDNSServer2();
UINT32 getNvDNSServer3();
// The resolver's servers as numbers (0 where there is none).
UINT32 getCurDNSServer();
UINT32 getCurDNSServer2();
UINT32 getCurDNSServer3();
const char* getCurDNSServers();
int setDNSServer(UINT32 addr);
int setDNSServer2(UINT32 addr);
int setDNSServer3(UINT32 addr);

// Names.
const char* getNvHostname();
char* getCurHostname();
int setHostname(const char* name);
const char* getNvDomainName();
const char* getCurDomainName();
int setDomainName(const char* name);

// The web password is stored as a keyed digest: the getter gives the digest, never the password;
// the check compares a candidate (exact, case-sensitive); the setter stores the digest.
const char* getNvPassword();
int checkNvPassword(const char* candidate);
int setPassword(const char* password);

int getNvGPIBAddress();
int setGPIBAddress(int address);
// The stored text, or "None" when its first character is not a letter or digit.
const char* getNvProductSerialNumber();
int setNvProductSerialNumber(const char* text);
// The six bytes (0 or -1).
int getNvMACAddress(unsigned char mac[6]);
const char* getNvBoardSerialNumber();
int getNvLANSpeed();
int setLANSpeed(int speed);
// 4 100 Mbit/s full, 3 100 half, 2 10 full, 1 10 half, 0 otherwise (the link partner's abilities).
int getCurLANSpeed();
// Up to 40 characters into `buffer` (41 bytes), terminated.
char* getNVFriendlyName(char* buffer);
int setNVFriendlyName(const char* text);
// The text after the boot ROM's leading text at 0xFFFF0000, up to 39 characters or a carriage
// return.
const char* getCurBootromRevision();
const char* getCurHardwareRevision();
