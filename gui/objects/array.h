// Indexed containers of the object model: plain arrays with clamped indexes, and the array value
// objects with one display state per element and a current index held by another value object.
//
// Indexes and sizes are passed as `long`, the host's long. The element count itself is 32 bits
// (int32_t); a size that is negative or does not fit 32 bits is refused. Keeping the index type
// distinct from `int` keeps CSimpleArrayObj's notifying set(int, T) and setSize(int) apart from
// the silent set(long, T) and setSize(long) of its array part, which the trace data writes through.
//
// On an array without elements get() gives the element type's zero (state 0 for tState) and set()
// does nothing. No locks: an array is changed and read by one task at a time.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "gui/objects/obj.h"
#include "gui/objects/subject.h"

template <typename T>
class IArray {
 public:
  virtual void set(long index, T value) = 0;
  virtual T get(long index) = 0;
  virtual void setSize(long size) = 0;
  virtual long getSize() = 0;

 protected:
  ~IArray() = default;
};

// A plain indexed store. Instances: short, int32_t, int64_t, float, double, tState, std::string.
template <typename T>
class CSimpleArray : public IArray<T> {
 public:
  CSimpleArray() = default;
  CSimpleArray(const CSimpleArray&) = delete;
  CSimpleArray& operator=(const CSimpleArray&) = delete;

  // Stores at safeIndex(index); no notification.
  void set(long index, T value) override;
  // The element at safeIndex(index).
  T get(long index) override;
  // A new size discards the contents and gives that many zero elements; the same size keeps them.
  void setSize(long size) override;
  long getSize() override { return size_; }
  // Releases the storage: size 0, no storage.
  virtual void cleanup();
  // 0 for an index below 1, size - 1 for one above size - 1, the index otherwise.
  virtual long safeIndex(long index);
  virtual ~CSimpleArray() { cleanup(); }
  // The storage itself (null when there is none), for drawing without copying.
  virtual T* getpData() { return storage_; }

 private:
  int32_t size_ = 0;
  T* storage_ = nullptr;
};

class IArrayObj {
 public:
  virtual void setState(long index, tState state) = 0;
  virtual tState getState(long index) = 0;
  virtual const char* getName() = 0;
  virtual const char* getLabel() = 0;
  // Text of the current element.
  virtual const char* getString() = 0;
  virtual const char* getString(long index) = 0;
  // Binds the value object that holds the current index: its IObj (for the name), its subject and
  // its value.
  virtual void setpIndex(IObj* indexObj, ISubject* indexSubject, IScalar<int32_t>* index) = 0;
  virtual long getCurIndex() { return 0; }
  virtual void setCurIndex(long index) = 0;
  virtual const char* getIndexName() { return ""; }

 protected:
  ~IArrayObj() = default;
};

// Base of the one-dimensional array value objects: per-element states and the current index.
class CBaseArrayObj : public IArrayObj, public CSimpleObserver {
 public:
  CBaseArrayObj() = default;
  CBaseArrayObj(const CBaseArrayObj&) = delete;
  CBaseArrayObj& operator=(const CBaseArrayObj&) = delete;

  // Stores the state at the clamped index; nothing on an array without elements. No notification.
  void setState(long index, tState state) override;
  tState getState(long index) override;
  // getString(getCurIndex()).
  const char* getString() override;
  // An empty text here.
  const char* getString(long index) override;
  // Stores the three pointers, then open().
  void setpIndex(IObj* indexObj, ISubject* indexSubject, IScalar<int32_t>* index) override;
  // The index value, or 0 when none is bound.
  long getCurIndex() override;
  // Sets the index value when one is bound and 0 <= index <= count (count itself included).
  void setCurIndex(long index) override;
  // The index object's name, or an empty text.
  const char* getIndexName() override;
  // Resizes the states; a new size gives every element state 0.
  virtual void setSizeState(long size);
  // Attaches to the index subject (nothing when there is none).
  virtual void open();
  // Detaches from it.
  virtual void close();

  // Destroys the states and detaches from nothing: close() comes first.
  ~CBaseArrayObj() override = default;

 protected:
  CSimpleArray<tState> states_;
  IObj* indexObj_ = nullptr;
  ISubject* indexSubject_ = nullptr;
  IScalar<int32_t>* index_ = nullptr;
  int32_t count_ = 0;  // bound of setCurIndex, set by the derived class
};

// An observable array of plain values with a name, a label and the string format of its
// CSimpleBaseObj part. Observers attach to the subject of the CSimpleBaseObj part. Writing through
// the IArray<T> part stores silently; set(int, T) of the object itself notifies.
// Instances: int32_t, int64_t, float, double and std::string.
template <typename T>
class CSimpleArrayObj : public CBaseArrayObj, public CSimpleBaseObj, public CSimpleArray<T> {
 public:
  CSimpleArrayObj() { count_ = 1; }
  ~CSimpleArrayObj() override = default;

  using CBaseArrayObj::getState;
  using CBaseArrayObj::setState;
  using CSimpleBaseObj::getState;
  using CSimpleBaseObj::setState;

  // The name and label of the array (not the name of the CSimpleBaseObj part).
  const char* getName() override { return name_.c_str(); }
  const char* getLabel() override { return label_.c_str(); }
  // Always "SIMP GS".
  const char* getString() override { return "SIMP GS"; }
  // Element `index` through a temporary CSimpleObj<T> with this object's width, precision, unit
  // and format; the element's state is not applied. Valid until the next formatting of a T.
  const char* getString(long index) override;

  // These hide, on purpose, setName(const char*) of the CSimpleBaseObj part and the silent
  // set/setSize of the array part: called on the object, they are the array object's own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
  virtual void setName(std::string name) { name_ = std::move(name); }
  virtual void setLabel(std::string label) { label_ = std::move(label); }
  // Resizes values and states (zeroed when the size changes) and sets count. No notification.
  virtual void setSize(int size);
  // Stores at the clamped index and notifies, whether or not the value changed.
  virtual void set(int index, T value);
#pragma GCC diagnostic pop
  virtual void _test() {}

  // A change of the current index reaches the observers of the array object.
  void update(ISubject* subject) override;

 private:
  std::string name_;
  std::string label_;
};

// ---- CSimpleArray<T>

template <typename T>
long CSimpleArray<T>::safeIndex(long index) {
  if (index < 1) return 0;
  if (index > static_cast<long>(size_) - 1) return static_cast<long>(size_) - 1;
  return index;
}

template <typename T>
void CSimpleArray<T>::set(long index, T value) {
  const long at = safeIndex(index);
  if (storage_ == nullptr || at < 0 || at >= size_) return;
  storage_[at] = value;
}

template <typename T>
T CSimpleArray<T>::get(long index) {
  const long at = safeIndex(index);
  if (storage_ == nullptr || at < 0 || at >= size_) return T{};
  return storage_[at];
}

template <typename T>
void CSimpleArray<T>::setSize(long size) {
  if (size < 0 || size > INT32_MAX) return;
  if (size == size_) return;
  cleanup();
  if (size == 0) return;
  storage_ = new T[static_cast<std::size_t>(size)]();
  size_ = static_cast<int32_t>(size);
}

template <typename T>
void CSimpleArray<T>::cleanup() {
  delete[] storage_;
  storage_ = nullptr;
  size_ = 0;
}

// ---- CSimpleArrayObj<T>

template <typename T>
const char* CSimpleArrayObj<T>::getString(long index) {
  CSimpleObj<T> element;
  element.set(CSimpleArray<T>::get(index));
  element.setStringFormat(width_, precision_, unit_);
  element.setStringFormat(format_);
  return element.getString();
}

template <typename T>
void CSimpleArrayObj<T>::setSize(int size) {
  if (size < 0) return;
  CSimpleArray<T>::setSize(size);
  setSizeState(size);
  count_ = size;
}

template <typename T>
void CSimpleArrayObj<T>::set(int index, T value) {
  CSimpleArray<T>::set(index, value);
  CSimpleBaseObj::notify();
}

template <typename T>
void CSimpleArrayObj<T>::update(ISubject*) {
  CSimpleBaseObj::notify();
}

extern template class CSimpleArray<short>;
extern template class CSimpleArray<int32_t>;
extern template class CSimpleArray<int64_t>;
extern template class CSimpleArray<float>;
extern template class CSimpleArray<double>;
extern template class CSimpleArray<tState>;
extern template class CSimpleArray<std::string>;
extern template class CSimpleArrayObj<int32_t>;
extern template class CSimpleArrayObj<int64_t>;
extern template class CSimpleArrayObj<float>;
extern template class CSimpleArrayObj<double>;
extern template class CSimpleArrayObj<std::string>;
