// SPDX-License-Identifier: MIT
// The structural check of a key file as a library function: for a closed
// file by path, reading the header from the file, or for an open one by
// number, using the header in its table slot (which differs from the one on
// disk only when another program changed the file since this one loaded
// it). Both read the file whole through the host and hand it to the
// checker (tarnix/tarnix_files.h); the first problem it finds is the one
// told.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/key_format.h"
#include "host/files.h"
#include "host/host.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"
#include "tarnix/tarnix_files.h"

namespace tarnix {

namespace {

bool Judge(const std::string& name, std::vector<std::uint8_t> bytes, const std::uint8_t* header,
           std::string& problem) {
  files::KeyFile key;
  if (!key.Adopt(name, std::move(bytes), header, problem)) return false;
  const std::vector<files::Problem> problems = files::Check(key);
  if (problems.empty()) return true;
  problem = problems.front().message;
  return false;
}

}  // namespace

bool CheckKeyFile(const std::string& pathname, std::string& problem) {
  host::Host& h = host::CurrentHost();
  if (!h.PathExists(pathname.c_str())) {
    problem = "no such file";
    return false;
  }
  int err = 0;
  const int handle = h.OpenExisting(pathname.c_str(), host::ShareMode::kShared, err);
  if (handle < 0) {
    problem = "cannot open the file";
    return false;
  }
  const std::int64_t length = h.Length(handle, err);
  std::vector<std::uint8_t> bytes(length > 0 ? static_cast<std::size_t>(length) : 0);
  // An empty file has nothing to read (and no buffer to read into).
  const bool read = length >= 0 && (bytes.empty() || h.ReadAt(handle, 0, bytes.data(), bytes.size(), err));
  h.Close(handle, err);
  if (!read) {
    problem = "the file could not be read";
    return false;
  }
  if (bytes.size() < engine::kKeyHeaderSize) {
    problem = "the file is too short for a key file header";
    return false;
  }
  KeyHeaderBytes header;
  std::copy_n(bytes.begin(), header.size(), header.begin());
  return Judge(pathname, std::move(bytes), header.data(), problem);
}

bool CheckOpenKeyFile(Library& lib, std::int16_t kfileno, std::string& problem) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const Found<KeyFileSlot> file = FindKeyFile(lib, kfileno);
  if (file.status != kOk) {
    problem = "no key file is open under this number";
    return false;
  }
  const int number = file.slot->hostFile;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(lib.files.FileLength(number)));
  lib.files.ReadAt(number, 0, bytes.data(), bytes.size());
  return Judge(lib.files.PathOf(number), std::move(bytes), file.slot->header.data(), problem);
}

// The classic calls, on the process's default library.
bool CheckOpenKeyFile(std::int16_t kfileno, std::string& problem) {
  return CheckOpenKeyFile(DefaultLibrary(), kfileno, problem);
}

}  // namespace tarnix
