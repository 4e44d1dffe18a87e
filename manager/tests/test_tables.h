// Small catalogue and resource-lock tables for the manager tests.
#pragma once
#include "framework/mcat.h"
#include "framework/rlock.h"

namespace testtables {

inline int mcatVersion(const void*) { return 400; }
inline int rlVersion(const void*) { return 310; }

inline const uint8_t helloMap[] = {9, 255, 255, 255, 255, 255, 255, 255, 255, 0};
inline const char* const helloTexts[] = {"Hello"};
inline const Mcat_MessageNode MESS_hello = {helloMap, 0, helloTexts};
inline const Mcat_MessageNode* const messages[] = {&MESS_hello};
inline const Mcat_TableNode table = {1, messages, nullptr};
inline const Mcat_Info mcat = {{mcatVersion, nox_infoFail}, {}, 10, 0, 1, &table};

inline const Rlock_Resource lockA = {1, 0};
inline const Rlock_Resource* const resources[] = {&lockA};
inline const Rlock_InfoData rlInfo = {{rlVersion, nox_infoFail}, {}, nullptr, 1, resources};
inline const Rlock_InfoData* const rl = &rlInfo;

}  // namespace testtables
