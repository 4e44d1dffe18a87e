#include "src/fpanel/fpgroup.h"

#include "framework/fpanel/fp2.h"
#include "generated/params/istate_params.h"
#include "gui/objects/noxbase.h"

Fp2_Handle* fp2Handle = nullptr;

namespace {

void coupling(void* d) { doIstateCoupling(static_cast<const Is_IdStruct*>(d)); }

// The objects bound to a changed parameter format through the front panel's evaluator, so their
// updates run where the engine allows its evaluations (a channel or connection task changing a
// parameter while a key is in hand leaves them to the pass after the key).
void groupSignal(const Is_IdStruct* d) {
  Fp2_Handle* fp = fp2Handle;
  if (fp != nullptr) fp->setServiceBits(fp, FP2_SERVICE_ALL);
  if (fp != nullptr && fp->serviceCall != nullptr)
    fp->serviceCall(fp, coupling, const_cast<Is_IdStruct*>(d));
  else
    doIstateCoupling(d);
}

}  // namespace

void istate_nvramFPGroupSignal(Is_Handle*, const Is_IdStruct* d) { groupSignal(d); }
void istate_ramFPGroupSignal(Is_Handle*, const Is_IdStruct* d) { groupSignal(d); }
