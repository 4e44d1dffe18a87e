// The coupling registry of the bound objects: which object follows which parameter.
#include "framework/logging.h"
#include "gui/objects/noxbase.h"

const Is_IdStruct* const* istateList[kIstateListSize];
CNoxBaseObj* istateObjList[kIstateListSize];

void registerCoupling(const Is_IdStruct* const* istate, CNoxBaseObj* object) {
  for (int i = 0; i < kIstateListSize; ++i) {
    if (istateList[i] == nullptr) {
      istateList[i] = istate;
      istateObjList[i] = object;
      return;
    }
  }
  corvid1_printf(0, "CNoxBaseObj::setIstate: coupling registry full (%d entries)\n",
                 kIstateListSize);
}

void doIstateCoupling(const Is_IdStruct* d) {
  for (int i = 0; i < kIstateListSize; ++i) {
    const Is_IdStruct* const* istate = istateList[i];
    CNoxBaseObj* object = istateObjList[i];
    if (istate != nullptr && object != nullptr && *istate == d) object->notify();
  }
}
