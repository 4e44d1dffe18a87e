// Bound arrays and tables: value objects over one dimensioned instrument parameter.
//
// One-dimensional arrays: the boolean and enumeration arrays address elements by position (from
// 0), the float and 32-bit integer arrays by element number (from 1). Tables: the float table's
// row is a row number (from 1), every other row and column a position (from 0). The element
// suffixes handed to the evaluator and the engine count from 1.
//
// Every access checks its index before it reaches the state or the engine: an index outside the
// parameter (or outside the bound count, for the arrays that have one), or one the state's
// element index refuses, gives the class's not-accessible result and changes nothing.
//
// Results when not accessible or refused: get false / 0 / 666.0 / 666 (arrays), 1987.0 / 1987 / 0
// (tables); getMin/getMax 0 / 2.666 / 2 (arrays), 2.666 / 42 / 0 (tables); getString the empty
// text, "ERROR" without a format active function.
//
// The objects never notify after a write: a changed element reaches the observers through the
// coupling registry. A change of a bound index object notifies the array's own observers.
#pragma once

#include <cstdint>

#include "gui/objects/array.h"
#include "gui/objects/noxscalar.h"

// ---- one-dimensional arrays ----

class CNoxBooleanArrayObj : public IArray<bool>, public CBaseArrayObj, public CNoxBaseObj {
 public:
  CNoxBooleanArrayObj();
  ~CNoxBooleanArrayObj() override = default;

  using CNoxBaseObj::setIstate;
  virtual void setIstate(const Is_IdStruct* const* istate, long count);

  void set(long position, bool value) override;
  bool get(long position) override;
  void setSize(long size) override;
  long getSize() override { return size_; }

  using CBaseArrayObj::getState;
  using CBaseArrayObj::setState;
  using CNoxBaseObj::getState;
  using CNoxBaseObj::setState;
  const char* getName() override { return CNoxBaseObj::getName(); }
  const char* getLabel() override { return CNoxBaseObj::getLabel(); }
  using CBaseArrayObj::getString;
  const char* getString(long position) override;
  void update(ISubject* subject) override;

 protected:
  long size_ = 0;
  CNoxEvaluation eval_;
};

class CNoxEnumArrayObj : public IArray<int32_t>, public CBaseArrayObj, public CNoxEnumObj {
 public:
  CNoxEnumArrayObj() = default;
  ~CNoxEnumArrayObj() override = default;

  using CNoxEnumObj::setIstate;
  virtual void setIstate(const Is_IdStruct* const* istate, int count);

  void set(long position, int32_t value) override;
  int32_t get(long position) override;
  void setSize(long size) override;
  long getSize() override { return size_; }
  // The element at the current index.
  void set(int32_t value) override;
  int32_t get() override;

  int32_t getMin();
  int32_t getMax();
  void setMin(int32_t value);
  void setMax(int32_t value);

  using CBaseArrayObj::getState;
  using CBaseArrayObj::setState;
  using CNoxBaseObj::getState;
  using CNoxBaseObj::setState;
  const char* getName() override { return CNoxBaseObj::getName(); }
  const char* getLabel() override { return CNoxBaseObj::getLabel(); }
  using CBaseArrayObj::getString;
  const char* getString(long position) override;
  void update(ISubject* subject) override;

 protected:
  long size_ = 0;
};

class CNoxFloat64ArrayObj : public IArray<double>, public CBaseArrayObj, public CNoxBaseObj {
 public:
  CNoxFloat64ArrayObj() = default;
  ~CNoxFloat64ArrayObj() override = default;

  using CNoxBaseObj::setIstate;
  virtual void setIstate(const Is_IdStruct* const* istate, long count);

  // Element numbers from 1; a direct write, no function code.
  void set(long number, double value) override;
  double get(long number) override;
  void setSize(long size) override;
  long getSize() override { return size_; }

  double getMin();
  double getMax();
  void setMin(double value);
  void setMax(double value);

  using CBaseArrayObj::getState;
  using CBaseArrayObj::setState;
  using CNoxBaseObj::getState;
  using CNoxBaseObj::setState;
  const char* getName() override { return CNoxBaseObj::getName(); }
  const char* getLabel() override { return CNoxBaseObj::getLabel(); }
  using CBaseArrayObj::getString;
  // Element position + 1; " " when the engine formats an empty text.
  const char* getString(long position) override;
  void update(ISubject* subject) override;

 protected:
  long size_ = 0;
};

class CNoxInt32ArrayObj : public IArray<int32_t>, public CBaseArrayObj, public CNoxBaseObj {
 public:
  CNoxInt32ArrayObj() = default;
  ~CNoxInt32ArrayObj() override = default;

  using CNoxBaseObj::setIstate;
  // Also sets the current size to count.
  virtual void setIstate(const Is_IdStruct* const* istate, long count);

  // Element numbers from 1; a direct write, no function code.
  void set(long number, int32_t value) override;
  int32_t get(long number) override;
  void setSize(long size) override;
  long getSize() override { return size_; }

  int32_t getMin();
  int32_t getMax();
  void setMin(int32_t value);
  void setMax(int32_t value);

  using CBaseArrayObj::getState;
  using CBaseArrayObj::setState;
  using CNoxBaseObj::getState;
  using CNoxBaseObj::setState;
  const char* getName() override { return CNoxBaseObj::getName(); }
  const char* getLabel() override { return CNoxBaseObj::getLabel(); }
  using CBaseArrayObj::getString;
  const char* getString(long position) override;
  void update(ISubject* subject) override;
  // Opens the edit active function at the element of the current index.
  void activate() override;

 protected:
  long size_ = 0;
};

// ---- two-dimensional tables ----

template <typename T>
class TwoDArray : public CSimpleObserver {
 public:
  TwoDArray() = default;
  TwoDArray(const TwoDArray&) = delete;
  TwoDArray& operator=(const TwoDArray&) = delete;

  void update(ISubject* subject) override = 0;
  ~TwoDArray() override = default;
  virtual void set(long row, long column, T value) = 0;
  virtual T get(long row, long column) = 0;
  virtual void setSize(long rows, long columns) = 0;
  virtual long getSize() = 0;

  // Binds the row and column index objects and attaches to both subjects (row first).
  void setpIndices(IObj* rowObj, ISubject* rowSubject, IScalar<int32_t>* rowIndex, IObj* colObj,
                   ISubject* colSubject, IScalar<int32_t>* colIndex) {
    rowObj_ = rowObj;
    rowSubject_ = rowSubject;
    rowIndex_ = rowIndex;
    colObj_ = colObj;
    colSubject_ = colSubject;
    colIndex_ = colIndex;
    attachTo(rowSubject);
    attachTo(colSubject);
  }
  // The bound row and column index objects, null while unbound.
  IScalar<int32_t>* rowIndex() const { return rowIndex_; }
  IScalar<int32_t>* columnIndex() const { return colIndex_; }

 protected:
  // Index values, 0 when no index is bound.
  long currentRow() { return rowIndex_ != nullptr ? rowIndex_->get() : 0; }
  long currentColumn() { return colIndex_ != nullptr ? colIndex_->get() : 0; }

  CSimpleArray<tState> states_;
  IObj* rowObj_ = nullptr;
  ISubject* rowSubject_ = nullptr;
  IScalar<int32_t>* rowIndex_ = nullptr;
  IObj* colObj_ = nullptr;
  ISubject* colSubject_ = nullptr;
  IScalar<int32_t>* colIndex_ = nullptr;
};

class CNoxFloat64TwoDArrayObj : public TwoDArray<double>, public CNoxBaseObj {
 public:
  CNoxFloat64TwoDArrayObj() = default;
  ~CNoxFloat64TwoDArrayObj() override = default;

  using CNoxBaseObj::setIstate;
  void setIstate(const Is_IdStruct* const* istate, long rows, long columns);

  // Row number from 1, column position from 0; a direct write.
  void set(long row, long column, double value) override;
  double get(long row, long column) override;
  void setSize(long, long) override {}
  long getSize() override { return 0; }
  void setMin(double) {}
  void setMax(double) {}
  double getMin();
  double getMax();

  const char* getName() override { return CNoxBaseObj::getName(); }
  // The element with suffixes i + 1 and j + 1.
  const char* getString(long i, long j);
  // The current element: suffixes (row index + 1, column index).
  const char* getString() override;
  void update(ISubject* subject) override;

 protected:
  long rows_ = 0;
  long columns_ = 0;
};

class CNoxInt32TwoDArrayObj : public TwoDArray<int32_t>, public CNoxBaseObj {
 public:
  CNoxInt32TwoDArrayObj() = default;
  ~CNoxInt32TwoDArrayObj() override = default;

  using CNoxBaseObj::setIstate;
  void setIstate(const Is_IdStruct* const* istate, long rows, long columns);

  // Row and column positions from 0; a direct write.
  void set(long row, long column, int32_t value) override;
  int32_t get(long row, long column) override;
  void setSize(long, long) override {}
  long getSize() override { return 0; }
  void setMin(int32_t) {}
  void setMax(int32_t) {}
  int32_t getMin();
  int32_t getMax();

  const char* getName() override { return CNoxBaseObj::getName(); }
  const char* getString(long i, long j);
  // The current element: suffixes (row index + 1, column index + 1).
  const char* getString() override;
  void update(ISubject* subject) override;

 protected:
  long rows_ = 0;
  long columns_ = 0;
};

class CNoxEnum2DArrayObj : public TwoDArray<int32_t>, public CNoxEnumObj {
 public:
  CNoxEnum2DArrayObj() = default;
  ~CNoxEnum2DArrayObj() override = default;

  using CNoxEnumObj::setIstate;
  virtual void setIstate(const Is_IdStruct* const* istate, int rows, int columns);

  // Row and column positions from 0; by function code, or directly with evaluateValue(false).
  void set(long row, long column, int32_t value) override;
  int32_t get(long row, long column) override;
  void setSize(long, long) override {}
  long getSize() override { return 0; }
  // The current element.
  void set(int32_t value) override;
  int32_t get() override;
  void setMin(int32_t) {}
  void setMax(int32_t) {}

  const char* getName() override { return CNoxBaseObj::getName(); }
  // The empty text outside rows x columns.
  const char* getString(long i, long j);
  using CNoxBaseObj::getString;
  void update(ISubject* subject) override;

 protected:
  int rows_ = 0;
  int columns_ = 0;
};
