// The GPIB calls: driver commands on the session.
#include <algorithm>

#include "src/vrim/src/m_vrim/vrimint.h"

namespace {
int32_t send16(INST id, int32_t command, int32_t value) {
  return vrim_call(id, [&](isession* s) {
    uint16_t v = static_cast<uint16_t>(value);
    return s->cmd16(command, &v);
  });
}
int32_t send32(INST id, int32_t command, int32_t value) {
  return vrim_call(id, [&](isession* s) { return s->cmd32(command, &value); });
}
}  // namespace

int32_t igpibbusstatus(INST id, int32_t request, int32_t* value) {
  return vrim_call(id, [&](isession* s) {
    if (value == nullptr) return int32_t{I_ERR_PARAM};
    uint16_t v = static_cast<uint16_t>(request);
    const int32_t r = s->cmd16(QXINST_GPIB_BUSSTATUS, &v);
    *value = v;
    return r;
  });
}

int32_t igpibrenctl(INST id, int32_t state) { return send16(id, QXINST_GPIB_REN, state); }
int32_t igpibatnctl(INST id, int32_t state) { return send16(id, QXINST_GPIB_ATN, state); }
int32_t igpibpulseifc(INST id) {
  return vrim_call(id, [&](isession* s) { return s->cmd(QXINST_GPIB_PULSEIFC, 0, 0, nullptr); });
}
int32_t igpibllo(INST id) {
  return vrim_call(id, [&](isession* s) { return s->cmd(QXINST_GPIB_LLO, 0, 0, nullptr); });
}

int32_t igpibsendcmd(INST id, const char* bytes, int32_t count) {
  return vrim_call(id, [&](isession* s) {
    if (bytes == nullptr || count < 0) return int32_t{I_ERR_PARAM};
    s->lock_session();
    int32_t r = 0;
    for (int32_t at = 0; at < count && r == 0; at += 40) {
      const int32_t n = std::min<int32_t>(40, count - at);
      r = s->cmd(QXINST_GPIB_SENDCMD, n, 1, const_cast<char*>(bytes + at));
    }
    s->unlock_session();
    return r;
  });
}

int32_t igpibpassctl(INST id, int32_t busAddress) { return send32(id, QXINST_GPIB_PASSCTL, busAddress); }
int32_t igpibppoll(INST id, int32_t* value) {
  return vrim_call(id, [&](isession* s) { return value ? s->cmd32(QXINST_GPIB_PPOLL, value) : I_ERR_PARAM; });
}
int32_t igpibppollconfig(INST id, int32_t value) { return send32(id, QXINST_GPIB_PPOLLCONFIG, value); }
int32_t igpibppollresp(INST id, int32_t value) { return send32(id, QXINST_GPIB_PPOLLRESP, value); }
int32_t igpibbusaddr(INST id, int32_t busAddress) { return send32(id, QXINST_GPIB_BUSADDR, busAddress); }
int32_t igpibsett1delay(INST id, int32_t ns) {
  return send16(id, QXINST_GPIB_SETT1, std::clamp(ns, 350, 2400));
}
int32_t igpibgett1delay(INST id, int32_t* ns) {
  return vrim_call(id, [&](isession* s) {
    if (ns == nullptr) return int32_t{I_ERR_PARAM};
    uint16_t v = 0;
    const int32_t r = s->cmd16(QXINST_GPIB_GETT1, &v);
    *ns = v;
    return r;
  });
}
