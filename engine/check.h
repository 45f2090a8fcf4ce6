// The structural check of a key file's tree, for tools and tests: key order
// across all nodes, entry counts within bounds, every node reachable exactly
// once, the sentinel at the front of node 1, the key count, and a free chain
// that together with the tree accounts for every node of the file.
#ifndef TARNIX_ENGINE_CHECK_H
#define TARNIX_ENGINE_CHECK_H

#include <cstdint>
#include <string>

#include "engine/key_format.h"

namespace tarnix::engine {

// Reads the 512 bytes of node n into `node`.
using NodeReader = void (*)(void* context, std::uint16_t n, std::uint8_t* node);

// Checks the key file described by `header` (as it stands in memory, or as
// read from the file) whose length is `fileLength`. Returns true when the
// file is sound; otherwise false with the first problem found in `problem`.
bool CheckKeyTree(const KeyHeader& header, std::int64_t fileLength, NodeReader read,
                  void* context, std::string& problem);

}  // namespace tarnix::engine

#endif  // TARNIX_ENGINE_CHECK_H
