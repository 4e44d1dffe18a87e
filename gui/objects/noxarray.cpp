// Bound arrays and tables.
#include "gui/objects/noxarray.h"

#include <cstdio>

#include "framework/istate/isvector.h"
#include "platform/fioLib.h"
#include "src/nox/fpengine_slots.h"

using noxobj::readLocked;
using noxobj::readPlain;
using noxobj::writeLocked;

namespace {

// A position of a one-dimensional array that lies inside both the bound count and the parameter.
bool positionInside(const Is_IdStruct* d, long position, long count) {
  return d != nullptr && position >= 0 && position < count &&
         position < noxobj::elementCount(d);
}

// The same for a set, which may evaluate without a bound parameter: then only the count bounds it.
bool positionAllowed(const Is_IdStruct* d, long position, long count) {
  return position >= 0 && position < count &&
         (d == nullptr || position < noxobj::elementCount(d));
}

// Whether (row, column), both from 0, lies inside the parameter's first two dimensions.
bool cellInside(const Is_IdStruct* d, long row, long column) {
  if (d == nullptr || d->dims == nullptr || d->dims->count != 2) return false;
  return row >= 0 && column >= 0 && row < d->dims->dim[0].extent &&
         column < d->dims->dim[1].extent;
}

// The state's flat element index, or -1 (also for a negative index, which it would not refuse).
int32_t flatIndex1(Is_Handle* is, const Is_IdStruct* d, long index) {
  if (is == nullptr || d == nullptr || index < 0 || index > INT32_MAX) return -1;
  return is->indexFromIndices(is, d, 1, static_cast<int>(index));
}
int32_t flatIndex2(Is_Handle* is, const Is_IdStruct* d, long row, long column) {
  if (is == nullptr || d == nullptr || row < 0 || column < 0 || row > INT32_MAX ||
      column > INT32_MAX)
    return -1;
  return is->indexFromIndices(is, d, 2, static_cast<int>(row), static_cast<int>(column));
}

// The one-entry or two-entry suffix list of an element evaluation.
Nox_IntAlignStruct suffixList(long first, long second = 0) {
  Nox_IntAlignStruct s{};
  s.suffix[0] = static_cast<uint16_t>(first);
  s.suffix[1] = static_cast<uint16_t>(second);
  return s;
}

}  // namespace

// Formats the format active function at the given one-dimensional suffix.
#define NOX_FORMAT_ONE(suffix) formatWith(FP2_USE_SOPC, 1, static_cast<int>(suffix), 0)

// ---- boolean array

CNoxBooleanArrayObj::CNoxBooleanArrayObj() { eval_.parm.kind = se_dtBoolean; }

void CNoxBooleanArrayObj::setIstate(const Is_IdStruct* const* istate, long count) {
  CNoxBaseObj::setIstate(istate);
  count_ = static_cast<int32_t>(count < 0 ? 0 : (count > INT32_MAX ? INT32_MAX : count));
}

void CNoxBooleanArrayObj::setSize(long size) {
  if (size > 0 && size <= count_) size_ = size;
  setSizeState(size);
}

bool CNoxBooleanArrayObj::get(long position) {
  if (!CurIsAccessible()) return false;
  const Is_IdStruct* d = descriptor(istate_);
  if (!positionInside(d, position, count_)) return false;
  uint8_t byte = 0;
  readPlain(stateHandle(), d, &byte, static_cast<int32_t>(position), nox_BOOLEAN);
  return byte != 0;
}

void CNoxBooleanArrayObj::set(long position, bool value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (get(position) == value) return;
  if (fcode_ == nullptr) return;
  // A position outside the parameter is refused here rather than handed to the evaluator.
  if (!positionAllowed(descriptor(istate_), position, count_)) return;
  const Nox_IntAlignStruct suffixes = suffixList(position + 1);
  eval_.fop.suffixes = &suffixes;
  eval_.fop.query = 0;
  eval_.parm.lead.boolValue = value ? 1 : 0;
  eval_.fop.fcode = *fcode_;
  noxobj::evaluate(handles_, eval_, 0);
  eval_.fop.suffixes = nullptr;
}

const char* CNoxBooleanArrayObj::getString(long position) {
  const long s = position + 1;
  if (s < 1 || s > count_) return "";
  if (formatAfun == nullptr) return "ERROR";
  const Is_IdStruct* d = descriptor(istate_);
  if (d != nullptr && position >= noxobj::elementCount(d)) return "";
  return NOX_FORMAT_ONE(s);
}

void CNoxBooleanArrayObj::update(ISubject*) { CNoxBaseObj::notify(); }

// ---- enumeration array

void CNoxEnumArrayObj::setIstate(const Is_IdStruct* const* istate, int count) {
  CNoxBaseObj::setIstate(istate);
  count_ = count < 0 ? 0 : count;
}

void CNoxEnumArrayObj::setSize(long size) {
  if (size > 0 && size <= count_) size_ = size;
  setSizeState(size);
}

int32_t CNoxEnumArrayObj::get(long position) {
  if (!CurIsAccessible()) return 0;
  if (!positionInside(descriptor(istate_), position, count_)) return 0;
  return IstRead(istate_, static_cast<int32_t>(position));
}

void CNoxEnumArrayObj::set(long position, int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (get(position) == value) return;
  if (!positionAllowed(descriptor(istate_), position, count_)) return;
  if (evaluate_) {
    if (fcode_ == nullptr) return;
    const Nox_IntAlignStruct suffixes = suffixList(position + 1);
    eval_.fop.suffixes = &suffixes;
    eval_.parm.lead.enumValue = value;
    eval_.fop.fcode = *fcode_;
    SeEvaluate();
    eval_.fop.suffixes = nullptr;
    return;
  }
  if (!CurIsAccessible()) return;
  const int32_t element = flatIndex1(stateHandle(), descriptor(istate_), position);
  if (element < 0) return;
  IstWrite(istate_, element, value);
}

void CNoxEnumArrayObj::set(int32_t value) { set(getCurIndex(), value); }
int32_t CNoxEnumArrayObj::get() { return get(getCurIndex()); }

int32_t CNoxEnumArrayObj::getMin() { return MinIsAccessible() ? IstRead(minIstate, 0) : 0; }
int32_t CNoxEnumArrayObj::getMax() { return MaxIsAccessible() ? IstRead(maxIstate, 0) : 0; }

void CNoxEnumArrayObj::setMin(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MinIsAccessible()) IstWrite(minIstate, 0, value);
  for (long i = 0; i < count_; ++i)
    if (get(i) < value) set(i, value);
}

void CNoxEnumArrayObj::setMax(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MaxIsAccessible()) IstWrite(maxIstate, 0, value);
  for (long i = 0; i < count_; ++i)
    if (get(i) > value) set(i, value);
}

const char* CNoxEnumArrayObj::getString(long position) {
  const long s = position + 1;
  if (s < 1 || s > count_) return "";
  if (formatAfun == nullptr) return "ERROR";
  const Is_IdStruct* d = descriptor(istate_);
  if (d != nullptr && position >= noxobj::elementCount(d)) return "";
  return NOX_FORMAT_ONE(s);
}

void CNoxEnumArrayObj::update(ISubject*) { CNoxBaseObj::notify(); }

// ---- float array

void CNoxFloat64ArrayObj::setIstate(const Is_IdStruct* const* istate, long count) {
  CNoxBaseObj::setIstate(istate);
  count_ = static_cast<int32_t>(count < 0 ? 0 : (count > INT32_MAX ? INT32_MAX : count));
}

void CNoxFloat64ArrayObj::setSize(long size) {
  if (size > 0 && size <= count_) size_ = size;
  setSizeState(size);
}

double CNoxFloat64ArrayObj::get(long number) {
  if (!CurIsAccessible()) return 666.0;
  const int32_t element = flatIndex1(stateHandle(), descriptor(istate_), number - 1);
  if (element < 0) return 666.0;
  double value = 666.0;
  readLocked(stateHandle(), descriptor(istate_), &value, element, nox_F64);
  return value;
}

void CNoxFloat64ArrayObj::set(long number, double value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (!CurIsAccessible()) return;
  const int32_t element = flatIndex1(stateHandle(), descriptor(istate_), number - 1);
  if (element < 0) return;
  writeLocked(stateHandle(), descriptor(istate_), &value, element, nox_F64);
}

double CNoxFloat64ArrayObj::getMin() {
  double value = 2.666;
  if (MinIsAccessible()) readLocked(stateHandle(), descriptor(minIstate), &value, 0, nox_F64);
  return value;
}
double CNoxFloat64ArrayObj::getMax() {
  double value = 2.666;
  if (MaxIsAccessible()) readLocked(stateHandle(), descriptor(maxIstate), &value, 0, nox_F64);
  return value;
}

void CNoxFloat64ArrayObj::setMin(double value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MinIsAccessible()) writeLocked(stateHandle(), descriptor(minIstate), &value, 0, nox_F64);
  for (long n = 1; n <= count_; ++n)
    if (get(n) < value) set(n, value);
}

void CNoxFloat64ArrayObj::setMax(double value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MaxIsAccessible()) writeLocked(stateHandle(), descriptor(maxIstate), &value, 0, nox_F64);
  for (long n = 1; n <= count_; ++n)
    if (get(n) > value) set(n, value);
}

const char* CNoxFloat64ArrayObj::getString(long position) {
  if (formatAfun == nullptr) return "ERROR";
  // The suffix goes to the engine unchecked by count; one outside the parameter never does.
  const Is_IdStruct* d = descriptor(istate_);
  if (position < 0 || (d != nullptr && position >= noxobj::elementCount(d))) return "";
  const char* text = NOX_FORMAT_ONE(position + 1);
  return text[0] == '\0' ? " " : text;
}

void CNoxFloat64ArrayObj::update(ISubject*) { CNoxBaseObj::notify(); }

// ---- 32-bit integer array

void CNoxInt32ArrayObj::setIstate(const Is_IdStruct* const* istate, long count) {
  CNoxBaseObj::setIstate(istate);
  count_ = static_cast<int32_t>(count < 0 ? 0 : (count > INT32_MAX ? INT32_MAX : count));
  setSize(count);
}

void CNoxInt32ArrayObj::setSize(long size) {
  if (size > 0 && size <= count_) size_ = size;
  setSizeState(size);
}

int32_t CNoxInt32ArrayObj::get(long number) {
  taskPrintf("In int32array get\n");
  if (!CurIsAccessible()) return 666;
  const int32_t element = flatIndex1(stateHandle(), descriptor(istate_), number - 1);
  if (element < 0) return 666;
  int32_t value = 666;
  readLocked(stateHandle(), descriptor(istate_), &value, element, nox_I32);
  return value;
}

void CNoxInt32ArrayObj::set(long number, int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (!CurIsAccessible()) return;
  const int32_t element = flatIndex1(stateHandle(), descriptor(istate_), number - 1);
  if (element < 0) return;
  writeLocked(stateHandle(), descriptor(istate_), &value, element, nox_I32);
}

int32_t CNoxInt32ArrayObj::getMin() {
  int32_t value = 2;
  if (MinIsAccessible()) readLocked(stateHandle(), descriptor(minIstate), &value, 0, nox_I32);
  return value;
}
int32_t CNoxInt32ArrayObj::getMax() {
  int32_t value = 2;
  if (MaxIsAccessible()) readLocked(stateHandle(), descriptor(maxIstate), &value, 0, nox_I32);
  return value;
}

void CNoxInt32ArrayObj::setMin(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MinIsAccessible()) writeLocked(stateHandle(), descriptor(minIstate), &value, 0, nox_I32);
  for (long n = 1; n <= count_; ++n)
    if (get(n) < value) set(n, value);
}

void CNoxInt32ArrayObj::setMax(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (MaxIsAccessible()) writeLocked(stateHandle(), descriptor(maxIstate), &value, 0, nox_I32);
  for (long n = 1; n <= count_; ++n)
    if (get(n) > value) set(n, value);
}

const char* CNoxInt32ArrayObj::getString(long position) {
  const long s = position + 1;
  if (s < 1 || s > count_) return "";
  if (formatAfun == nullptr) return "ERROR";
  const Is_IdStruct* d = descriptor(istate_);
  if (d != nullptr && position >= noxobj::elementCount(d)) return "";
  return NOX_FORMAT_ONE(s);
}

void CNoxInt32ArrayObj::update(ISubject*) { CNoxBaseObj::notify(); }

void CNoxInt32ArrayObj::activate() {
  taskPrintf("in activate int32\n");
  if (handles_ == nullptr) return;
  if (editAfun != nullptr) {
    Fp2_AFHandle* h = handles_->Fp2AF();
    if (Fp2_AFOps* af = fp2_afOps(h)) {
      const Fp2_AFPtr record = *editAfun;
      const uint8_t mode = FP2_USE_SOPC;
      af->fpa_selectAF(h, &record, FP2_ROLES_ALL, &mode, 1, static_cast<int>(getCurIndex() + 1));
    }
  }
  if (editMenu != nullptr) {
    Fp2_MenuHandle* h = handles_->Fp2Menu();
    if (Fp2_MenuOps* menu = fp2_menuOps(h)) menu->openMenu(h, *editMenu);
  }
}

#undef NOX_FORMAT_ONE

// ---- float table

void CNoxFloat64TwoDArrayObj::setIstate(const Is_IdStruct* const* istate, long rows,
                                        long columns) {
  CNoxBaseObj::setIstate(istate);
  rows_ = rows;
  columns_ = columns;
}

double CNoxFloat64TwoDArrayObj::get(long row, long column) {
  if (!CurIsAccessible()) return 1987.0;
  const int32_t element = flatIndex2(stateHandle(), descriptor(istate_), row - 1, column);
  if (element < 0) return 1987.0;
  double value = 1987.0;
  readLocked(stateHandle(), descriptor(istate_), &value, element, nox_F64);
  return value;
}

void CNoxFloat64TwoDArrayObj::set(long row, long column, double value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (!CurIsAccessible()) return;
  const int32_t element = flatIndex2(stateHandle(), descriptor(istate_), row - 1, column);
  if (element < 0) return;
  writeLocked(stateHandle(), descriptor(istate_), &value, element, nox_F64);
}

double CNoxFloat64TwoDArrayObj::getMin() {
  double value = 2.666;
  if (MinIsAccessible()) readLocked(stateHandle(), descriptor(minIstate), &value, 0, nox_F64);
  return value;
}
double CNoxFloat64TwoDArrayObj::getMax() {
  double value = 2.666;
  if (MaxIsAccessible()) readLocked(stateHandle(), descriptor(maxIstate), &value, 0, nox_F64);
  return value;
}

const char* CNoxFloat64TwoDArrayObj::getString(long i, long j) {
  if (formatAfun == nullptr) return "ERROR";
  const Is_IdStruct* d = descriptor(istate_);
  if (i < 0 || j < 0 || (d != nullptr && !cellInside(d, i, j))) return "";
  return formatWith(FP2_USE_SOPC, 2, static_cast<int>(i + 1), static_cast<int>(j + 1));
}

const char* CNoxFloat64TwoDArrayObj::getString() {
  // The current row as a row number and the column as a position, as the gate displays pass them.
  const long r = currentRow() + 1;
  const long c = currentColumn();
  if (formatAfun == nullptr) return "ERROR";
  const Is_IdStruct* d = descriptor(istate_);
  if (r < 1 || c < 1 || (d != nullptr && !cellInside(d, r - 1, c - 1))) return "";
  return formatWith(FP2_USE_SOPC, 2, static_cast<int>(r), static_cast<int>(c));
}

void CNoxFloat64TwoDArrayObj::update(ISubject*) { CNoxBaseObj::notify(); }

// ---- 32-bit integer table

void CNoxInt32TwoDArrayObj::setIstate(const Is_IdStruct* const* istate, long rows, long columns) {
  CNoxBaseObj::setIstate(istate);
  rows_ = rows;
  columns_ = columns;
}

int32_t CNoxInt32TwoDArrayObj::get(long row, long column) {
  if (!CurIsAccessible()) return 1987;
  const int32_t element = flatIndex2(stateHandle(), descriptor(istate_), row, column);
  int32_t value = 1987;
  if (element >= 0) readLocked(stateHandle(), descriptor(istate_), &value, element, nox_I32);
  taskPrintf("CNoxInt32TwoDArray::get(%ld,%ld)=%d flat_index=%i\n", row, column,
             static_cast<int>(value), static_cast<int>(element));
  return value;
}

void CNoxInt32TwoDArrayObj::set(long row, long column, int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (!CurIsAccessible()) return;
  const int32_t element = flatIndex2(stateHandle(), descriptor(istate_), row, column);
  if (element >= 0) writeLocked(stateHandle(), descriptor(istate_), &value, element, nox_I32);
  taskPrintf("CNoxInt32TwoDArray::set(%ld,%ld,%d) flat_index=%i\n", row, column,
             static_cast<int>(value), static_cast<int>(element));
}

int32_t CNoxInt32TwoDArrayObj::getMin() {
  int32_t value = 42;
  if (MinIsAccessible()) readLocked(stateHandle(), descriptor(minIstate), &value, 0, nox_I32);
  return value;
}
int32_t CNoxInt32TwoDArrayObj::getMax() {
  int32_t value = 42;
  if (MaxIsAccessible()) readLocked(stateHandle(), descriptor(maxIstate), &value, 0, nox_I32);
  return value;
}

const char* CNoxInt32TwoDArrayObj::getString(long i, long j) {
  if (formatAfun == nullptr) return "ERROR";
  const Is_IdStruct* d = descriptor(istate_);
  if (i < 0 || j < 0 || (d != nullptr && !cellInside(d, i, j))) return "";
  return formatWith(FP2_USE_SOPC, 2, static_cast<int>(i + 1), static_cast<int>(j + 1));
}

const char* CNoxInt32TwoDArrayObj::getString() { return getString(currentRow(), currentColumn()); }

void CNoxInt32TwoDArrayObj::update(ISubject*) { CNoxBaseObj::notify(); }

// ---- enumeration table

void CNoxEnum2DArrayObj::setIstate(const Is_IdStruct* const* istate, int rows, int columns) {
  CNoxBaseObj::setIstate(istate);
  rows_ = rows;
  columns_ = columns;
}

int32_t CNoxEnum2DArrayObj::get(long row, long column) {
  if (!CurIsAccessible()) return 0;
  const int32_t element = flatIndex2(stateHandle(), descriptor(istate_), row, column);
  if (element < 0) return 0;
  return IstRead(istate_, element);
}

void CNoxEnum2DArrayObj::set(long row, long column, int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  if (get(row, column) == value) return;
  // A cell outside the parameter is refused here rather than handed to the evaluator.
  const Is_IdStruct* d = descriptor(istate_);
  if (row < 0 || column < 0 || (d != nullptr && !cellInside(d, row, column))) return;
  if (evaluate_) {
    if (fcode_ == nullptr) return;
    const Nox_IntAlignStruct suffixes = suffixList(row + 1, column + 1);
    eval_.fop.suffixes = &suffixes;
    eval_.parm.lead.enumValue = value;
    eval_.fop.fcode = *fcode_;
    SeEvaluate();
    eval_.fop.suffixes = nullptr;
    return;
  }
  if (!CurIsAccessible()) return;
  const int32_t element = flatIndex2(stateHandle(), descriptor(istate_), row, column);
  if (element >= 0) IstWrite(istate_, element, value);
}

void CNoxEnum2DArrayObj::set(int32_t value) { set(currentRow(), currentColumn(), value); }
int32_t CNoxEnum2DArrayObj::get() { return get(currentRow(), currentColumn()); }

const char* CNoxEnum2DArrayObj::getString(long i, long j) {
  const long r = i + 1;
  const long c = j + 1;
  if (r < 1 || r > rows_ || c < 1 || c > columns_) return "";
  if (formatAfun == nullptr) return "ERROR";
  const Is_IdStruct* d = descriptor(istate_);
  if (d != nullptr && !cellInside(d, i, j)) return "";
  return formatWith(FP2_USE_SOPC, 2, static_cast<int>(r), static_cast<int>(c));
}

void CNoxEnum2DArrayObj::update(ISubject*) { CNoxBaseObj::notify(); }
