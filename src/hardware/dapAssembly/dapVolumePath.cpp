#include "src/hardware/dapAssembly/dapVolumePath.h"

#include "platform/files.h"

std::string dapVolumePath(const char* name) {
  if (name == nullptr) return "";
  const std::string root = ioResolvePath("/tffs");
  const std::string path = ioResolvePath(name);
  if (root.empty() || path.size() <= root.size() + 1) return "";
  if (path.compare(0, root.size(), root) != 0 || path[root.size()] != '/') return "";
  return path;
}
