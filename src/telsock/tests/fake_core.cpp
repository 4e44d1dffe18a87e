#include "src/telsock/tests/fake_core.h"

#include <cstdlib>
#include <cstring>

FakeCore fakeCore;

namespace {

const DrvrTransportOps* transportOps = nullptr;
std::atomic<int> liveHandles{0};

}  // namespace

void telsock_coreSetTransport(const DrvrTransportOps* ops) { transportOps = ops; }

Drvr_Handle* telsock_coreOpenInit(MemMgr* memMgr, int32_t connectionType, int32_t* error) {
  auto* h = static_cast<DrvrCoreHandle*>(std::calloc(1, sizeof(DrvrCoreHandle)));
  h->ops = transportOps;
  h->transport = std::calloc(1, transportOps->transportSize);
  h->connectionType = connectionType;
  h->memMgr = memMgr;
  h->validityMarker = DRVR_CORE_MARK;
  *error = 0;
  ++liveHandles;
  std::lock_guard<std::mutex> g(fakeCore.lock);
  fakeCore.opening.insert(&h->head);
  return &h->head;
}

int32_t telsock_coreConnectCallout(Drvr_Handle* handle, Drvr_ConnectCallout callout, void* data) {
  auto* h = drvrcore_cast(handle);
  {
    std::lock_guard<std::mutex> g(fakeCore.lock);  // the core keeps these under its handle lock
    h->connectCallout = callout;
    h->connectCalloutData = data;
  }
  if (!callout) return DRVR_ERR_PARAMETER;
  return callout(handle, 1, data);
}

void fakeCoreClose(Drvr_Handle* handle) {
  auto* h = drvrcore_cast(handle);
  bool locked = false;
  h->ops->closeDriver(handle, 1, &locked);
  h->ops->inputAbort(handle, DRVR_ERR_INVALID_HANDLE, &locked);
  h->ops->outputAbort(handle, DRVR_ERR_INVALID_HANDLE, &locked);
  h->ops->closeDriver(handle, 0, &locked);
  std::free(h->transport);
  h->validityMarker = 0;
  std::free(h);
  ++fakeCore.closes;
  --liveHandles;
}

int fakeCoreLiveHandles() { return liveHandles.load(); }

int32_t telsock_coreOpenComplete(Drvr_Handle* handle, int32_t* error) {
  {
    std::lock_guard<std::mutex> g(fakeCore.lock);
    fakeCore.opening.erase(handle);
  }
  fakeCore.openingEnded.notify_all();
  if (*error != 0) {
    fakeCoreClose(handle);
    return *error;
  }
  return 0;
}

int32_t telsock_coreReportError(Drvr_Handle*, int32_t* current, int32_t, int32_t*,
                                const char* routine, const char*, int32_t, bool, bool*) {
  if (*current > 0) {
    std::lock_guard<std::mutex> g(fakeCore.lock);
    fakeCore.reports.push_back(routine);
    *current = -*current;
  }
  return 0;
}

int32_t telsock_coreUnlockHndl(Drvr_Handle*, bool* handleLocked) {
  if (handleLocked) *handleLocked = false;
  ++fakeCore.unlocks;
  return 0;
}

int32_t telsock_coreDisconnectDrvr(Drvr_Handle* handle, bool, bool* handleLocked) {
  ++fakeCore.disconnects;
  auto* h = drvrcore_cast(handle);
  h->ops->inputAbort(handle, DRVR_ERR_DISCONNECT, handleLocked);
  Drvr_ConnectCallout callout;
  void* data;
  {
    std::unique_lock<std::mutex> g(fakeCore.lock);
    fakeCore.openingEnded.wait(g, [&] { return fakeCore.opening.count(handle) == 0; });
    callout = h->connectCallout;
    data = h->connectCalloutData;
  }
  if (callout) callout(handle, 0, data);
  return 0;
}

int32_t telsock_coreDevclrReport(Drvr_Handle*, bool) {
  ++fakeCore.devclrReports;
  return 0;
}

int32_t telsock_coreSpollRequest(Drvr_Handle* handle, uint8_t* statusByte, bool, bool*) {
  auto* h = drvrcore_cast(handle);
  *statusByte = h->statusByte;
  h->statusByte &= static_cast<uint8_t>(~DRVR_STB_RQS);
  ++fakeCore.spollRequests;
  return 0;
}
