// GetDirect and GetPosition: the two keyed calls that do not run the
// engine. GetDirect reads a record slot of a data file by number straight
// from the file; GetPosition reports the record the engine last moved
// through a key file.
#include <cstdint>

#include "engine/data_format.h"
#include "host/files.h"
#include "library/state.h"
#include "library/status.h"
#include "library/tarnix.h"

namespace tarnix {

std::int16_t GetDirect(std::int16_t dfileno, std::int32_t drecno, std::string& Qrec) {
  if (drecno <= 0) return kBadRecordNumber;  // Qrec untouched
  if (!DataNumberInRange(dfileno)) return kBadFileNumber;
  std::int16_t reclength = 0;
  std::int32_t recs = 0;
  std::int16_t bfileno = 0;
  StatDataFile(dfileno, reclength, recs, bfileno);
  if (bfileno == 0) {
    Qrec.clear();
    return kFileNotOpen;
  }

  // Slots come from the file's length, released ones included. A record
  // length outside what a data file can have (a damaged header) gives no
  // slots rather than a division by zero or a read past the buffer.
  std::int64_t slots = 0;
  if (reclength >= engine::kMinRecordLength && reclength <= static_cast<int>(engine::kMaxRecordLength)) {
    slots = (host::FileLength(bfileno) - static_cast<std::int64_t>(engine::kDataHeaderSize)) / reclength;
  }
  if (drecno > slots) {
    Qrec.clear();
    return kBadRecordNumber;
  }

  // Straight into the caller's string: the current record, the position
  // and the record buffer stay as they are.
  Qrec.resize(static_cast<std::size_t>(reclength));
  host::ReadAt(bfileno, engine::RecordOffset(static_cast<std::uint32_t>(drecno), static_cast<std::uint32_t>(reclength)),
               Qrec.data(), Qrec.size());
  return kOk;
}

std::int16_t GetPosition(std::int16_t kfileno, std::int32_t& recno) {
  // The entry is kept per number whether or not a file is open under it.
  if (!KeyNumberInRange(kfileno)) return kBadFileNumber;
  recno = Lib.positionTable[kfileno];
  return kOk;
}

}  // namespace tarnix
