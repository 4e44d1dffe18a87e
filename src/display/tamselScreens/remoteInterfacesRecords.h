// The front-panel records the remote-interface collection and screens name: linked with the
// front-panel description, null in programs without it.
#pragma once
#include "framework/fpanel/fp2.h"

// Weak references let one set of sources link with or without the front-panel description. In a
// program lacking a definition, the symbol's address is null, so a user has to test
// &AFUN_getAddress before reading it; reading the value itself would dereference a null address.
extern const Fp2_AFPtr AFUN_getAddress __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_dhcp __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_aip __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_manual __attribute__((weak));
// Each name resolves on its own at link time, so finding the first record of an address present
// proves nothing about the other three.
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_lanIP1Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_lanIP2Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_lanIP3Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_lanIP4Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_subnetMaskIP1Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_subnetMaskIP2Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_subnetMaskIP3Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_subnetMaskIP4Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_defaultGatewayIP1Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_defaultGatewayIP2Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_defaultGatewayIP3Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_mime_SystemHardkey_comms_defaultGatewayIP4Address __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS_ManualSetup __attribute__((weak));
// A misspelt name here still links: a weak symbol with no definition gives a null address instead
// of a linker error. Spelling must match the definition exactly, including the different pattern
// these names follow.
extern const Fp2_AFPtr AFUN_LAN_DNS1_IP_addr1 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS1_IP_addr2 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS1_IP_addr3 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS1_IP_addr4 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS2_IP_addr1 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS2_IP_addr2 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS2_IP_addr3 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS2_IP_addr4 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS3_IP_addr1 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS3_IP_addr2 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS3_IP_addr3 __attribute__((weak));
extern const Fp2_AFPtr AFUN_LAN_DNS3_IP_addr4 __attribute__((weak));
extern const Fp2_AFPtr AFUN_lanHostNameStr __attribute__((weak));
extern const Fp2_AFPtr AFUN_lanDomainNameStr __attribute__((weak));
// Menus have their own pointer type but obey the same address test. The linker matches variables
// by name alone, so a type that differs from the definition's would go unreported.
extern const Fp2_MenuPtr MENU_enterCancelTerminationMenu __attribute__((weak));
extern const Fp2_MenuPtr MENU_EditLanName __attribute__((weak));
