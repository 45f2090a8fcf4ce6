// SPDX-License-Identifier: MIT
// The bulk build into memory, for the repairs that write the result beside
// the file they mend.
#ifndef TARNIX_LIBRARY_BUILD_BYTES_H
#define TARNIX_LIBRARY_BUILD_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

#include "library/tarnix_files.h"

namespace tarnix::files {

// The bytes of the key file BuildKeyFile writes.
bool BuildKeyBytes(const EntryList& entries, std::vector<std::uint8_t>& out, std::string& error);

}  // namespace tarnix::files

#endif  // TARNIX_LIBRARY_BUILD_BYTES_H
