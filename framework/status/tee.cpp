// Tee happening reporter.
#include "framework/status/tee.h"

#include <cstdarg>

#include "framework/memmgr.h"

const char tee_ident[] = "@(#)NOX Rev: 4.05.02; Tee Happening Reporter Rev 4.05";

namespace {

const char teeRevision[] = "4.05";

int tee_version(void*) { return nox_versionNumber(teeRevision); }

Hr_TeeHandle* teeOf(HapReporter* r) { return reinterpret_cast<Hr_TeeHandle*>(r); }

uint8_t tee_report(HapReporter* r, HapCode code) {
  Hr_TeeHandle* h = teeOf(r);
  if (h == nullptr || os_lockSemaphore(h->lock)) return 1;
  uint8_t result = 0;
  for (int i = 0; i < h->count; ++i) {
    HapReporter* out = h->reporters[i];
    if (out != nullptr && out->report(out, code) != 0) result = 1;
  }
  os_unlockSemaphore(h->lock);
  return result;
}

uint8_t tee_reportTextList(HapReporter* r, HapCode code, const char* format, va_list args) {
  Hr_TeeHandle* h = teeOf(r);
  if (h == nullptr || os_lockSemaphore(h->lock)) return 1;
  uint8_t result = 0;
  for (int i = 0; i < h->count; ++i) {
    HapReporter* out = h->reporters[i];
    if (out == nullptr) continue;
    va_list copy;   // every reporter reads the arguments from the start
    va_copy(copy, args);
    if (out->reportTextList(out, code, format, copy) != 0) result = 1;
    va_end(copy);
  }
  os_unlockSemaphore(h->lock);
  return result;
}

uint8_t tee_reportMessageList(HapReporter* r, HapCode code, const Mcat_MessageNode* message,
                              va_list args) {
  Hr_TeeHandle* h = teeOf(r);
  if (h == nullptr || os_lockSemaphore(h->lock)) return 1;
  uint8_t result = 0;
  for (int i = 0; i < h->count; ++i) {
    HapReporter* out = h->reporters[i];
    if (out == nullptr) continue;
    va_list copy;
    va_copy(copy, args);
    if (out->reportMessageList(out, code, message, copy) != 0) result = 1;
    va_end(copy);
  }
  os_unlockSemaphore(h->lock);
  return result;
}

int tee_setReporter(Hr_TeeHandle* h, int index, HapReporter* reporter) {
  if (h == nullptr || index < 0 || index >= h->count) return 1;
  if (os_lockSemaphore(h->lock)) return 1;
  h->reporters[index] = reporter;
  os_unlockSemaphore(h->lock);
  return 0;
}

HapCode tee_close(void* handle) {
  auto* h = static_cast<Hr_TeeHandle*>(handle);
  if (h == nullptr) return hap_fail;
  MemMgr* mm = h->memMgr;
  if (h->lock != nullptr) os_deleteSemaphore(mm, h->lock);
  if (h->reporters != nullptr) mm->release(mm, h->reporters);
  mm->release(mm, h);
  return hap_OK;
}

const Hr_TeeHandle teeTemplate = {
    {NOX_HEAD(tee_version, tee_close), tee_report, hr_reportTextGather, tee_reportTextList,
     hr_reportMessageGather, tee_reportMessageList},
    tee_setReporter,
    {nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported,
     nox_notSupported, nox_notSupported, nox_notSupported},
    nullptr, 0, nullptr, nullptr};

}  // namespace

Hr_TeeHandle* hr_openTee(MemMgr* memMgr, int n) {
  if (memMgr == nullptr || n < 0) return nullptr;
  Hr_TeeHandle* h = nox_allocHandle(memMgr, teeTemplate);
  if (h == nullptr) return nullptr;
  h->memMgr = memMgr;
  h->count = n;
  h->lock = os_createLockingSemaphore(memMgr, "thr");
  if (h->lock == nullptr) {
    memMgr->release(memMgr, h);
    return nullptr;
  }
  if (n > 0) {
    h->reporters = static_cast<HapReporter**>(
        memMgr->allocateZeroed(memMgr, static_cast<size_t>(n), sizeof(HapReporter*)));
    if (h->reporters == nullptr) {
      tee_close(h);   // the lock goes too
      return nullptr;
    }
  }
  return h;
}
