// Pieces shared by the keyed record calls: the check of a key file and a
// data file named together, the test of a key's first byte, and the
// copy-back of the argument buffers into the caller's strings.
#ifndef TARNIX_LIBRARY_KEYED_COMMON_H
#define TARNIX_LIBRARY_KEYED_COMMON_H

#include <cstdint>
#include <string>

namespace tarnix {

// The record and key lengths a call copies back with, as the open files'
// headers give them.
struct KeyedLengths {
  std::int16_t keylength = 0;
  std::int16_t reclength = 0;
};

// Sets CurrentKeyFile and CurrentDataFile, then: 219 when either number is
// out of range, 222 when the key file is not open, 222 when the data file
// is not open, 0 to go on with both lengths filled in.
std::int16_t KeyedFileCheck(std::int16_t kfile, std::int16_t dfile, KeyedLengths& lengths);

// Fills the request block for a keyed call on kfile and dfile and runs the
// engine. Every keyed call sets op, the node buffer, both header slots, the
// key argument and both drives; `withRecordBuffer` and `withRecordArg` say
// whether it also sets the record buffer and the record argument. A key or
// record given fills its argument buffer (padded with spaces, cut to the
// buffer); a null one leaves the buffer's contents as they are. Fields a
// call does not set keep what the previous call left in them.
std::int16_t RunKeyedRequest(std::uint16_t op, std::int16_t kfile, std::int16_t dfile, bool withRecordBuffer,
                             bool withRecordArg, const std::string* key, const std::string* record);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_KEYED_COMMON_H
