#include "gui/objects/obj.h"

#include <cstring>

namespace {

char* copyText(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  char* copy = new char[size];
  std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

// ---- CSimpleBaseObj

CSimpleBaseObj::~CSimpleBaseObj() {
  delete[] name_;
  delete[] unit_;
}

void CSimpleBaseObj::setName(const char* name) { mallocString(&name_, name); }

void CSimpleBaseObj::setStringFormat(int width, int precision, const char* unit) {
  mallocString(&unit_, unit);
  width_ = width;
  precision_ = precision;
}

void CSimpleBaseObj::setStringFormat(const char* format) { format_ = format; }

void CSimpleBaseObj::freeString(char** field) {
  if (*field != nullptr) {
    delete[] *field;
    *field = nullptr;
  }
}

void CSimpleBaseObj::mallocString(char** field, const char* text) {
  freeString(field);
  if (text != nullptr) *field = copyText(text);
}

const char* CSimpleBaseObj::getName() { return name_; }

const char* CSimpleBaseObj::getLabel() { return "nothing yet"; }

void CSimpleBaseObj::setState(tState state) { state_ = state; }

tState CSimpleBaseObj::getState() { return state_; }

void CSimpleBaseObj::setEnabled(bool enabled) {
  enabled_ = enabled;
  notify();
}

bool CSimpleBaseObj::getEnabled() { return enabled_; }

void CSimpleBaseObj::reset() { static_cast<IObj*>(this)->setState(tState(3)); }

void CSimpleBaseObj::activate() {}

void CSimpleBaseObj::deactivate() {}

// ---- CSimpleObj<T>

template class CSimpleObj<bool>;
template class CSimpleObj<int32_t>;
template class CSimpleObj<int64_t>;
template class CSimpleObj<float>;
template class CSimpleObj<double>;
template class CSimpleObj<std::string>;

// ---- CSimpleStringObj

CSimpleStringObj::~CSimpleStringObj() { freeString(&text_); }

void CSimpleStringObj::setName(const char* name) { mallocString(&name_, name); }

void CSimpleStringObj::update(ISubject*) {}

const char* CSimpleStringObj::getName() { return name_ != nullptr ? name_ : ""; }

const char* CSimpleStringObj::getString() { return get(); }

void CSimpleStringObj::setMaxChars(int maxChars) { maxChars_ = maxChars; }

void CSimpleStringObj::set(const char* text) {
  mallocString(&text_, text);
  length_ = text_ != nullptr ? static_cast<int>(std::strlen(text_)) : 0;
}

const char* CSimpleStringObj::get() { return text_ != nullptr ? text_ : ""; }

void CSimpleStringObj::append(const char* text) {
  if (!(length_ < maxChars_)) return;
  if (text == nullptr) text = "";
  if (text_ == nullptr) {
    text_ = copyText(text);
  } else {
    const std::size_t old = std::strlen(text_);
    const std::size_t added = std::strlen(text);
    char* joined = new char[old + added + 1];
    std::memcpy(joined, text_, old);
    std::memcpy(joined + old, text, added + 1);
    freeString(&text_);
    text_ = joined;
  }
  notify();
  ++length_;
}

void CSimpleStringObj::backSpace() {
  const std::size_t count = text_ != nullptr ? std::strlen(text_) : 0;
  if (count >= 1) {
    text_[count - 1] = '\0';
    --length_;
  }
  notify();
}
