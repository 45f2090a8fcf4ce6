// SPDX-License-Identifier: MIT
// What the open, close, flush, reload and lock calls do to a file's slot:
// open the host file, read the header into the slot, write its working
// fields back, and close the file and free the number.
#ifndef TARNIX_LIBRARY_FILE_SLOTS_H
#define TARNIX_LIBRARY_FILE_SLOTS_H

#include <cstdint>
#include <string>

#include "host/change_counters.h"
#include "host/files.h"
#include "library/classic/state.h"

namespace tarnix {

// What a host file is opened for: writing a new file (held exclusively where
// the host can share files) or using an existing one (shared).
enum class HostFileUse { kCreate, kOpen };

// Opens pathname under the lowest free host file number and returns that
// number. Opening an existing file never creates one: 0 when it is missing
// (a dangling symbolic link included). Fatal when all 255 numbers are in
// use.
int OpenHostFile(Library& lib, const std::string& pathname, HostFileUse use);

// Reads the header of the slot's open file into the slot, with the working
// fields that only this program's calls may set cleared: a data file has no
// current record (bytes 12 to 31 zero); a key file's reserved tail is zero
// and no node is named as held in the node buffer, so the next request reads
// its nodes from the file (the node buffer's bytes are not touched).
//
// The header is read while no other program changes the file (its change
// counter even, and the same before and after the read), and the counter's
// value noted as the one the slot's header stands for. False, with the
// slot as it was, when no such moment came after a few tries: another
// program kept changing the file.
[[nodiscard]] bool ReadHeader(host::FileTable& files, DataFileSlot& slot);
[[nodiscard]] bool ReadHeader(host::FileTable& files, KeyFileSlot& slot);

// Points the slot at its file's change counter; the file is open as the
// slot's host file.
template <typename Slot>
void FindCounter(host::FileTable& files, Slot& slot) {
  host::ChangeCounter* shared = host::ChangeCounterOf(files.HandleOf(slot.hostFile));
  slot.counter = shared != nullptr ? shared : &slot.ownCounter;
}

// Writes the working fields of the slot's header (from byte 12 on) to its
// file, open as host file `hostFile`. The persistent fields before them are
// in the file already, written by the calls that changed them, and are left
// as the file has them: a program that has not reloaded the header puts
// back nothing.
template <typename Slot>
void WriteWorkingFields(host::FileTable& files, int hostFile, const Slot& slot) {
  constexpr std::size_t from = Slot::kPersistentHeaderSize;
  files.WriteAt(hostFile, from, slot.header.data() + from, slot.header.size() - from);
}

// A host file that a call has opened and not yet handed on. A fatal
// handler may throw instead of ending the program; when its exception leaves
// the call, the file is closed without a report and the number that held it
// (if any) is freed, so that nothing is left half open.
class OpenedHostFile {
 public:
  OpenedHostFile(host::FileTable& files, int hostFile, std::int16_t* holder = nullptr)
      : files_(files), hostFile_(hostFile), holder_(holder) {}
  ~OpenedHostFile() {
    if (hostFile_ == 0) return;
    if (holder_ != nullptr) *holder_ = 0;
    files_.DiscardFile(hostFile_);
  }
  OpenedHostFile(const OpenedHostFile&) = delete;
  OpenedHostFile& operator=(const OpenedHostFile&) = delete;
  // The call got through: the file stays as the call leaves it.
  void Keep() { hostFile_ = 0; }

 private:
  host::FileTable& files_;
  int hostFile_;
  std::int16_t* holder_;
};

// Writes the working fields back, closes the host file and frees the
// number. The slot must be open. The number is free whatever the close
// meets, so that a file a host failure hit can always be closed.
template <typename Slot>
void CloseSlot(host::FileTable& files, Slot& slot) {
  const int h = slot.hostFile;
  slot.hostFile = 0;
  OpenedHostFile closing(files, h);
  WriteWorkingFields(files, h, slot);
  closing.Keep();
  files.CloseFile(h);
}

}  // namespace tarnix

#endif  // TARNIX_LIBRARY_FILE_SLOTS_H
