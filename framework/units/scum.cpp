// The units and cast manager module.
#include "framework/units/scum.h"

#include <cstring>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"

// Implements the module handle that converts a value from one unit description to another.
// scum_open creates the handle, scumRegisterHandle attaches the state that conversions may read,
// and scumConvert runs the chain of casts, modifiers and canonical conversions. scum_readParm is
// the shared way for conversion routines to fetch a record's parameter. Until a state is
// registered, such reads fail with hap_SCUMISReadFail.
const char scum_revision[] = "4.00";
const char scum_ident[] = "@(#)NOX Rev: 4.05.02; scum Rev 4.00";

namespace {

int infoVersion(const void*) { return SCUM_VERSION; }

int scumVersion(void*) { return nox_versionNumber(scum_revision); }

// The handle goes back to the memory manager it currently holds, so registering another "memmgr"
// changes where it is released.
HapCode scumClose(void* handle) {
  auto* h = static_cast<Scum_Handle*>(handle);
  if (h && h->memMgr) h->memMgr->release(h->memMgr, h);
  return hap_OK;
}

// Cast slot of `type` in the unit's map, or SCUM_NO_CAST.
uint8_t castSlot(const Scum_Sud* sud, uint8_t type) {
  const Scum_TypeMap* map = sud->typeMap;
  if (!map || !map->slots || type >= map->count) return SCUM_NO_CAST;
  const uint8_t slot = map->slots[type];
  // The slot number later indexes the casts array, so a map entry beyond its size is treated as no
  // cast.
  return slot < SCUM_CAST_SLOTS ? slot : SCUM_NO_CAST;
}

HapCode scumConvert(Scum_Handle* h, void* out, const void* in, uint8_t outType,
                    const Scum_Sud* outSud, uint8_t inType, const Scum_Sud* inSud) {
  // Everything is validated before the first cast, so these failures leave *out untouched.
  if (!inSud || !outSud || !inSud->casts || !outSud->casts || !out || !in)
    return hap_SCUMSystemError;
  const uint8_t inSlot = castSlot(inSud, inType);
  const uint8_t outSlot = castSlot(outSud, outType);
  if (inSlot == SCUM_NO_CAST || outSlot == SCUM_NO_CAST) return hap_SCUMSystemError;
  const Scum_CastFn castIn = inSud->casts->slot[inSlot].toWork;
  const Scum_CastFn castOut = outSud->casts->slot[outSlot].fromWork;
  if (!castIn || !castOut) return hap_SCUMSystemError;

  // Two scratch values used alternately: each step reads the current one and writes the other,
  // which becomes current whatever the step returned.
  alignas(16) unsigned char scratch[2][32];
  // Cleared so that a step that writes less than a full buffer leaves zeros, not stack garbage.
  // Each step has 32 bytes to write to.
  std::memset(scratch, 0, sizeof scratch);
  int cur = 0;

  HapCode rc = castIn(scratch[cur], in, inSud->valueExponent, inSud->workExponent);

  auto step = [&](auto&& fn) {
    const HapCode code = fn(scratch[1 - cur], scratch[cur]);
    cur = 1 - cur;
    rc = code;
  };
  // The order is fixed: input modifier (direction 0), input unit to canonical, canonical to output
  // unit, output modifier (direction 1). Absent steps are skipped, and after a failure the
  // remaining ones are too.
  if (rc == hap_OK && inSud->modifier && inSud->modifier->modify) {
    step([&](void* o, const void* i) {
      return inSud->modifier->modify(h, o, i, 0, inSud->modifier, inSud->workExponent);
    });
  }
  if (rc == hap_OK && inSud->canonical && inSud->canonical->to) {
    step([&](void* o, const void* i) {
      return inSud->canonical->to(h, o, i, inSud->canonical, inSud->workExponent);
    });
  }
  if (rc == hap_OK && outSud->canonical && outSud->canonical->from) {
    step([&](void* o, const void* i) {
      return outSud->canonical->from(h, o, i, outSud->canonical, outSud->workExponent);
    });
  }
  if (rc == hap_OK && outSud->modifier && outSud->modifier->modify) {
    step([&](void* o, const void* i) {
      return outSud->modifier->modify(h, o, i, 1, outSud->modifier, outSud->workExponent);
    });
  }
  // The output cast runs even after a failed step, so the caller also receives the substitute
  // value, such as a saturated power. A cast failure takes precedence over the earlier code.
  const HapCode outRc = castOut(out, scratch[cur], outSud->workExponent, outSud->valueExponent);
  return outRc != hap_OK ? outRc : rc;
}

// A null result can mean an unknown name or a handle that has not been registered yet.
void* scumGetHandle(Scum_Handle* h, const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "istate") == 0) return h->istate;
  if (std::strcmp(name, "memmgr") == 0) return h->memMgr;
  return nullptr;
}

HapCode scumRegisterHandle(Scum_Handle* h, const char* name, void* other) {
  if (!name) return hap_SCUMInvalidHandle;
  if (std::strcmp(name, "istate") == 0) {
    h->istate = static_cast<Is_Handle*>(other);
    return hap_OK;
  }
  if (std::strcmp(name, "memmgr") == 0) {
    h->memMgr = static_cast<MemMgr*>(other);
    return hap_OK;
  }
  return hap_systemError;
}

// The initialisers are positional and must follow the field order of Scum_Handle.
const Scum_Handle scumTemplate = {
    NOX_HEAD(scumVersion, scumClose),
    scumConvert,
    scumGetHandle,
    scumRegisterHandle,
    {nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported,
     nox_notSupported, nox_notSupported, nox_notSupported},
    nullptr,
    nullptr,
    nullptr};

}  // namespace

const Scum_InfoData inst_scum = {{infoVersion, nox_infoFail}, {}, 400, 404};

Scum_Handle* scum_open(MemMgr* memMgr, const Scum_InfoData* info) {
  Scum_Handle* h = nox_openModule(memMgr, info, scumVersion(nullptr), scumTemplate);
  if (h) {
    // The state starts out null and must be registered before conversions that read parameters.
    h->istate = nullptr;
    h->memMgr = memMgr;
    h->info = info;
  }
  return h;
}

HapCode scum_readParm(Scum_Handle* h, Scum_ParmRef ref, void* out, uint8_t type) {
  // A reference points to a descriptor pointer, so both levels are checked. Element 0 is always
  // read.
  if (!h || !h->istate || !ref || !*ref) return hap_SCUMISReadFail;
  Is_Handle* is = h->istate;
  return is->get(is, *ref, out, 0, type) == hap_OK ? hap_OK : hap_SCUMISReadFail;
}
