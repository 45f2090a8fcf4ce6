#include "host/host.h"

#include "host/posix_host.h"

namespace tarnix::host {

namespace {

Host* installed = nullptr;

// Made on first use, so that no other static constructor can reach it before
// it exists.
PosixHost& DefaultHost() {
  static PosixHost host;
  return host;
}

}  // namespace

Host& CurrentHost() { return installed != nullptr ? *installed : DefaultHost(); }

void SetHost(Host* host) { installed = host; }

}  // namespace tarnix::host
