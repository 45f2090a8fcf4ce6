// SPDX-License-Identifier: MIT
//
// tnx::Session: the library started for the layer, the table of the classic
// numbers the layer hands out, and the fatal-error handler that turns the
// host's failures into Errors while the Session lives.
#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"
#include "library/cxx/internal.h"

namespace tnx {

namespace {

// The most files InitTARNIX gives together (the numbers 0 to max of each
// kind, so two more than the sum of its arguments).
constexpr int kMaxFilesTogether = 252;

tarnix::FatalHandler previousHandler = nullptr;

// The library's state is left so that the failed file can be closed and the
// others go on; the layer's Call marks the file as failed.
void ThrowHostFailure(const char* message) {
  const int err = tarnix::FatalErrorNumber();
  const std::error_code code =
      err != 0 ? std::error_code(err, std::system_category()) : std::make_error_code(std::errc::io_error);
  throw Error(code, "", tarnix::FatalPath(), message);
}

std::int16_t HighestNumber(int count) { return static_cast<std::int16_t>(count > 0 ? count - 1 : 0); }

}  // namespace

namespace internal {

constinit Registry registry;
constinit std::array<std::uint64_t, 256> positionOwner{};

void Unusable(const FileSlot* slot, const char* call) {
  if (slot == nullptr) throw Error(tarnix::kFileNotOpen, call, "");
  throw Error(slot->failure, call, slot->path, slot->failureText);
}

}  // namespace internal

Session::Session(int maxKeyFiles, int maxDataFiles) {
  internal::Registry& r = internal::registry;
  if (r.active) throw Error(tarnix::kAlreadyInitialised, "Session", "");
  if (maxKeyFiles < 0 || maxDataFiles < 0 || maxKeyFiles + maxDataFiles > kMaxFilesTogether) {
    throw std::invalid_argument("tnx::Session: from 0 to 252 files together");
  }
  const std::int16_t status = tarnix::InitTARNIX(HighestNumber(maxKeyFiles), HighestNumber(maxDataFiles));
  if (status != tarnix::kOk) throw Error(status, "InitTARNIX", "");
  r.keys.assign(static_cast<std::size_t>(maxKeyFiles), internal::FileSlot{});
  r.data.assign(static_cast<std::size_t>(maxDataFiles), internal::FileSlot{});
  r.active = true;
  previousHandler = tarnix::SetFatalHandler(ThrowHostFailure);
}

Session::~Session() {
  internal::Registry& r = internal::registry;
  // Key files first, as ExitTARNIX closes them. A file whose close fails
  // is closed all the same (its number is free afterwards).
  for (const internal::Kind kind : {internal::Kind::kKey, internal::Kind::kData}) {
    const std::vector<internal::FileSlot>& slots = r.Of(kind);
    for (std::size_t n = 0; n < slots.size(); ++n) {
      internal::CloseQuietly(kind, static_cast<std::int16_t>(n), slots[n].serial);
    }
  }
  // ExitTARNIX closes what the program opened with the classic calls; each
  // close that fails leaves that number free, so a few tries get through.
  for (int tries = 0; tries < kMaxFilesTogether + 1; ++tries) {
    try {
      tarnix::ExitTARNIX();
      break;
    } catch (...) {
    }
  }
  tarnix::SetFatalHandler(previousHandler);
  r.keys.clear();
  r.data.clear();
  r.active = false;
}

}  // namespace tnx
