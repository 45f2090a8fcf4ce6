// The structural check of a key file as a library function: for a closed
// file by path, reading the header from the file, or for an open one by
// number, using the header in its table slot (the copy on disk is stale
// while the file is open; nodes always reach the disk at once).
#include <algorithm>
#include <string>

#include "engine/check.h"
#include "engine/key_format.h"
#include "host/files.h"
#include "host/host.h"
#include "library/state.h"
#include "library/tarnix.h"

namespace tarnix {

namespace {

struct HandleReader {
  host::Host* host;
  int handle;
  bool failed = false;
};

void ReadByHandle(void* context, std::uint16_t n, std::uint8_t* node) {
  auto* r = static_cast<HandleReader*>(context);
  int err = 0;
  if (!r->host->ReadAt(r->handle, static_cast<std::uint64_t>(n) * engine::kNodeSize, node,
                       engine::kNodeSize, err)) {
    r->failed = true;
    std::fill(node, node + engine::kNodeSize, std::uint8_t{0});
  }
}

void ReadByNumber(void* context, std::uint16_t n, std::uint8_t* node) {
  const int number = *static_cast<int*>(context);
  host::ReadAt(number, static_cast<std::uint64_t>(n) * engine::kNodeSize, node, engine::kNodeSize);
}

}  // namespace

bool CheckKeyFile(const std::string& pathname, std::string& problem) {
  host::Host& h = host::CurrentHost();
  if (!h.PathExists(pathname.c_str())) {
    problem = "no such file";
    return false;
  }
  int err = 0;
  const int handle = h.Open(pathname.c_str(), host::ShareMode::kShared, err);
  if (handle < 0) {
    problem = "cannot open the file";
    return false;
  }
  HandleReader reader{&h, handle};
  std::uint8_t bytes[engine::kKeyHeaderSize] = {};
  bool sound = false;
  const std::int64_t length = h.Length(handle, err);
  if (length < static_cast<std::int64_t>(engine::kKeyHeaderSize) ||
      !h.ReadAt(handle, 0, bytes, sizeof bytes, err)) {
    problem = "the file is too short for a key file header";
  } else {
    engine::KeyHeader header;
    engine::DecodeKeyHeader(bytes, header);
    sound = engine::CheckKeyTree(header, length, ReadByHandle, &reader, problem);
    if (reader.failed) {
      problem = "a node could not be read";
      sound = false;
    }
  }
  h.Close(handle, err);
  return sound;
}

bool CheckOpenKeyFile(std::int16_t kfileno, std::string& problem) {
  const Found<KeyFileSlot> file = FindKeyFile(kfileno);
  if (file.status != kOk) {
    problem = "no key file is open under this number";
    return false;
  }
  int number = file.slot->hostFile;
  engine::KeyHeader header;
  engine::DecodeKeyHeader(file.slot->header.data(), header);
  return engine::CheckKeyTree(header, host::FileLength(number), ReadByNumber, &number, problem);
}

}  // namespace tarnix
