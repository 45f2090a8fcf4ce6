// The request of the keyed record calls: the request block filled for a key
// file and a data file named together.
#ifndef TARNIX_LIBRARY_KEYED_COMMON_H
#define TARNIX_LIBRARY_KEYED_COMMON_H

#include <cstdint>
#include <string>

#include "library/checks.h"

namespace tarnix {

// Fills the request block for a keyed call on the files and runs the
// engine. Every keyed call sets op, the node buffer, both header slots, the
// key argument and both drives; `withRecordBuffer` and `withRecordArg` say
// whether it also sets the record buffer and the record argument. A key or
// record given fills its argument buffer (padded with spaces, cut to the
// buffer); a null one leaves the buffer's contents as they are. Fields a
// call does not set keep what the previous call left in them.
std::int16_t RunKeyedRequest(std::uint16_t op, const KeyedFiles& files, bool withRecordBuffer,
                             bool withRecordArg, const std::string* key, const std::string* record);

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_KEYED_COMMON_H
