// Between the stack's parts: the interface snapshot and the UDP layer's input.
#pragma once
#include "platform/net/netif.h"

// A copy of the attached interface; false when none is attached.
bool netIfSnapshot(ifnet* out);
// Every received frame that no hook consumed (UDP delivery, ARP cache).
void netUdpInput(const UINT8* frame, int length);
void netUdpReset();
class UdpService;
// The backend's UDP service, or null when the stack carries UDP itself.
UdpService* netLinkUdpService();
