// SYSTem:COMMunicate:LAN queries and restart: each asks the LAN manager for one setting and
// answers it as text. The framework formats the answer after the handler has returned, so the
// text lives in the calling task's own response buffer: a query on one connection never
// overwrites the text another connection is still answering from.
#include <cstdio>
#include <cstring>
#include <string>

#include "board/LanManager.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/meas/display_port.h"
#include "src/scpi/respbuf.h"

namespace {

// Copies text into the task's response buffer; the longest host or domain name the LAN manager
// gives fits whole.
HapCode answer(const char* text, const char** out) {
  std::snprintf(scpi_resp_str, sizeof scpi_resp_str, "%s", text != nullptr ? text : "");
  *out = scpi_resp_str;
  return hap_OK;
}

// Dotted decimal, most significant byte first.
HapCode answerAddress(unsigned int a, const char** out) {
  std::snprintf(scpi_resp_str, sizeof scpi_resp_str, "%u.%u.%u.%u", (a >> 24) & 255u,
                (a >> 16) & 255u, (a >> 8) & 255u, a & 255u);
  *out = scpi_resp_str;
  return hap_OK;
}

// Without a LAN manager every value is unknown: 0.0.0.0 and empty texts.
unsigned int fromManager(unsigned int (LanManager::*get)()) {
  return lanManager != nullptr ? (lanManager->*get)() : 0;
}

}  // namespace

HapCode syst_comms_ipaddress_q(const char** out) {
  return answerAddress(fromManager(&LanManager::GetNvIPAddress), out);
}
HapCode syst_comms_subnetmask_q(const char** out) {
  return answerAddress(fromManager(&LanManager::GetNvSubnetMask), out);
}
HapCode syst_comms_gateway_q(const char** out) {
  return answerAddress(fromManager(&LanManager::GetNvDefaultGateway), out);
}
HapCode syst_comms_cur_ipaddress_q(const char** out) {
  return answerAddress(fromManager(&LanManager::GetCurIPAddress), out);
}
HapCode syst_comms_cur_subnetmask_q(const char** out) {
  return answerAddress(fromManager(&LanManager::GetCurSubnetMask), out);
}
HapCode syst_comms_cur_gateway_q(const char** out) {
  return answerAddress(fromManager(&LanManager::GetCurDefaultGateway), out);
}

HapCode syst_comms_lan_mac_address_q(const char** out) {
  std::string mac;   // released on every way out
  if (lanManager != nullptr) lanManager->GetCurMACAddress(&mac);
  return answer(mac.c_str(), out);
}

// HostnameExists may wait up to 1.6 s for the look-up task; this blocks the connection only.
HapCode syst_comms_cur_host_name_q(const char** out) {
  if (lanManager == nullptr || !lanManager->HostnameExists()) return answer("", out);
  return answer(lanManager->GetCurHostname(), out);
}

HapCode syst_comms_cur_domain_name_q(const char** out) {
  return answer(lanManager != nullptr ? lanManager->GetCurDomainName() : nullptr, out);
}

// The restart runs later in the LAN manager's restart task; one already under way makes the
// manager ignore this request, and the command still answers no error.
HapCode syst_comms_lan_restart() {
  if (lanManager != nullptr) lanManager->RestartNetwork();
  displayPort_restartNetworkPopUp();
  return hap_OK;
}
