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

bool Host::CommitOpen(int handle, int& err) {
  const int copy = Duplicate(handle, err);
  if (copy < 0) return false;
  const bool committed = Commit(copy, err);
  const bool closed = Close(copy, err);
  return committed && closed;
}

Host& CurrentHost() { return installed != nullptr ? *installed : DefaultHost(); }

void SetHost(Host* host) { installed = host; }

}  // namespace tarnix::host
