// The least of the measurement services the manager needs, until their own
// subsystems provide them: the global objects every SCPI connection's evaluator is given by name.
// They live in namespace nox_nb so the real classes can take the plain names.
#pragma once
#include <string>


namespace nox_nb {

// Handed by name to every SCPI connection's evaluator ("resultsCoord").
extern void* resultsCoord;

// The firmware revision text: "A2." followed by "06.01", with its NUL (below 32 bytes).
void version_getVersion(char* buffer);

}  // namespace nox_nb
