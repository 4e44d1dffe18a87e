#include "gui/objects/array.h"

// ---- CBaseArrayObj

void CBaseArrayObj::setState(long index, tState state) {
  if (states_.getpData() != nullptr) states_.set(index, state);
}

tState CBaseArrayObj::getState(long index) { return states_.get(index); }

const char* CBaseArrayObj::getString() { return getString(getCurIndex()); }

const char* CBaseArrayObj::getString(long) { return ""; }

void CBaseArrayObj::setpIndex(IObj* indexObj, ISubject* indexSubject, IScalar<int32_t>* index) {
  indexObj_ = indexObj;
  indexSubject_ = indexSubject;
  index_ = index;
  open();
}

long CBaseArrayObj::getCurIndex() { return index_ != nullptr ? index_->get() : 0; }

void CBaseArrayObj::setCurIndex(long index) {
  if (index_ != nullptr && index >= 0 && index <= count_) index_->set(static_cast<int32_t>(index));
}

const char* CBaseArrayObj::getIndexName() {
  if (indexObj_ == nullptr) return "";
  const char* name = indexObj_->getName();
  return name != nullptr ? name : "";
}

void CBaseArrayObj::setSizeState(long size) {
  // A changed size gives new zeroed storage, so every element starts in state 0.
  states_.setSize(size);
}

void CBaseArrayObj::open() { attachTo(indexSubject_); }

void CBaseArrayObj::close() { detachFrom(indexSubject_); }

template class CSimpleArray<short>;
template class CSimpleArray<int32_t>;
template class CSimpleArray<int64_t>;
template class CSimpleArray<float>;
template class CSimpleArray<double>;
template class CSimpleArray<tState>;
template class CSimpleArray<std::string>;
template class CSimpleArrayObj<int32_t>;
template class CSimpleArrayObj<int64_t>;
template class CSimpleArrayObj<float>;
template class CSimpleArrayObj<double>;
template class CSimpleArrayObj<std::string>;
