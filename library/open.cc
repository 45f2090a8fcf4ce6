// OpenDataFile and OpenKeyFile attach an existing file to a caller-chosen
// number: the file is opened for shared use, its header loaded into the
// number's slot and the slot's buffer prepared.
#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/fatal.h"
#include "host/files.h"
#include "library/checks.h"
#include "library/header_slots.h"
#include "library/paths.h"
#include "library/state.h"
#include "library/tarnix.h"

namespace tarnix {

namespace {

constexpr int kFirstSharingHost = 300;

int OpenExistingFile(const std::string& pathname) {
  const int h = host::LowestFreeFile();
  if (h == 0) host::FatalMessage("TARNIX: no free host file number to open a file");
  host::OpenFile(h, pathname.c_str(),
                 Lib.hostVersion >= kFirstSharingHost ? host::ShareMode::kShared
                                                      : host::ShareMode::kCompatibility);
  return h;
}

// Whether a header read from disk can be one of ours. Beyond the signature,
// a key length or record length out of bounds, or a node capacity that does
// not follow from the key length, would let the engine index past its
// buffers.
bool IsKeyHeader(const std::uint8_t* slot) {
  using namespace engine::key_header;
  return slot[kSignature] == engine::kKeySignature && engine::KeyShapeValid(slot[kKeyLength], slot[kMaxKeys]);
}

bool IsDataHeader(const std::uint8_t* slot) {
  using namespace engine::data_header;
  const int recordLength = engine::Get16(slot + kRecordLength);
  return slot[kSignature] == engine::kDataSignature && recordLength >= engine::kMinRecordLength &&
         recordLength <= static_cast<int>(engine::kMaxRecordLength);
}

}  // namespace

std::int16_t OpenDataFile(const std::string& pathname, std::int16_t dfileno) {
  if (!Lib.libraryInitialised) return kNotInitialised;
  if (FileExists(pathname) == 0) return kFileMissing;
  if (!DataNumberInRange(dfileno)) return kBadFileNumber;
  // A file still attached to the number is closed first, so its header is
  // written back rather than lost.
  if (Lib.dataHostFiles[dfileno] != 0) CloseDataFile(dfileno);

  const int h = OpenExistingFile(pathname);
  Lib.dataHostFiles[dfileno] = static_cast<std::int16_t>(h);
  Lib.dataFileDrives[dfileno] = DriveNumberOf(pathname);
  ReadDataHeaderSlot(dfileno, h);
  if (!IsDataHeader(Lib.dataHeaders[dfileno].data())) {
    Lib.dataHostFiles[dfileno] = 0;
    host::CloseFile(h);
    return kNotTarnixFile;
  }
  Lib.recordBuffers[dfileno].fill(' ');
  return kOk;
}

std::int16_t OpenKeyFile(const std::string& pathname, std::int16_t kfileno) {
  if (!Lib.libraryInitialised) return kNotInitialised;
  if (FileExists(pathname) == 0) return kFileMissing;
  if (!KeyNumberInRange(kfileno)) return kBadFileNumber;
  if (Lib.keyHostFiles[kfileno] != 0) CloseKeyFile(kfileno);

  const int h = OpenExistingFile(pathname);
  Lib.keyHostFiles[kfileno] = static_cast<std::int16_t>(h);
  Lib.keyFileDrives[kfileno] = DriveNumberOf(pathname);
  ReadKeyHeaderSlot(kfileno, h);
  if (!IsKeyHeader(Lib.keyHeaders[kfileno].data())) {
    Lib.keyHostFiles[kfileno] = 0;
    host::CloseFile(h);
    return kNotTarnixFile;
  }
  return ResetPosition(kfileno);
}

}  // namespace tarnix
