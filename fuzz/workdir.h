// SPDX-License-Identifier: MIT
// What the fuzz targets share besides the calls: a private directory to work
// in, and the checker's verdict on the files an input leaves.
#ifndef TARNIX_FUZZ_WORKDIR_H
#define TARNIX_FUZZ_WORKDIR_H

#include <string>
#include <vector>

namespace tarnix::fuzz {

// Makes a fresh directory under the system's temporary one the current
// directory, the first time; later calls do nothing.
void EnterWorkDirectory();

// Removes the files a previous input left: K0, K1, D0.
void RemoveFiles();

// The checker must find nothing wrong with the key files, the data file,
// and the first `overData` key files against the data file; else abort.
void CheckSound(const std::vector<std::string>& keys, const std::string& data, std::size_t overData);

}  // namespace tarnix::fuzz

#endif  // TARNIX_FUZZ_WORKDIR_H
