// SPDX-License-Identifier: MIT
// What the open, close, flush, reload and lock calls do to a file's slot:
// open the host file, read the header into the slot, write it back, and
// close the file and free the number.
#ifndef TARNIX_LIBRARY_FILE_SLOTS_H
#define TARNIX_LIBRARY_FILE_SLOTS_H

#include <cstdint>
#include <string>

#include "host/files.h"
#include "library/state.h"

namespace tarnix {

// What a host file is opened for: writing a new file (held exclusively where
// the host can share files) or using an existing one (shared).
enum class HostFileUse { kCreate, kOpen };

// Opens pathname under the lowest free host file number and returns that
// number. Fatal when all 255 are in use.
int OpenHostFile(const std::string& pathname, HostFileUse use);

// Reads the header of the slot's open file into the slot, with the working
// fields that only this program's calls may set cleared: a data file has no
// current record (bytes 12 to 31 zero); a key file's reserved tail is zero
// and no node is named as held in the node buffer, so the next request reads
// its nodes from the file (the node buffer's bytes are not touched).
void ReadHeader(DataFileSlot& slot);
void ReadHeader(KeyFileSlot& slot);

// Writes the slot's header to offset 0 of its open file.
template <typename Slot>
void WriteHeader(const Slot& slot) {
  host::WriteAt(slot.hostFile, 0, slot.header.data(), slot.header.size());
}

// Writes the header back, closes the host file and frees the number. The
// slot must be open.
template <typename Slot>
void CloseSlot(Slot& slot) {
  WriteHeader(slot);
  host::CloseFile(slot.hostFile);
  slot.hostFile = 0;
}

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_FILE_SLOTS_H
