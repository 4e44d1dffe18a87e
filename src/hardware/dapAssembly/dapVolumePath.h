// File names given to the acquisition board's shell and update commands resolve inside the flash
// file system volume "/tffs" and nowhere else. This is the one place that resolution is made.
#pragma once
#include <string>

// The host path of `name` when it names an entry inside the volume "/tffs" (a name without a
// leading "/" is taken inside the volume); "" for any other name: another device, a path that
// leaves the volume ("..", an absolute name elsewhere), one through a symbolic link, the volume
// itself, or null.
std::string dapVolumePath(const char* name);
