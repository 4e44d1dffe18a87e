// NetBIOS name service (B-node subset): registers the own host name as a unique name by
// broadcast on UDP port 137, defends it, answers queries for it and releases it at stop. Runs only
// on the instrument's LAN interface.
//
// start/stop are called by the LAN configuration run (one at a time); the responder task
// "tNbNameSrv" shares the context with it. Not callable from interrupt context.
#pragma once
#include <atomic>

#include "platform/vxtypes.h"

constexpr UINT16 NETBIOS_NS_PORT = 137;
constexpr int NB_REQUEST_LEN = 68, NB_RESPONSE_LEN = 62, NB_ENCODED_NAME_LEN = 34;
constexpr int NB_RECEIVE_MAX = 100;  // bytes read of a received datagram

// The service context (56 bytes), allocated at start.
struct WinsContext {
  int sock;
  int sock2;
  UINT8 encodedName[NB_ENCODED_NAME_LEN];
  std::atomic<int> stop;
  std::atomic<int> registered;
  std::atomic<int> transactionId;
};

extern WinsContext* winsCookie;
extern std::atomic<int> netBIOSState;
extern std::atomic<int> netBIOStid;
extern std::atomic<int> nameConflict;
extern std::atomic<int> doneWithConfiltResolution;
extern std::atomic<int> startupError;
extern int NetbiosNameServerPriority;
extern int NetbiosNameServerStackSize;

// 0 without doing anything when the stored NetBIOS option is off; else the result of
// start_wins_server(stored own host name), also kept in startupError.
int start_netbios();
int stop_netbios();
int ppmcGetCurNetBIOSState();

// 0; -10 running already; -1 no memory; -6 no name; -7 16 or more characters; -8 starting with
// "*"; -9 a character other than a letter, digit or "-"; -2 the second socket could not be made;
// -3 port 137 could not be bound; -5 the responder could not be spawned; -11 registration refused.
int start_wins_server(const char* name);
// -4 when not running, else 0 (releases a registered name, ends the responder, frees the context).
int stop_wins_server();

int add_name();
int delete_name();
// 68 bytes to port 137 at the DHCP broadcast address, else the interface's, else 255.255.255.255.
int broadcast(const UINT8* packet);
// 62 bytes to the sender.
int sendUnicastResponse(const UINT8* packet, UINT32 address, UINT16 port);

// Checks and encodes a name (0 or one of the codes -6 to -9 above) into 34 bytes.
int nbEncodeName(const char* name, UINT8 out[NB_ENCODED_NAME_LEN]);
// The packet builders; requests take the next transaction id of the context.
void buildNameRegistrationPacket(WinsContext* ctx, UINT8 out[NB_REQUEST_LEN]);
void buildNameOverwriteDemandPacket(WinsContext* ctx, UINT8 out[NB_REQUEST_LEN]);
void buildNameReleaseRequestPacket(WinsContext* ctx, UINT8 out[NB_REQUEST_LEN]);
void buildNegativeNameRegistrationResponsePacket(WinsContext* ctx, UINT16 trnId, UINT8 out[NB_RESPONSE_LEN]);
void buildPositiveNameQueryResponsePacket(WinsContext* ctx, UINT16 trnId, UINT8 out[NB_RESPONSE_LEN]);

enum class NbKind {
  RegistrationRequest, OverwriteDemand, RefreshRequest, ReleaseRequest, QueryRequest,
  PositiveRegistrationResponse, OtherRegistrationResponse, ConflictDemand, NegativeRegistrationResponse,
  PositiveReleaseResponse, NegativeReleaseResponse, PositiveQueryResponse, RedirectQueryResponse,
  NegativeQueryResponse, Other
};
NbKind nbClassify(UINT16 flags);

// The responder task body.
int wins_server(WinsContext* ctx);
