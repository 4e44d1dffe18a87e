// The instrument manager: module groups, global handles and instrument-state files.
#include "manager/NoxManager.h"

#include <cstring>
#include <new>

#include "board/LanManager.h"
#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "framework/mcat.h"
#include "framework/memmgr.h"
#include "framework/rlock.h"
#include "framework/semeval/semeval.h"
#include "framework/status/hihr.h"
#include "framework/status/hihr_table.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "framework/status/tee.h"
#include "framework/units/scum.h"
#include "generated/params/istate_params.h"
#include "src/diag/sysdiag.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/nox/callbacks/FpKeyFilter.h"
#include "src/scpi/notify.h"


NoxManager* noxManager = nullptr;
HrScpiHandle* hrScpiHandle = nullptr;
Se_Handle* semevalHandle = nullptr;
Fp2_AFHandle* afHandle = nullptr;
Fp2_MenuHandle* menuHandle = nullptr;
void* resultsCoord = nullptr;

namespace {

constexpr uint32_t stateImageLimit = 0x100000;
constexpr int revisionBufferSize = 32;

void releaseLock(Os_LockingSemaphore* lock) {
  if (lock != nullptr) assert_releaseOwnedMutex(lock->sem);
}

}  // namespace

NoxManager::NoxManager(const HrScpi_InfoData* const* shrInfo, const Hihr_Info* hihrInfo,
                       const Is_Info* isInfo, const Scum_InfoData* const* scumInfo,
                       const Rlock_InfoData* const* rlInfo, const Se_Info* seInfo,
                       const Mcat_Info* mcatInfo, const void* commandTree, const void* commonTree,
                       const Fp2_ControlInfo* fpInfo)
    : SavRcl("/save/state"),
      shrInfo_(shrInfo),
      hihrInfo_(hihrInfo),
      isInfo_(isInfo),
      scumInfo_(scumInfo),
      rlInfo_(rlInfo),
      seInfo_(seInfo),
      mcatInfo_(mcatInfo),
      commandTree_(commandTree),
      commonTree_(commonTree),
      fpInfo_(fpInfo),
      stateRegion_(REG_nvramRegion) {
  OpenGlobalModules();
  OpenHappeningReporters();
  OpenFpModules();
  handles_ = new (std::nothrow) CNoxHandles(this);
  assert_addReleaseHook(releaseForFailedTask, this);
  // The remote interfaces: LAN, then GPIB, then USB; a failure leaves that one absent.
  if (servers() != nullptr) {
    ownsServers_ = true;
    LanRemoteStart();
    GpibRemoteStart();
    UsbRemoteStart();
  }
  if (lanManager != nullptr)
    lanManager->Attach(LanSubject::EVENT_NETWORK_RESTARTING | LanSubject::EVENT_NETWORK_RESTARTED, this);
}

namespace {
// Written once before the manager is created, read by its starts.
NoxManager::RemoteOverrides overrides;
const NoxRemoteStarts* remoteStarts = nullptr;
}  // namespace

void NoxManager::SetRemoteOverrides(const RemoteOverrides& values) { overrides = values; }
const NoxManager::RemoteOverrides& NoxManager::remoteOverrides() { return overrides; }
void NoxManager::SetRemoteStarts(const NoxRemoteStarts* starts) { remoteStarts = starts; }

const NoxRemoteStarts* NoxManager::servers() { return remoteStarts; }

bool NoxManager::LanRemoteStart() { return servers() != nullptr && servers()->lanStart(this); }
bool NoxManager::LanRemoteStop() { return servers() != nullptr && servers()->lanStop(this); }
bool NoxManager::GpibRemoteStart() { return servers() != nullptr && servers()->gpibStart(this); }
void NoxManager::GpibRemoteStop() {
  if (servers() != nullptr) servers()->gpibStop(this);
}
bool NoxManager::UsbRemoteStart() { return servers() != nullptr && servers()->usbStart(this); }
void NoxManager::UsbRemoteStop() {
  if (servers() != nullptr) servers()->usbStop(this);
}

void NoxManager::Update(LanSubject* subject) {
  const unsigned int event = subject->GetEvent();
  corvid1_printf(3, "NoxManager::Update() called,  event=%d\n", static_cast<int>(event));
  if (event == LanSubject::EVENT_NETWORK_RESTARTED) {
    if (!LanRemoteStart())
      corvid1_printf(1, "NoxManager::LanRemoteStart() failed\n");
    else if (lanManager != nullptr && lanManager->IPConfigMethod() == 2)
      corvid1_printf(1, "NoxManager::LanRemoteStart() config_dhcp_rollover_to_static\n");
  } else if (event == LanSubject::EVENT_NETWORK_RESTARTING) {
    if (!LanRemoteStop()) corvid1_printf(1, "NoxManager::LanRemoteStop() failed\n");
  } else {
    corvid1_printf(1, "ERROR: NoxManager::Update() for event=%d not handled\n", static_cast<int>(event));
  }
}

NoxManager::~NoxManager() {
  // The running system never destroys the manager; tests do, so everything is given back.
  assert_removeReleaseHook(releaseForFailedTask, this);
  if (ownsServers_ && servers() != nullptr) servers()->deleteServers(this);
  delete handles_;
  if (fp2_) fp2_->head.close(fp2_);
  if (se_) se_->head.close(se_);
  if (scum_) scum_->head.close(scum_);
  if (hist_) hist_->reporter.head.close(hist_);
  if (hihr_) hihr_->reporter.head.close(hihr_);
  if (fpTee_) fpTee_->reporter.head.close(fpTee_);
  if (tee_) tee_->reporter.head.close(tee_);
  if (shr_) shr_->reporter.head.close(shr_);
  if (rlock_) rlock_->head.close(rlock_);
  if (mcat_) mcat_->head.close(mcat_);
  if (savRcl_) savRcl_->head.close(savRcl_);
  if (istate_) istate_->head.close(istate_);
  if (memMgr_) memMgr_->close(memMgr_);
}

void NoxManager::releaseForFailedTask(void* self) {
  auto* m = static_cast<NoxManager*>(self);
  if (m->istate_) releaseLock(m->istate_->lockSem);
  if (m->rlock_)
    for (int i = 0; i < m->rlock_->resourceCount; ++i) releaseLock(m->rlock_->locks[i]);
  if (m->shr_) releaseLock(m->shr_->lock);
  if (m->tee_) releaseLock(m->tee_->lock);
  if (m->fpTee_) releaseLock(m->fpTee_->lock);
  if (m->hihr_) releaseLock(m->hihr_->lock);
  if (m->hist_) releaseLock(m->hist_->lock);
}

bool NoxManager::OpenGlobalModules() {
  memMgr_ = os_memMgrOpen();
  if (memMgr_ == nullptr) return false;
  istate_ = is_open(memMgr_, isInfo_);
  if (istate_ == nullptr) return false;
  savRcl_ = savRcl_open(memMgr_);
  if (savRcl_ == nullptr) return false;
  if (savRcl_->registerFunction(savRcl_, "read", Read, nullptr) != hap_OK) {
    corvid1_printf(1, "NoxManager: registerFunction() failed for read.\n");
    return false;
  }
  if (savRcl_->registerFunction(savRcl_, "write", Write, nullptr) != hap_OK) {
    corvid1_printf(1, "NoxManager: registerFunction() failed for write.\n");
    return false;
  }
  // Every state block lives in the C heap.
  for (const char* group :
       {"scumMemoryHandle", "nvramFPHandle", "nvramNonFPHandle", "ramFPHandle", "ramNonFPHandle"})
    istate_->registerHandle(istate_, group, memMgr_);
  if (istate_->start(istate_) != hap_OK) {
    corvid1_printf(1, "NoxManager::OpenGlobalModules() globalHandles.istateHandle->start() failed.\n");
    return false;
  }
  if (istate_->init(istate_, nullptr, 0) != hap_OK) {
    corvid1_printf(1, "NoxManager::OpenGlobalModules() globalHandles.istateHandle->init() failed.\n");
    return false;
  }
  if (mcatInfo_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenGlobalModules() qarnInfo.mcatInfo invalid.\n");
    return false;
  }
  mcat_ = mcat_open(memMgr_, mcatInfo_);
  if (mcat_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenGlobalModules() mcat_open() failed.\n");
    return false;
  }
  if (rlInfo_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenGlobalModules() qarnInfo.rlInfo invalid.\n");
    return false;
  }
  rlock_ = rl_open(memMgr_, *rlInfo_);
  if (rlock_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenGlobalModules() rl_open() failed.\n");
    return false;
  }
  shr_ = shrInfo_ ? shr_open(memMgr_, *shrInfo_) : nullptr;
  if (shr_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenGlobalModules(): shr_open() failed.\n");
    return false;
  }
  shr_->registerFunction(shr_, "errorNotify", reinterpret_cast<Nox_Function>(errorNotify), nullptr);
  return true;
}

bool NoxManager::OpenHappeningReporters() {
  if (memMgr_ == nullptr) return false;
  tee_ = hr_openTee(memMgr_, 2);
  if (tee_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenHappeningReporters(): hr_openTee() failed for tee.\n");
    return false;
  }
  fpTee_ = hr_openTee(memMgr_, 2);
  if (fpTee_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenHappeningReporters(): hr_openTee() failed for fp tee.\n");
    return false;
  }
  hihr_ = hihr_open(memMgr_, hihrInfo_, HIHR_NORMAL);
  if (hihr_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenHappeningReporters(): hihr_open( ..., HIHR_NORMAL ) failed.\n");
    return false;
  }
  hist_ = hihr_open(memMgr_, hihrInfo_, HIHR_HISTBUFF);
  if (hist_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenHappeningReporters(): hihr_open( ..., HIHR_HISTBUFF ) failed.\n");
    return false;
  }
  hihr_->registerHandle(hihr_, "mcatHandle", mcat_);
  hist_->registerHandle(hist_, "mcatHandle", mcat_);
  fpTee_->setReporter(fpTee_, 0, &hihr_->reporter);
  fpTee_->setReporter(fpTee_, 1, &hist_->reporter);
  tee_->setReporter(tee_, 0, &fpTee_->reporter);
  // Output 1 carries happenings reported outside SCPI connections to the SCPI error queue and
  // status registers; left empty they would only ever reach the front panel.
  tee_->setReporter(tee_, 1, shr_ ? &shr_->reporter : nullptr);
  hihr_->registerFunction(hihr_, "update", reinterpret_cast<Nox_Function>(displayHIHRUpdate),
                          nullptr);
  return true;
}

bool NoxManager::OpenFpModules() {
  if (fpInfo_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenFpModules(): qarnInfo.fpControlInfo invalid.\n");
    return false;
  }
  Fp2_Handle* fp = fp2_open(memMgr_, fpInfo_, 1, nullptr);
  if (fp == nullptr) {
    corvid1_printf(1, "NoxManager::OpenFpModules(): fp2_open() failed.\n");
    return false;
  }
  fp2_ = fp;
  se_ = seInfo_ != nullptr ? se_open(memMgr_, seInfo_) : nullptr;
  if (se_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenFpModules(): se_open() failed.\n");
    return false;
  }
  scum_ = scumInfo_ != nullptr ? scum_open(memMgr_, *scumInfo_) : nullptr;
  if (scum_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenFpModules(): scum_open() failed.\n");
    return false;
  }
  af_ = static_cast<Fp2_AFHandle*>(fp->getHandle(fp, "afhandle"));
  if (af_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenFpModules(): getHandle( ..., \"afhandle\" ) failed.\n");
    return false;
  }
  menu_ = static_cast<Fp2_MenuHandle*>(fp->getHandle(fp, "menuHandle"));
  if (menu_ == nullptr) {
    corvid1_printf(1, "NoxManager::OpenFpModules(): getHandle( ..., \"softKeyMenu\" ) failed.\n");
    return false;
  }
  // A readout that is not accepted is logged; the rest of the engine still opens.
  if (af_->fpa_registerFunction(af_, "AFDisplay", reinterpret_cast<Nox_Function>(AFDisplayCallback),
                                nullptr) != hap_OK)
    corvid1_printf(1, "NoxManager::OpenFpModules(): registerFunction( ..., \"AFDisplay\" ) failed.\n");
  fp->registerFunction(fp, "keyPress", reinterpret_cast<Nox_Function>(keyPressCallback), nullptr);
  menu_->registerFunction(menu_, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplayCallback),
                          nullptr);
  fp->registerFunction(fp, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplayCallback), nullptr);
  fp->registerFunction(fp, "MenuTitle", reinterpret_cast<Nox_Function>(menuTitleCallback), nullptr);
  fp->registerFunction(fp, "MenuDone", reinterpret_cast<Nox_Function>(menuDoneCallback), nullptr);
  fp->registerHandle(fp, "mcat", mcat_);
  fp->registerHandle(fp, "semeval", se_);
  fp->registerHandle(fp, "scum", scum_);
  fp->registerHandle(fp, "hapreporter", tee_ ? &tee_->reporter : nullptr);
  // Not in the control object's name table: refused, as the engine expects.
  fp->registerHandle(fp, "hihrHist", hist_);
  fp->registerHandle(fp, "hihr", hihr_);
  // Names the evaluator's table does not declare are refused; that is not an error here.
  se_->registerHandle(se_, "hapreporter", fpTee_ ? &fpTee_->reporter : nullptr);
  se_->registerHandle(se_, "istate", istate_);
  se_->registerHandle(se_, "rlock", rlock_);
  scum_->registerHandle(scum_, "istate", istate_);
  fp->enable(fp, 1);
  return true;
}

// ---- state files ----

HapCode NoxManager::Read(void*, uint32_t position, uint32_t length, void* buffer, void*,
                         SavRcl_Handle*, void*, void*) {
  if (SavRcl::io == nullptr || !SavRcl::io->Seek(static_cast<long>(position))) return hap_fail;
  return SavRcl::io->Read(static_cast<unsigned char*>(buffer), length) ? hap_OK : hap_fail;
}

HapCode NoxManager::Write(void*, uint32_t position, uint32_t length, void* buffer, void*,
                          SavRcl_Handle*, void*, void*) {
  if (SavRcl::io == nullptr || !SavRcl::io->Seek(static_cast<long>(position))) return hap_fail;
  return SavRcl::io->Write(static_cast<const unsigned char*>(buffer), length) ? hap_OK : hap_fail;
}

void NoxManager::reportRecallFault(const char* text) {
  if (shr_ != nullptr) shr_->reporter.reportText(&shr_->reporter, hap_savRclMemoryLost, text);
}

bool NoxManager::Save(short reg) {
  char path[SAVRCL_PATH_MAX];
  PathFromReg(reg, path);
  if (io == nullptr || !io->Open(path, SavRclFileIo::WRITE)) {
    corvid1_printf(1, "NoxManager::Save: Open(%s) failed.\n", path);
    if (shr_ != nullptr) shr_->reporter.reportText(&shr_->reporter, hap_fail, "storage fault");
    return false;
  }
  bool result = Save();
  if (!io->Close()) {
    corvid1_printf(1, "NoxManager::Save: Close(%s) failed.\n", path);
    result = false;
  }
  // A save that did not complete is never answered as done.
  if (!result && shr_ != nullptr) shr_->reporter.reportText(&shr_->reporter, hap_fail, "storage fault");
  return result;
}

bool NoxManager::Save() {
  if (savRcl_ == nullptr || istate_ == nullptr) return false;
  char revision[revisionBufferSize];
  version_getVersion(revision);
  savRcl_->beginWrite(savRcl_, nullptr, stateImageLimit);
  savRcl_->writeItem(savRcl_, revision, static_cast<uint32_t>(strlen(revision) + 1));
  HapCode hap = istate_->regionSave(istate_, stateRegion_, savRcl_, 0);
  if (hap != hap_OK) corvid1_printf(1, "NoxManager::Save: regionSave failed (hap=%d)\n", hap);
  // The closing check must reach the file too, or the file cannot be recalled.
  const bool closed = savRcl_->endWrite(savRcl_) != 0 && savRcl_->status(savRcl_) == hap_OK;
  if (hap == hap_OK && !closed) corvid1_printf(1, "NoxManager::Save: endWrite failed.\n");
  return hap == hap_OK && closed;
}

bool NoxManager::Recall(short reg) {
  char path[SAVRCL_PATH_MAX];
  PathFromReg(reg, path);
  recallSize_ = io != nullptr ? io->Size(path) : -1;
  if (io == nullptr || recallSize_ < 0 || !io->Open(path, SavRclFileIo::READ)) {
    reportRecallFault("storage fault");
    corvid1_printf(1, "NoxManager::Recall: Open(%s) failed.\n", path);
    return false;
  }
  bool result = Recall();
  if (!io->Close()) {
    corvid1_printf(1, "NoxManager::Recall: Close(%s) failed.\n", path);
    return false;
  }
  return result;
}

bool NoxManager::Recall() {
  if (savRcl_ == nullptr || istate_ == nullptr) {
    reportRecallFault("storage fault");
    return false;
  }
  char current[revisionBufferSize];
  version_getVersion(current);
  const uint32_t size =
      recallSize_ > 0 && recallSize_ <= static_cast<long>(stateImageLimit) ? static_cast<uint32_t>(recallSize_) : 0;

  // The revision rule first: a file of another firmware is refused by name.
  auto checkRevision = [&]() -> bool {
    if (savRcl_->peekItemLength(savRcl_) != strlen(current) + 1) {
      reportRecallFault("saved state version is not supported");
      corvid1_printf(1, "NoxManager::Recall: saved state version is not supported.\n");
      return false;
    }
    char stored[revisionBufferSize] = {};
    if (savRcl_->readItem(savRcl_, stored, sizeof stored) != strlen(current) + 1) {
      reportRecallFault("storage fault");
      return false;
    }
    stored[sizeof stored - 1] = '\0';
    if (strcmp(stored, current) != 0) {
      reportRecallFault("saved state version is not supported");
      corvid1_printf(1, "NoxManager::Recall: saved state version %s is not supported.\n", stored);
      return false;
    }
    return true;
  };

  // Pass 1 checks the whole file, closing checksum included, before any state changes.
  savRcl_->beginRead(savRcl_, nullptr, size);
  if (!checkRevision()) return false;
  uint8_t chunk[256];
  uint32_t rest = size >= savRcl_->position(savRcl_) + 4 ? size - savRcl_->position(savRcl_) - 4 : 0;
  while (rest > 0 && savRcl_->status(savRcl_) == hap_OK) {
    uint32_t n = rest < sizeof chunk ? rest : static_cast<uint32_t>(sizeof chunk);
    savRcl_->readBytes(savRcl_, chunk, n);
    rest -= n;
  }
  if (size < 4 || savRcl_->endRead(savRcl_) != hap_OK) {
    reportRecallFault("storage fault");
    corvid1_printf(1, "NoxManager::Recall: state file is damaged.\n");
    return false;
  }

  // Pass 2 loads it; the region is itself checked whole before any block changes.
  savRcl_->beginRead(savRcl_, nullptr, size);
  if (!checkRevision()) return false;
  HapCode hap = istate_->regionRecall(istate_, stateRegion_, savRcl_);
  if (hap != hap_OK) {
    reportRecallFault("storage fault");
    corvid1_printf(1, "NoxManager::Recall: regionRecall failed (hap=%d)\n", hap);
  }
  savRcl_->endRead(savRcl_);
  return hap == hap_OK;
}
