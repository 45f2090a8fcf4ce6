// SPDX-License-Identifier: MIT
// OpenDataFile and OpenKeyFile attach an existing file to a caller-chosen
// number: the file is opened for shared use, its header loaded into the
// number's slot and the slot's buffer prepared. Opening never creates a
// file (a dangling link is a missing file, 231), and a file that cannot be
// a sound one of its kind, by its header or its length, is refused (228).
#include <algorithm>

#include "engine/codec.h"
#include "engine/data_format.h"
#include "engine/key_format.h"
#include "host/files.h"
#include "library/classic/checks.h"
#include "library/classic/file_slots.h"
#include "library/classic/paths.h"
#include "library/classic/read_call.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/tarnix.h"

namespace tarnix {

namespace {

// Whether a header read from disk can be one of ours. Beyond the signature,
// a key length or record length out of bounds, or a node capacity that does
// not follow from the key length, would let the engine index past its
// buffers.
bool HeaderIsOurs(const KeyFileSlot& slot) {
  using namespace engine::key_header;
  const std::uint8_t* h = slot.header.data();
  return engine::KeyHeaderValid(h[kSignature], h[kKeyLength], h[kMaxKeys]);
}

bool HeaderIsOurs(const DataFileSlot& slot) {
  const int recordLength = slot.RecordLength();
  return engine::DataHeaderValid(slot.header[engine::data_header::kSignature], recordLength);
}

// A key file holds at least its header block and node 1, and every node
// its header counts; a data file its header and every record slot its
// header has handed out. A shorter file was cut, or never finished.
bool LongEnough(host::FileTable& files, const KeyFileSlot& slot) {
  const std::uint64_t nextNode = engine::Get16(slot.header.data() + engine::key_header::kNextNode);
  return files.FileReaches(slot.hostFile, std::max<std::uint64_t>(2, nextNode) * engine::kNodeSize);
}

bool LongEnough(host::FileTable& files, const DataFileSlot& slot) {
  using namespace engine::data_header;
  const std::uint8_t* h = slot.header.data();
  const std::uint32_t nextRecord = engine::GetSplit24(h + kNextRecordLow, h + kNextRecordHigh);
  const std::uint64_t slots = nextRecord > 0 ? nextRecord - 1 : 0;
  return files.FileReaches(slot.hostFile,
                           engine::kDataHeaderSize + slots * static_cast<std::uint16_t>(slot.RecordLength()));
}

// The part both calls share: the checks, then the file opened under the
// slot (a file still attached to the number is closed first, as its close
// call closes it) and its header loaded. A file whose header is not ours,
// or that is too short for its header, is closed again and the number left
// free.
template <typename Slot>
std::int16_t Attach(Library& lib, const std::string& pathname, Slot* slot) {
  if (!lib.libraryInitialised) return kNotInitialised;
  if (FileExists(lib, pathname) == 0) return kFileMissing;
  if (slot == nullptr) return kBadFileNumber;
  if (slot->IsOpen()) CloseSlot(lib.files, *slot);

  const int h = OpenHostFile(lib, pathname, HostFileUse::kOpen);
  if (h == 0) return kFileMissing;
  slot->hostFile = static_cast<std::int16_t>(h);
  OpenedHostFile opening(lib.files, h, &slot->hostFile);
  slot->drive = DriveNumberOf(pathname);
  FindCounter(lib.files, *slot);
  const bool read = ReadHeader(lib.files, *slot);
  const bool ours = read && HeaderIsOurs(*slot) && LongEnough(lib.files, *slot);
  opening.Keep();
  if (!ours) {
    slot->hostFile = 0;
    lib.files.CloseFile(h);
    return read ? kNotTarnixFile : kChangedUnderneath;
  }
  NoteTwins(lib, slot->counter);
  return kOk;
}

}  // namespace

std::int16_t OpenDataFile(Library& lib, const std::string& pathname, std::int16_t dfileno) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  DataFileSlot* slot = DataSlot(lib, dfileno);
  const std::int16_t status = Attach(lib, pathname, slot);
  if (status != kOk) return status;
  slot->recordBuffer.fill(' ');
  slot->recordBufferInUse = 0;
  return kOk;
}

std::int16_t OpenKeyFile(Library& lib, const std::string& pathname, std::int16_t kfileno) {
  const CallOnPending waiting(lib, Waiting::kBringIn);
  const std::int16_t status = Attach(lib, pathname, KeySlot(lib, kfileno));
  if (status != kOk) return status;
  return ResetPosition(lib, kfileno);
}

// The classic calls, on the process's default library.
std::int16_t OpenDataFile(const std::string& pathname, std::int16_t dfileno) {
  return OpenDataFile(DefaultLibrary(), pathname, dfileno);
}

std::int16_t OpenKeyFile(const std::string& pathname, std::int16_t kfileno) {
  return OpenKeyFile(DefaultLibrary(), pathname, kfileno);
}

}  // namespace tarnix
