// The parameter sets of the trace forms: the trace, gate and trigger control screens and the
// full-width sample graph. Each set holds a fixed list of members, constructed unbound; open()
// binds the instrument-bound ones to their state parameter, function code, active function and
// name message (also used as the label, so a field shows its name rather than "?") and gives the
// sample readings their fixed name, value and unit.
//
// The front-panel task builds and opens each set once at start-up; the screens then bind their
// axes, markers and fields to the members. open() binds only once: every binding registers an
// entry in the coupling registry, which never releases entries, so a second open() does nothing.
//
// update() ignores every notification; getString() gives "tamsel test". No locks: open() runs
// before any screen exists, and the bound members serialise their own sets.
#pragma once
#include "gui/objects/noxbase.h"
#include "gui/objects/noxscalar.h"
#include "gui/objects/obj.h"

// An enumerated member over a boolean parameter: reads and writes the parameter's byte as 0 or
// 1, and sets it through its function code as a boolean.
class CNoxBoolEnumObj : public CNoxEnumObj {
 public:
  CNoxBoolEnumObj();
  void set(int32_t value) override;
  int32_t get() override;
  void write(int32_t value) override;
};

// What the four sets share: the two bases, the do-nothing observer, the fixed text and the
// binding steps of open().
class CTraceFormParams : public CNoxBaseObj, public CSimpleObserver {
 public:
  ~CTraceFormParams() override = default;
  virtual void open() = 0;
  void update(ISubject*) override {}
  const char* getString() override { return "tamsel test"; }

  // One instrument-bound row: its state parameter, function code and name message.
  struct Binding {
    const Is_IdStruct* const* istate;
    const Se_FcodeBodyS* const* fcode;
    const Mcat_MessageNode* const* name;
  };
  enum class AfunUse { edit, format };

  // The scales every form's axes are drawn with.
  CNoxFloat64Obj yScalePerDiv;
  CNoxFloat64Obj yReference;
  CNoxEnumObj yReferencePosition;
  CNoxFloat64Obj xScalePerDiv;
  CNoxFloat64Obj xReference;
  CNoxEnumObj xReferencePosition;

 protected:
  // Takes the manager's handle bundle; false when the set was opened before.
  bool beginOpen();
  // Binds one member with the set's bundle; a null active function is left unbound.
  void bind(CNoxBaseObj& member, const Binding& row, const Fp2_AFPtr* afun, AfunUse use = AfunUse::edit);
  // A sample reading: name, value (notifying), width 4, precision 4, the unit, no printf format.
  static void sample(CSimpleObj<double>& member, const char* name, double value, const char* unit);
  // Binds the six scales (they have no active function of their own).
  void bindScales();

 private:
  bool opened_ = false;
};

class TraceParams : public CTraceFormParams {
 public:
  void open() override;

  CNoxEnumObj gateNumber;
  CNoxFloat64Obj gateStart;
  CSimpleObj<double> power1;
  CNoxFloat64Obj gateLength;
  CSimpleObj<double> power2;
};

class gateParams : public CTraceFormParams {
 public:
  void open() override;

  CNoxEnumObj gateNumber;
  CNoxFloat64Obj gateStart;
  CSimpleObj<double> power1;
  CNoxFloat64Obj gateLength;
  CSimpleObj<double> power2;
  CSimpleObj<double> deltaTime;
  CSimpleObj<double> average;
  CSimpleObj<double> peak;
  CSimpleObj<double> peakToAverage;
};

class TriggerParams : public CTraceFormParams {
 public:
  void open() override;

  CNoxFloat64Obj gateStart;
  CSimpleObj<double> power1;
  CNoxFloat64Obj gateLength;
  CSimpleObj<double> power2;
  CNoxEnumObj triggerSource;
  CNoxEnumObj triggerMode;
  CNoxFloat64Obj triggerLevel;
  CNoxFloat64Obj triggerDelay;
  CNoxEnumObj triggerSlope;
  CNoxFloat64Obj triggerHoldoff;
  CNoxFloat64Obj triggerHysteresis;
  CNoxBoolEnumObj triggerOutput;
};

class fullWidthTraceParams : public CTraceFormParams {
 public:
  void open() override;

  CNoxEnumObj gateNumber;
  CNoxFloat64Obj gateStart;
  CSimpleObj<double> power1;
  CNoxFloat64Obj gateLength;
  CSimpleObj<double> power2;
  CSimpleObj<double> deltaTime;
  CSimpleObj<double> average;
  CSimpleObj<double> peak;
  CSimpleObj<double> peakToAverage;
};

// Built and opened by the front-panel task at start-up; null before.
extern fullWidthTraceParams* fwTraceParams;
extern gateParams* gateParameters;
extern TraceParams* traceParameters;
extern TriggerParams* triggerParameters;
