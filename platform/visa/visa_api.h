// The VISA calls as one object, so that a caller can be given the library or a stand-in.
#pragma once
#include "platform/visa/visa.h"

class IVisa {
public:
  virtual ~IVisa() = default;
  virtual ViStatus openDefaultRM(ViSession* rm) = 0;
  virtual ViStatus findRsrc(ViSession rm, const char* expr, ViFindList* list, ViUInt32* count,
                            char* desc) = 0;
  virtual ViStatus findNext(ViFindList list, char* desc) = 0;
  virtual ViStatus open(ViSession rm, const char* name, ViAccessMode mode, ViUInt32 tmo,
                        ViSession* vi) = 0;
  virtual ViStatus close(ViObject obj) = 0;
  virtual ViStatus getAttribute(ViObject obj, ViAttr attr, void* value) = 0;
  virtual ViStatus setAttribute(ViObject obj, ViAttr attr, ViAttrState value) = 0;
  virtual ViStatus statusDesc(ViObject obj, ViStatus status, char* desc) = 0;
  virtual ViStatus lock(ViSession vi, ViAccessMode type, ViUInt32 tmo, const char* key,
                        char* accessKey) = 0;
  virtual ViStatus unlock(ViSession vi) = 0;
  virtual ViStatus read(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* ret) = 0;
  virtual ViStatus write(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* ret) = 0;
};

// The library itself.
class VisaLibrary final : public IVisa {
public:
  ViStatus openDefaultRM(ViSession* rm) override { return viOpenDefaultRM(rm); }
  ViStatus findRsrc(ViSession rm, const char* expr, ViFindList* list, ViUInt32* count,
                    char* desc) override { return viFindRsrc(rm, expr, list, count, desc); }
  ViStatus findNext(ViFindList list, char* desc) override { return viFindNext(list, desc); }
  ViStatus open(ViSession rm, const char* name, ViAccessMode mode, ViUInt32 tmo,
                ViSession* vi) override { return viOpen(rm, name, mode, tmo, vi); }
  ViStatus close(ViObject obj) override { return viClose(obj); }
  ViStatus getAttribute(ViObject obj, ViAttr attr, void* value) override {
    return viGetAttribute(obj, attr, value);
  }
  ViStatus setAttribute(ViObject obj, ViAttr attr, ViAttrState value) override {
    return viSetAttribute(obj, attr, value);
  }
  ViStatus statusDesc(ViObject obj, ViStatus status, char* desc) override {
    return viStatusDesc(obj, status, desc);
  }
  ViStatus lock(ViSession vi, ViAccessMode type, ViUInt32 tmo, const char* key,
                char* accessKey) override { return viLock(vi, type, tmo, key, accessKey); }
  ViStatus unlock(ViSession vi) override { return viUnlock(vi); }
  ViStatus read(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* ret) override {
    return viRead(vi, buf, count, ret);
  }
  ViStatus write(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* ret) override {
    return viWrite(vi, buf, count, ret);
  }
};
