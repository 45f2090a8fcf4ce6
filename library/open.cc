// OpenDataFile and OpenKeyFile attach an existing file to a caller-chosen
// number: the file is opened for shared use, its header loaded into the
// number's slot and the slot's buffer prepared.
#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/files.h"
#include "library/checks.h"
#include "library/file_slots.h"
#include "library/paths.h"
#include "library/state.h"
#include "library/tarnix.h"

namespace tarnix {

namespace {

// Whether a header read from disk can be one of ours. Beyond the signature,
// a key length or record length out of bounds, or a node capacity that does
// not follow from the key length, would let the engine index past its
// buffers.
bool HeaderIsOurs(const KeyFileSlot& slot) {
  using namespace engine::key_header;
  const std::uint8_t* h = slot.header.data();
  return h[kSignature] == engine::kKeySignature && engine::KeyShapeValid(h[kKeyLength], h[kMaxKeys]);
}

bool HeaderIsOurs(const DataFileSlot& slot) {
  const int recordLength = slot.RecordLength();
  return slot.header[engine::data_header::kSignature] == engine::kDataSignature &&
         recordLength >= engine::kMinRecordLength && recordLength <= static_cast<int>(engine::kMaxRecordLength);
}

// The part both calls share: the checks, then the file opened under the
// slot (a file still attached to the number is closed first, so its header
// is written back rather than lost) and its header loaded. A file whose
// header is not ours is closed again and the number left free.
template <typename Slot>
std::int16_t Attach(const std::string& pathname, Slot* slot) {
  if (!Lib.libraryInitialised) return kNotInitialised;
  if (FileExists(pathname) == 0) return kFileMissing;
  if (slot == nullptr) return kBadFileNumber;
  if (slot->IsOpen()) CloseSlot(*slot);

  const int h = OpenHostFile(pathname, HostFileUse::kOpen);
  slot->hostFile = static_cast<std::int16_t>(h);
  OpenedHostFile opening(h, &slot->hostFile);
  slot->drive = DriveNumberOf(pathname);
  ReadHeader(*slot);
  opening.Keep();
  if (!HeaderIsOurs(*slot)) {
    slot->hostFile = 0;
    host::CloseFile(h);
    return kNotTarnixFile;
  }
  return kOk;
}

}  // namespace

std::int16_t OpenDataFile(const std::string& pathname, std::int16_t dfileno) {
  DataFileSlot* slot = DataSlot(dfileno);
  const std::int16_t status = Attach(pathname, slot);
  if (status != kOk) return status;
  slot->recordBuffer.fill(' ');
  return kOk;
}

std::int16_t OpenKeyFile(const std::string& pathname, std::int16_t kfileno) {
  const std::int16_t status = Attach(pathname, KeySlot(kfileno));
  if (status != kOk) return status;
  return ResetPosition(kfileno);
}

}  // namespace tarnix
