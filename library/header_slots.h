// Loading a file's header from disk into its table slot, as the open calls
// and the header reloads do: the stored header, with the working fields that
// only this program's calls may set cleared.
#ifndef TARNIX_LIBRARY_HEADER_SLOTS_H
#define TARNIX_LIBRARY_HEADER_SLOTS_H

#include <cstdint>

namespace tarnix {

// Reads the 32-byte header of the data file open as host file `hostFile`
// into the slot of `dfileno` and clears bytes 12 to 31: no current record.
void ReadDataHeaderSlot(std::int16_t dfileno, int hostFile);

// Reads the 62-byte header of the key file open as host file `hostFile` into
// the slot of `kfileno`, clears the reserved tail and names no node as held
// in the node buffer, so the next request reads its nodes from the file. The
// node buffer's bytes are not touched.
void ReadKeyHeaderSlot(std::int16_t kfileno, int hostFile);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_HEADER_SLOTS_H
