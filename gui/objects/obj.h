// Value objects: what a value shown by the GUI looks like to displays, and the plain scalars and
// the editable text that no instrument-state parameter backs.
//
// A display binds to a CBaseObj through both parts: it reads text through the IObj part and
// attaches to the subject part. Texts returned through IObj stay owned by the object or by a
// static buffer; callers never free them and copy them if they must outlive the next call.
//
// Display states (tState): 0 plain, 1 value + 0xC0, 2 value + 0xC1, 3 "----" (reset), 4 value +
// "*", 5 empty, anything else "????". Changing the state never notifies.
//
// Element types: the Parts' 32-bit `long` is int32_t here and their 64-bit `long long` is int64_t.
// No locks: an object is changed and read by one task at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "gui/objects/engformat.h"
#include "gui/objects/subject.h"

enum tState : int32_t {};

class IObj {
 public:
  virtual const char* getName() = 0;
  virtual const char* getLabel() = 0;
  virtual void setState(tState state) = 0;
  virtual tState getState() = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool getEnabled() = 0;
  virtual void reset() = 0;
  // The value in the form shown on screen.
  virtual const char* getString() = 0;
  virtual void activate() = 0;
  virtual void deactivate() = 0;

 protected:
  ~IObj() = default;
};

// An IObj that is also a subject: the subject part first, the IObj part second.
class CBaseObj : public CSimpleSubject, public IObj {
 public:
  ~CBaseObj() override = default;
};

// Common base of the plain objects: state, enabled flag, name and the string format.
class CSimpleBaseObj : public CBaseObj {
 public:
  CSimpleBaseObj() = default;
  CSimpleBaseObj(const CSimpleBaseObj&) = delete;
  CSimpleBaseObj& operator=(const CSimpleBaseObj&) = delete;
  // Releases the name and the unit.
  ~CSimpleBaseObj() override;

  // The name becomes a heap copy of the argument; null leaves no name.
  virtual void setName(const char* name);
  // Width and precision of the default and engineering formats, and the unit (a heap copy; null:
  // none). No notification.
  virtual void setStringFormat(int width, int precision, const char* unit);
  // A printf format for the value, kept by pointer: it must live as long as the object. It wins
  // over width, precision and unit; null removes it. No notification.
  virtual void setStringFormat(const char* format);
  virtual void freeString(char** field);
  virtual void mallocString(char** field, const char* text);

  // The name, or null when none was set.
  const char* getName() override;
  // Always "nothing yet".
  const char* getLabel() override;
  void setState(tState state) override;
  tState getState() override;
  // Stores the flag and notifies, also when it did not change.
  void setEnabled(bool enabled) override;
  bool getEnabled() override;
  // setState(3) through the IObj slot.
  void reset() override;
  void activate() override;
  void deactivate() override;

 protected:
  tState state_ = tState(0);
  bool enabled_ = true;
  char* name_ = nullptr;
  int width_ = 12;
  int precision_ = 5;
  char* unit_ = nullptr;
  const char* format_ = nullptr;
};

template <typename T>
class IScalar {
 public:
  virtual void set(T value) = 0;
  virtual T get() = 0;

 protected:
  ~IScalar() = default;
};

// One value; set stores it and informs nobody.
template <typename T>
class CSimpleScalar : public IScalar<T> {
 public:
  CSimpleScalar() = default;
  explicit CSimpleScalar(const T& value) : value_(value) {}
  void set(T value) override { value_ = value; }
  T get() override { return value_; }
  virtual ~CSimpleScalar() = default;

 protected:
  T value_{};
};

// An observable plain value. Instances: bool, int32_t, int64_t, float, double and std::string.
template <typename T>
class CSimpleObj : public CSimpleBaseObj, public CSimpleScalar<T> {
 public:
  CSimpleObj() = default;
  // A new object with the defaults and no observers; only the value is copied.
  CSimpleObj(const CSimpleObj& other) : CSimpleBaseObj(), CSimpleScalar<T>(other.value_) {}
  CSimpleObj& operator=(const CSimpleObj&) = delete;

  // Writes the value as text into `text`, which holds kObjTextSize characters: through the format
  // when one is set, else in engineering notation when a unit is set, else "%<width>.<precision>g".
  // A text value is always written through "%s".
  virtual void formatString(char* text);

  // The value as shown for the object's state, in the static buffer of this T: valid until the
  // next formatting of any value of the same T. A text that does not fit the buffer is cut.
  const char* getString() override;

  // Stores a different value and notifies once; an equal value (a NaN never is) changes nothing.
  void set(T value) override;

 private:
  inline static char buffer_[kObjTextSize];
};

// An editable text: the characters appended one at a time, at most maxChars of them.
class CSimpleStringObj : public CSimpleBaseObj {
 public:
  CSimpleStringObj() = default;
  ~CSimpleStringObj() override;

  void setName(const char* name) override;
  // Does nothing: nothing attaches a CSimpleStringObj as an observer.
  virtual void update(ISubject* subject);

  // The name, or an empty text when none was set.
  const char* getName() override;
  // The text, or an empty text.
  const char* getString() override;

  // The current text is not shortened.
  void setMaxChars(int maxChars);
  // The text becomes a heap copy (null: none); length becomes its character count. No notification.
  void set(const char* text);
  // The text, or an empty text; the object keeps ownership.
  const char* get();
  // Refused while length is not below maxChars; else appends, notifies and counts one character.
  void append(const char* text);
  // Removes the last character when there is one, then notifies in any case.
  void backSpace();

 private:
  char* text_ = nullptr;
  int maxChars_ = 15;
  int length_ = 0;
};

// ---- CSimpleObj<T>

template <typename T>
void CSimpleObj<T>::set(T value) {
  if (value == this->get()) return;
  this->value_ = value;
  notify();
}

template <typename T>
void CSimpleObj<T>::formatString(char* text) {
  if constexpr (std::is_same_v<T, std::string>) {
    std::snprintf(text, kObjTextSize, "%s", this->value_.c_str());
  } else {
    const T value = this->value_;
    if (format_ != nullptr) {
      // A caller's format sees the value as the original's types: bool as int, the 32-bit
      // integer as long, the 64-bit one as long long, float promoted to double.
      if constexpr (std::is_same_v<T, bool>) {
        std::snprintf(text, kObjTextSize, format_, value ? 1 : 0);
      } else if constexpr (std::is_same_v<T, int32_t>) {
        std::snprintf(text, kObjTextSize, format_, static_cast<long>(value));
      } else if constexpr (std::is_same_v<T, int64_t>) {
        std::snprintf(text, kObjTextSize, format_, static_cast<long long>(value));
      } else {
        std::snprintf(text, kObjTextSize, format_, static_cast<double>(value));
      }
    } else if (unit_ != nullptr) {
      formatEngUnits(text, static_cast<double>(value), unit_, width_, precision_);
    } else {
      char format[kEngTextSize];
      std::snprintf(format, sizeof format, "%%%d.%dg", eng::clampWidth(width_),
                    eng::clampPrecision(precision_));
      std::snprintf(text, kObjTextSize, format, static_cast<double>(value));
    }
  }
}

template <typename T>
const char* CSimpleObj<T>::getString() {
  const char* mark = nullptr;
  switch (static_cast<int32_t>(state_)) {
    case 0: mark = ""; break;
    case 1: mark = "\xC0"; break;
    case 2: mark = "\xC1"; break;
    case 3: return "----";
    case 4: mark = "*"; break;
    case 5: return "";
    default: return "????";
  }
  formatString(buffer_);
  const std::size_t used = std::strlen(buffer_);
  std::snprintf(buffer_ + used, kObjTextSize - used, "%s", mark);
  return buffer_;
}

extern template class CSimpleObj<bool>;
extern template class CSimpleObj<int32_t>;
extern template class CSimpleObj<int64_t>;
extern template class CSimpleObj<float>;
extern template class CSimpleObj<double>;
extern template class CSimpleObj<std::string>;
