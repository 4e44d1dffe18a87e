// Bound scalars: boolean, enumeration, 64-bit float, 32-bit integer and text objects over one
// instrument parameter.
//
// get() reads element 0 of the parameter under the state lock; nothing is cached. set(v) applies
// the value as the front panel and SCPI do, through the bound function code and the evaluator
// (limits, clipping, couplings, the handler). write(v) stores it directly, without function code
// or limits; the state still signals the change. Neither notifies the object's observers itself:
// a change reaches them through the parameter's group signal and the coupling registry.
//
// Not-accessible results (no handles, no state handle, no parameter; also a read the state
// refuses): false, 0 (enumeration), 666.0 (float get) and 2.666 (float getMin/getMax), 2 (32-bit
// integer), an empty text. Evaluation status codes are not looked at.
//
// set and write of one object are serialised (its evaluation scratch is the object's own).
#pragma once

#include <cstdint>

#include "framework/semeval/fcode.h"
#include "gui/objects/noxbase.h"

// A scalar whose value can also be written directly, bypassing the function code.
template <typename T>
class INoxScalar : public IScalar<T> {
 public:
  virtual void write(T value) = 0;

 protected:
  ~INoxScalar() = default;
};

// The evaluation request of a bound object: one operand, no suffixes, a setting.
struct CNoxEvaluation {
  CNoxEvaluation();
  CNoxEvaluation(const CNoxEvaluation&) = delete;
  CNoxEvaluation& operator=(const CNoxEvaluation&) = delete;

  Se_Fop fop{};
  Scpi_ParmValue parm{};
  Scpi_ParmValue* parmList[1];
  int32_t evalOut = 0;
};

class CNoxBooleanObj : public INoxScalar<bool>, public CNoxBaseObj {
 public:
  CNoxBooleanObj();
  void set(bool value) override;
  bool get() override;
  void write(bool value) override;
  // Element 0 read with code 13: true for any non-zero byte; false when the read is refused.
  bool currentValue();

 protected:
  CNoxEvaluation eval_;
};

class CNoxEnumObj : public INoxScalar<int32_t>, public CNoxBaseObj {
 public:
  CNoxEnumObj();
  void set(int32_t value) override;
  int32_t get() override;
  void write(int32_t value) override;

  int32_t getMin();
  int32_t getMax();
  void setMin(int32_t value);
  void setMax(int32_t value);

  // True (the default): set evaluates the function code. False: set writes directly.
  void evaluateValue(bool evaluate);
  // Element `element` of *istate with code 14; 0 when the read is refused.
  int32_t IstRead(const Is_IdStruct* const* istate, int32_t element);
  // Writes element `element` of *istate with code 14; the status is not looked at.
  void IstWrite(const Is_IdStruct* const* istate, int32_t element, int32_t value);
  // Evaluates the request as it stands (body, suffixes and value set by the caller), eom 1.
  void SeEvaluate();

 protected:
  CNoxEvaluation eval_;
  bool evaluate_ = true;
};

class CNoxFloat64Obj : public INoxScalar<double>, public CNoxBaseObj {
 public:
  CNoxFloat64Obj();
  void set(double value) override;
  double get() override;
  void write(double value) override;

  double getMin();
  double getMax();
  void setMin(double value);
  void setMax(double value);

 protected:
  CNoxEvaluation eval_;
};

class CNoxInt32Obj : public INoxScalar<int32_t>, public CNoxBaseObj {
 public:
  CNoxInt32Obj();
  void set(int32_t value) override;
  int32_t get() override;
  void write(int32_t value) override;

  int32_t getMin();
  int32_t getMax();
  void setMin(int32_t value);
  void setMax(int32_t value);

 protected:
  CNoxEvaluation eval_;
};

// Texts returned by get() and IstRead() lie in the object's own buffer, sized for the longest
// text parameter; they stay valid until the next read of the same object.
class CNoxStringObj : public INoxScalar<const char*>, public CNoxBaseObj {
 public:
  static constexpr uint32_t kMaxTextSize = 80;

  CNoxStringObj();
  // Evaluates every time: texts are not compared.
  void set(const char* value) override;
  const char* get() override;
  void write(const char* value) override;

  const char* IstRead(const Is_IdStruct* const* istate, int32_t element);
  void IstWrite(const Is_IdStruct* const* istate, int32_t element, const char* value);

 protected:
  CNoxEvaluation eval_;
  char buffer_[kMaxTextSize + 1] = {};
};

// ---- helpers shared by the bound objects ----
namespace noxobj {

// Locked read of one element into out; false when refused or when there is nothing to read from.
bool readLocked(Is_Handle* is, const Is_IdStruct* d, void* out, int32_t element, uint8_t type);
// Unlocked read, as readLocked.
bool readPlain(Is_Handle* is, const Is_IdStruct* d, void* out, int32_t element, uint8_t type);
// Locked write of one element; nothing when there is nothing to write to.
void writeLocked(Is_Handle* is, const Is_IdStruct* d, const void* value, int32_t element,
                 uint8_t type);
// Evaluates the request with the bundle's evaluator; nothing without one.
void evaluate(INoxHandles* handles, CNoxEvaluation& e, uint8_t eom);
// The parameter's number of elements (0 for none): positions at or beyond it are refused.
int32_t elementCount(const Is_IdStruct* d);

}  // namespace noxobj
