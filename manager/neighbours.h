// The least of the measurement and LAN services the manager needs, until their own
// subsystems provide them: the global objects every SCPI connection's evaluator is given by name.
// They live in namespace nox_nb so the real classes can take the plain names.
#pragma once
#include <string>


namespace nox_nb {

// Handed by name to every SCPI connection's evaluator ("resultsCoord", "lanManager").
extern void* resultsCoord;
extern void* lanManager;

}  // namespace nox_nb
