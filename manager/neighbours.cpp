// Stand-ins for neighbouring services.
#include "manager/neighbours.h"

#include <cstdio>
#include <cstring>

namespace nox_nb {

void* resultsCoord = nullptr;

void version_getVersion(char* buffer) { std::strcpy(buffer, "A2.06.01"); }

}  // namespace nox_nb
