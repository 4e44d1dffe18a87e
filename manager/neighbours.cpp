// Stand-ins for neighbouring services.
#include "manager/neighbours.h"

#include <cstdio>
#include <cstring>

namespace nox_nb {

void* resultsCoord = nullptr;
void* lanManager = nullptr;

}  // namespace nox_nb
