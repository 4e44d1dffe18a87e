// Bound scalars.
#include "gui/objects/noxscalar.h"

#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/semeval/semeval.h"

namespace noxobj {

bool readLocked(Is_Handle* is, const Is_IdStruct* d, void* out, int32_t element, uint8_t type) {
  if (is == nullptr || d == nullptr) return false;
  return is->lockedGet(is, d, out, element, type) == hap_OK;
}

bool readPlain(Is_Handle* is, const Is_IdStruct* d, void* out, int32_t element, uint8_t type) {
  if (is == nullptr || d == nullptr) return false;
  return is->get(is, d, out, element, type) == hap_OK;
}

void writeLocked(Is_Handle* is, const Is_IdStruct* d, const void* value, int32_t element,
                 uint8_t type) {
  if (is == nullptr || d == nullptr) return;
  is->lockedSet(is, d, value, element, type);
}

void evaluate(INoxHandles* handles, CNoxEvaluation& e, uint8_t eom) {
  Se_Handle* se = handles != nullptr ? handles->Se() : nullptr;
  if (se == nullptr) return;
  se->evaluate(se, &e.fop, nullptr, &e.evalOut, eom);
}

int32_t elementCount(const Is_IdStruct* d) { return d != nullptr ? is_elementCount(d) : 0; }

}  // namespace noxobj

using noxobj::readLocked;
using noxobj::writeLocked;

CNoxEvaluation::CNoxEvaluation() {
  parmList[0] = &parm;
  fop.fcode = nullptr;
  fop.query = 0;  // a setting
  fop.suffixes = nullptr;
  fop.count = 1;
  fop.parms = parmList;
}

// ---- boolean

CNoxBooleanObj::CNoxBooleanObj() { eval_.parm.kind = se_dtBoolean; }

bool CNoxBooleanObj::currentValue() {
  uint8_t byte = 0;
  readLocked(stateHandle(), descriptor(istate_), &byte, 0, nox_BOOLEAN);
  return byte != 0;
}

bool CNoxBooleanObj::get() { return CurIsAccessible() ? currentValue() : false; }

void CNoxBooleanObj::write(bool value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (!CurIsAccessible()) return;
  if (value == currentValue()) return;
  const uint8_t byte = value ? 1 : 0;
  writeLocked(stateHandle(), descriptor(istate_), &byte, 0, nox_BOOLEAN);
}

void CNoxBooleanObj::set(bool value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (fcode_ == nullptr) return;
  if (value == currentValue()) return;
  eval_.parm.lead.boolValue = value ? 1 : 0;
  eval_.fop.fcode = *fcode_;
  eval_.fop.suffixes = nullptr;
  noxobj::evaluate(handles_, eval_, 1);
}

// ---- enumeration

CNoxEnumObj::CNoxEnumObj() { eval_.parm.kind = se_dtEnum; }

int32_t CNoxEnumObj::IstRead(const Is_IdStruct* const* istate, int32_t element) {
  int32_t value = 0;
  readLocked(stateHandle(), descriptor(istate), &value, element, nox_ENUM);
  return value;
}

void CNoxEnumObj::IstWrite(const Is_IdStruct* const* istate, int32_t element, int32_t value) {
  writeLocked(stateHandle(), descriptor(istate), &value, element, nox_ENUM);
}

void CNoxEnumObj::SeEvaluate() {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  noxobj::evaluate(handles_, eval_, 1);
}

int32_t CNoxEnumObj::get() { return CurIsAccessible() ? IstRead(istate_, 0) : 0; }

void CNoxEnumObj::write(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (value == static_cast<INoxScalar<int32_t>*>(this)->get()) return;
  if (!CurIsAccessible()) return;
  IstWrite(istate_, 0, value);
}

void CNoxEnumObj::set(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (value == static_cast<INoxScalar<int32_t>*>(this)->get()) return;
  if (!evaluate_) {
    static_cast<INoxScalar<int32_t>*>(this)->write(value);
    return;
  }
  if (fcode_ == nullptr) return;
  eval_.parm.lead.enumValue = value;
  eval_.fop.fcode = *fcode_;
  eval_.fop.suffixes = nullptr;
  SeEvaluate();
}

void CNoxEnumObj::evaluateValue(bool evaluate) { evaluate_ = evaluate; }

int32_t CNoxEnumObj::getMin() { return MinIsAccessible() ? IstRead(minIstate, 0) : 0; }
int32_t CNoxEnumObj::getMax() { return MaxIsAccessible() ? IstRead(maxIstate, 0) : 0; }

void CNoxEnumObj::setMin(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MinIsAccessible()) IstWrite(minIstate, 0, value);
  if (static_cast<INoxScalar<int32_t>*>(this)->get() < value)
    static_cast<INoxScalar<int32_t>*>(this)->write(value);
}

void CNoxEnumObj::setMax(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MaxIsAccessible()) IstWrite(maxIstate, 0, value);
  if (static_cast<INoxScalar<int32_t>*>(this)->get() > value)
    static_cast<INoxScalar<int32_t>*>(this)->write(value);
}

// ---- numbers: the float and the 32-bit integer share everything but the type

namespace {

template <typename T, uint8_t kType>
T readOr(Is_Handle* is, const Is_IdStruct* d, T fallback) {
  T value = fallback;
  readLocked(is, d, &value, 0, kType);
  return value;
}

template <typename Obj, typename T, uint8_t kType>
void numberSet(Obj* self, CNoxEvaluation& eval, const Se_FcodeBodyS* const* fcode,
               INoxHandles* handles, T value) {
  if (value == static_cast<INoxScalar<T>*>(self)->get()) return;  // a NaN never equals
  if (fcode == nullptr) return;
  eval.parm.lead.valueType = kType;
  eval.parm.data.number.unit = 0;
  if constexpr (kType == nox_F64)
    eval.parm.data.number.wide.f64 = value;
  else
    eval.parm.data.number.word.i32 = value;
  eval.fop.fcode = *fcode;
  eval.fop.suffixes = nullptr;
  noxobj::evaluate(handles, eval, 1);
}

}  // namespace

CNoxFloat64Obj::CNoxFloat64Obj() { eval_.parm.kind = se_dtNumber; }

double CNoxFloat64Obj::get() {
  return CurIsAccessible() ? readOr<double, nox_F64>(stateHandle(), descriptor(istate_), 666.0)
                           : 666.0;
}

void CNoxFloat64Obj::write(double value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (value == static_cast<INoxScalar<double>*>(this)->get()) return;
  if (!CurIsAccessible()) return;
  writeLocked(stateHandle(), descriptor(istate_), &value, 0, nox_F64);
}

void CNoxFloat64Obj::set(double value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  numberSet<CNoxFloat64Obj, double, nox_F64>(this, eval_, fcode_, handles_, value);
}

double CNoxFloat64Obj::getMin() {
  return MinIsAccessible() ? readOr<double, nox_F64>(stateHandle(), descriptor(minIstate), 2.666)
                           : 2.666;
}
double CNoxFloat64Obj::getMax() {
  return MaxIsAccessible() ? readOr<double, nox_F64>(stateHandle(), descriptor(maxIstate), 2.666)
                           : 2.666;
}

void CNoxFloat64Obj::setMin(double value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MinIsAccessible()) writeLocked(stateHandle(), descriptor(minIstate), &value, 0, nox_F64);
  if (static_cast<INoxScalar<double>*>(this)->get() < value)
    static_cast<INoxScalar<double>*>(this)->write(value);
}

void CNoxFloat64Obj::setMax(double value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MaxIsAccessible()) writeLocked(stateHandle(), descriptor(maxIstate), &value, 0, nox_F64);
  if (static_cast<INoxScalar<double>*>(this)->get() > value)
    static_cast<INoxScalar<double>*>(this)->write(value);
}

CNoxInt32Obj::CNoxInt32Obj() { eval_.parm.kind = se_dtNumber; }

int32_t CNoxInt32Obj::get() {
  return CurIsAccessible() ? readOr<int32_t, nox_I32>(stateHandle(), descriptor(istate_), 2) : 2;
}

void CNoxInt32Obj::write(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (value == static_cast<INoxScalar<int32_t>*>(this)->get()) return;
  if (!CurIsAccessible()) return;
  writeLocked(stateHandle(), descriptor(istate_), &value, 0, nox_I32);
}

void CNoxInt32Obj::set(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  numberSet<CNoxInt32Obj, int32_t, nox_I32>(this, eval_, fcode_, handles_, value);
}

int32_t CNoxInt32Obj::getMin() {
  return MinIsAccessible() ? readOr<int32_t, nox_I32>(stateHandle(), descriptor(minIstate), 2)
                           : 2;
}
int32_t CNoxInt32Obj::getMax() {
  return MaxIsAccessible() ? readOr<int32_t, nox_I32>(stateHandle(), descriptor(maxIstate), 2)
                           : 2;
}

void CNoxInt32Obj::setMin(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MinIsAccessible()) writeLocked(stateHandle(), descriptor(minIstate), &value, 0, nox_I32);
  if (static_cast<INoxScalar<int32_t>*>(this)->get() < value)
    static_cast<INoxScalar<int32_t>*>(this)->write(value);
}

void CNoxInt32Obj::setMax(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MaxIsAccessible()) writeLocked(stateHandle(), descriptor(maxIstate), &value, 0, nox_I32);
  if (static_cast<INoxScalar<int32_t>*>(this)->get() > value)
    static_cast<INoxScalar<int32_t>*>(this)->write(value);
}

// ---- text

CNoxStringObj::CNoxStringObj() { eval_.parm.kind = se_dtString; }

const char* CNoxStringObj::IstRead(const Is_IdStruct* const* istate, int32_t element) {
  buffer_[0] = '\0';
  const Is_IdStruct* d = descriptor(istate);
  // The state copies the parameter's whole size: refuse one that would not fit the buffer.
  if (d == nullptr || d->size > kMaxTextSize) return buffer_;
  if (!readLocked(stateHandle(), d, buffer_, element, nox_STRING)) buffer_[0] = '\0';
  buffer_[kMaxTextSize] = '\0';
  return buffer_;
}

void CNoxStringObj::IstWrite(const Is_IdStruct* const* istate, int32_t element,
                             const char* value) {
  if (value == nullptr) return;
  writeLocked(stateHandle(), descriptor(istate), value, element, nox_STRING);
}

const char* CNoxStringObj::get() {
  if (!CurIsAccessible()) {
    buffer_[0] = '\0';
    return buffer_;
  }
  return IstRead(istate_, 0);
}

void CNoxStringObj::write(const char* value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (!CurIsAccessible()) return;
  IstWrite(istate_, 0, value);
}

void CNoxStringObj::set(const char* value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (fcode_ == nullptr || value == nullptr) return;
  const std::size_t length = std::strlen(value);
  eval_.parm.lead.length = static_cast<int16_t>(length > INT16_MAX ? INT16_MAX : length);
  eval_.parm.data.text = value;
  eval_.fop.fcode = *fcode_;
  eval_.fop.suffixes = nullptr;
  noxobj::evaluate(handles_, eval_, 1);
}
