// LoadDataHeader and LoadKeyHeader: re-read a file's header from the disk
// into its table slot, so that this program sees what other programs sharing
// the file last wrote. The working fields of the slot (the data file's
// current record, the key file's buffered node and position) are cleared,
// so that nothing held from before the reload is trusted: the next request
// reads its nodes afresh from the file.
#include <algorithm>

#include "engine/data_format.h"
#include "engine/codec.h"
#include "engine/key_format.h"
#include "host/files.h"
#include "library/checks.h"
#include "library/state.h"
#include "library/status.h"
#include "library/tarnix.h"

namespace tarnix {
namespace {

// Bytes 12 to 31 of a data header: the reserved bytes and the current record.
constexpr std::size_t kDataWorkingFields = engine::data_header::kReserved12;

}  // namespace

std::int16_t LoadDataHeader(std::int16_t dfile) {
  if (!DataNumberInRange(dfile)) return kBadFileNumber;
  std::int16_t reclength = 0, bfileno = 0;
  std::int32_t recs = 0;
  StatDataFile(dfile, reclength, recs, bfileno);
  if (bfileno == 0) return kFileNotOpen;

  DataHeaderSlot& slot = Lib.dataHeaders[dfile];
  host::ReadAt(bfileno, 0, slot.data(), slot.size());
  std::fill(slot.begin() + kDataWorkingFields, slot.end(), 0);
  return kOk;
}

std::int16_t LoadKeyHeader(std::int16_t kfile) {
  if (!KeyNumberInRange(kfile)) return kBadFileNumber;
  std::int16_t keylength = 0, bfileno = 0;
  std::int32_t keys = 0;
  StatKeyFile(kfile, keylength, keys, bfileno);
  if (bfileno == 0) return kFileNotOpen;

  KeyHeaderSlot& slot = Lib.keyHeaders[kfile];
  host::ReadAt(bfileno, 0, slot.data(), slot.size());
  std::fill(slot.begin() + engine::key_header::kReserved, slot.end(), 0);
  // The node buffer's bytes stay; with no node named as held, the next
  // request reads every node it needs from the file.
  engine::Put16(slot.data() + engine::key_header::kBufferedNode, 0);
  return ResetPosition(kfile);
}

}  // namespace tarnix
