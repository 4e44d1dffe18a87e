// The manager's side of a remote connection: each connection's SCPI chain over its driver
// stream, the map the chains are kept in, parsing, and the traffic-tracing switch.
#include <new>

#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "framework/memmgr.h"
#include "framework/rlock.h"
#include "framework/scpi/scpi.h"
#include "framework/scpi/sdbg/sdbg.h"
#include "framework/semeval/semeval.h"
#include "framework/status/shr.h"
#include "framework/units/scum.h"
#include "manager/NoxManager.h"
#include "board/LanManager.h"
#include "manager/NoxRemote.h"
#include "platform/tasks.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/LatchManager.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

namespace {

constexpr int16_t sdbgTrace = 0;
constexpr int16_t sdbgRecord = 2;
constexpr int16_t sdbgLineWidth = 80;
constexpr int16_t sdbgLineCount = 10;

// Closes whatever of a chain is open; the shared reporter stays open.
void closeChain(NoxManager::ScpiHandles* h) {
  if (h->se != nullptr) h->se->head.close(h->se);
  if (h->scpi != nullptr) h->scpi->head.close(h->scpi);
  if (h->language != nullptr) h->language->head.close(h->language);
  if (h->scum != nullptr) h->scum->head.close(h->scum);
  if (h->debugger != nullptr) sdbg_close(h->debugger);
  *h = NoxManager::ScpiHandles{};
}

// The task lock serialises every use of the connection map with the tracing switch's walk.
struct MapLock {
  MapLock() { taskLock(); }
  ~MapLock() { taskUnlock(); }
  MapLock(const MapLock&) = delete;
  MapLock& operator=(const MapLock&) = delete;
};

}  // namespace

bool NoxManager::OpenScpiModules(NoxRemoteConnection* connection, Drvr_Handle* driver) {
  if (connection == nullptr || driver == nullptr || memMgr_ == nullptr) return false;
  {
    MapLock hold;
    if (connections_.count(connection) != 0) return false;
  }
  auto* h = new (std::nothrow) ScpiHandles;
  if (h == nullptr) return false;
  auto fail = [h](const char* text) {
    if (text != nullptr) corvid1_printf(1, "%s", text);
    closeChain(h);
    delete h;
    return false;
  };

  h->se = seInfo_ != nullptr ? se_open(memMgr_, seInfo_) : nullptr;
  if (h->se == nullptr) return fail("NoxManager::OpenScpiModules(): se_open() failed.\n");
  h->hrScpi = shr_;
  if (h->hrScpi == nullptr)
    return fail("NoxManager::OpenScpiModules(): no SCPI happening reporter.\n");

  h->language = commandTree_ != nullptr
                    ? scpi_languageOpen(memMgr_, static_cast<const Scpi_LanguageInfo*>(commandTree_),
                                        static_cast<const Scpi_LanguageInfo*>(commonTree_), nullptr)
                    : nullptr;
  if (h->language == nullptr)
    return fail("NoxManager::OpenScpiModules(): scpi_languageOpen() failed.\n");
  h->scpi = scpi_open(memMgr_, scpiArenaSize);
  if (h->scpi == nullptr) return fail(nullptr);
  h->scum = scumInfo_ != nullptr ? scum_open(memMgr_, *scumInfo_) : nullptr;
  if (h->scum == nullptr) return fail("NoxManager::OpenScpiModules(): scum_open() failed.\n");
  h->debugger = sdbg_open(memMgr_, driver, 1, sdbgLineWidth, sdbgLineCount);
  if (h->debugger == nullptr) return fail("NoxManager::OpenScpiModules(): sdbg_open() failed.\n");

  Scpi_Handle* p = h->scpi;
  p->registerHandle(p, "scum", h->scum);
  p->registerHandle(p, "semeval", h->se);
  p->registerHandle(p, "hapreporter", &h->hrScpi->reporter);
  p->registerHandle(p, "scpiHapreporter", h->hrScpi);
  p->registerHandle(p, "languageHandle", h->language);

  sdbg_registerHandle(h->debugger, "hapreporter", &h->hrScpi->reporter);
  sdbg_registerFunction(h->debugger, "FormattedSCPIData",
                        reinterpret_cast<Nox_Function>(ScpiDebugClbk), nullptr);
  // The parser reads and writes only through the debugger, which passes everything on.
  p->registerHandle(p, "scpiDebug", h->debugger);
  p->registerHandle(p, "inStream", h->debugger);
  p->registerHandle(p, "outStream", h->debugger);

  h->scum->registerHandle(h->scum, "istate", istate_);
  h->scum->registerHandle(h->scum, "memmgr", memMgr_);

  // Names the evaluator's table does not declare are refused; that is not an error here.
  Se_Handle* se = h->se;
  se->registerHandle(se, "istate", istate_);
  se->registerHandle(se, "rlock", rlock_);
  se->registerHandle(se, "hapreporter", &h->hrScpi->reporter);
  se->registerHandle(se, "scpiHr", h->hrScpi);
  se->registerHandle(se, "scpi", p);
  se->registerHandle(se, "latchManager", latchManager);
  se->registerHandle(se, "hwManager", hwManager);
  se->registerHandle(se, "resultsCoord", resultsCoord);
  se->registerHandle(se, "lanManager", lanManager);

  // Only the GPIB bus carries the status byte and service-request enable of the reporter.
  if (connection->GetConnType() == ConnGpib)
    h->hrScpi->registerHandle(h->hrScpi, "stream", driver);
  if (driver->registerHandle != nullptr)
    driver->registerHandle(driver, DRVR_NAME_HAPREPORTER, &h->hrScpi->reporter);

  MapLock hold;
  // The mode is read and set under the lock so a switch in between reaches this chain too.
  sdbg_setMode(h->debugger, static_cast<int16_t>(scpiDebugMode_));
  if (!connections_.emplace(connection, h).second) {
    closeChain(h);
    delete h;
    return false;
  }
  return true;
}

bool NoxManager::CloseScpiModules(NoxRemoteConnection* connection) {
  ScpiHandles* h = nullptr;
  {
    MapLock hold;
    auto it = connections_.find(connection);
    if (it == connections_.end()) return false;
    h = it->second;
    connections_.erase(it);
  }
  // Out of the map first, so the tracing switch never reaches a closed debugger.
  closeChain(h);
  delete h;
  return true;
}

Scpi_Handle* NoxManager::GetScpiLpHandle(NoxRemoteConnection* connection) {
  MapLock hold;
  auto it = connections_.find(connection);
  return it != connections_.end() ? it->second->scpi : nullptr;
}

bool NoxManager::GetScpiHandles(NoxRemoteConnection* connection, ScpiHandles*& handles) {
  MapLock hold;
  auto it = connections_.find(connection);
  if (it == connections_.end()) return false;
  handles = it->second;
  return true;
}

bool NoxManager::ParseScpi(NoxRemoteConnection* connection) {
  Scpi_Handle* parser = GetScpiLpHandle(connection);
  if (parser == nullptr) return false;
  int32_t result = 0;
  if (parser->parse(parser, &result) != hap_OK) {
    corvid1_printf(1, "NoxManager::ParseScpi() parse() failed.\n");
    return false;
  }
  return true;
}

void NoxManager::ScpiDebugCtrl(bool on) {
  const int32_t mode = on ? sdbgTrace : sdbgRecord;
  MapLock hold;
  if (scpiDebugMode_ == mode) return;
  scpiDebugMode_ = mode;
  for (auto& entry : connections_) sdbg_setMode(entry.second->debugger, static_cast<int16_t>(mode));
}

void NoxManager::ScpiDebugClbk(char** lines, short count, void*) {
  for (short i = 0; i < count; ++i)
    if (lines != nullptr && lines[i] != nullptr) corvid1_printf(0, "%s\n", lines[i]);
}
