// SRQ and interrupt handlers of a session, the library's interrupt on/off callbacks to the driver,
// interrupts off and on, and the wait for a handler.
#include <cstdlib>

#include "src/vrim/src/m_vrim/vrim.h"
#include "src/vrim/src/m_vrim/vrimint.h"

namespace {

vrim_lock* g_intrProcLock = nullptr;
int32_t g_intrProcLockReady = 0;
vrim_lock* g_intrOffLock = nullptr;
int32_t g_intrOffLockReady = 0;

void initIntrProcLock() { g_intrProcLock = new vrim_lock; }
void initIntrOffLock() { g_intrOffLock = new vrim_lock; }

vrim_lock* intrProcLock() {
  vrim_call_once(&g_intrProcLockReady, initIntrProcLock);
  return g_intrProcLock;
}
vrim_lock* intrOffLock() {
  vrim_call_once(&g_intrOffLockReady, initIntrOffLock);
  return g_intrOffLock;
}

}  // namespace

void ivrim_srq_handler(void* session) { static_cast<isession*>(session)->dosrq(); }
void ivrim_intr_handler(void* session, int32_t reason, int32_t value) {
  static_cast<isession*>(session)->dointr(reason, value);
}

void callback_informintronoff(Vrim_IntrProc routine, int32_t on) {
  Vrim_ProcData* pd = vrim_proc_data();
  vrim_take(intrProcLock(), vrim_lock::EXCLUSIVE);
  Vrim_IntrProcNode** link = &pd->intrProcs;
  while (*link != nullptr && (*link)->routine != routine) link = &(*link)->next;
  if (on) {
    if (*link != nullptr) {
      vrim_put_log("Internal HOLLEN driver error, 69");
    } else {
      auto* node = static_cast<Vrim_IntrProcNode*>(std::malloc(sizeof(Vrim_IntrProcNode)));
      if (node != nullptr) {
        *node = {pd->intrProcs, routine};
        pd->intrProcs = node;
        routine(pd->intrOffCount == 0 ? 1 : 0);
      }
    }
  } else if (*link == nullptr) {
    vrim_put_log("Internal HOLLEN driver error, 42");
  } else {
    Vrim_IntrProcNode* gone = *link;
    *link = gone->next;
    std::free(gone);
  }
  vrim_give();
}

void callback_whatisintr(int32_t* state) { *state = vrim_proc_data()->intrOffCount == 0 ? 1 : 0; }

void call_hollenintrproc(int32_t on) {
  vrim_take(intrProcLock(), vrim_lock::EXCLUSIVE);
  for (Vrim_IntrProcNode* n = vrim_proc_data()->intrProcs; n != nullptr; n = n->next) n->routine(on);
  vrim_give();
}

int32_t xintroff() {
  Vrim_ProcData* pd = vrim_proc_data();
  vrim_take(intrOffLock(), vrim_lock::EXCLUSIVE);
  const bool first = ++pd->intrOffCount == 1;
  vrim_give();
  if (first) call_hollenintrproc(0);
  return 0;
}

int32_t xintron() {
  Vrim_ProcData* pd = vrim_proc_data();
  vrim_take(intrOffLock(), vrim_lock::EXCLUSIVE);
  if (pd->intrOffCount == 0) {
    vrim_give();
    return I_ERR_PARAM;
  }
  const bool last = --pd->intrOffCount == 0;
  vrim_give();
  if (last) call_hollenintrproc(1);
  return 0;
}

int32_t iintroff() { return vrim_seterror(xintroff(), 0); }
int32_t iintron() { return vrim_seterror(xintron(), 0); }

int32_t iwaithdlr(int32_t timeoutMs) {
  if (vrim_setwaithdlr() != 0) return vrim_seterror(I_ERR_OS, 0);
  const bool off = vrim_proc_data()->intrOffCount != 0;
  if (off) call_hollenintrproc(1);
  const int32_t r = vrim_dowaithdlr(timeoutMs);
  if (vrim_proc_data()->intrOffCount != 0) call_hollenintrproc(0);
  return vrim_seterror(r == 0 ? 0 : I_ERR_OS, 0);
}

int32_t igetsig() { return vrim_seterror(0, 0); }
int32_t isetsig() { return vrim_seterror(0, 0); }

namespace {
int32_t sessionType(isession* s, int32_t* type) {
  const int32_t r = s->cmd32(QXINST_SESSTYPE, type);
  if (r != 0) return r;
  return *type == 1 || *type == 2 ? 0 : I_ERR_NOTSUPP;
}
}  // namespace

int32_t ionsrq(INST id, I_SRQ_HANDLER handler) {
  return vrim_call(id, [&](isession* s) {
    int32_t type = 0;
    const int32_t r = sessionType(s, &type);
    if (r != 0) return r;
    s->srqHandler = handler;
    return s->setwantsrq(handler != nullptr);
  });
}

int32_t igetonsrq(INST id, I_SRQ_HANDLER* handler) {
  return vrim_call(id, [&](isession* s) {
    int32_t type = 0;
    const int32_t r = sessionType(s, &type);
    if (r != 0) return r;
    if (handler == nullptr) return int32_t{I_ERR_PARAM};
    *handler = s->srqHandler;
    return int32_t{0};
  });
}

int32_t ionintr(INST id, I_INTR_HANDLER handler) {
  return vrim_call(id, [&](isession* s) {
    s->intrHandler = handler;
    return s->setwantintr(handler != nullptr);
  });
}

int32_t igetonintr(INST id, I_INTR_HANDLER* handler) {
  return vrim_call(id, [&](isession* s) {
    if (handler == nullptr) return int32_t{I_ERR_PARAM};
    *handler = s->intrHandler;
    return int32_t{0};
  });
}

int32_t isetintr(INST id, int32_t condition, int32_t value) {
  return vrim_call(id, [&](isession* s) {
    if (condition < 0 || condition > 31) return int32_t{I_ERR_PARAM};
    return s->setintrreason(condition, value);
  });
}
