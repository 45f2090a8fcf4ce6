// SPDX-License-Identifier: MIT
// The index-only calls: a key file used alone as a sorted set of keys, each
// with a record number of the caller's. Each call checks the key file and
// key, runs its operation and copies the results back.
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "engine/codec.h"
#include "engine/engine.h"
#include "engine/key_copy.h"
#include "engine/leaf_step.h"
#include "library/classic/checks.h"
#include "library/classic/read_call.h"
#include "library/classic/request.h"
#include "library/classic/calls.h"
#include "library/classic/state.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {

namespace {

std::int32_t FoundRecordNo(const Library& lib, std::int16_t status) {
  return status == kOk ? lib.engine.RecordNo() : 0;
}

void CopyKeyBack(const Library& lib, std::string& Qkey, const KeyFileSlot& file) {
  CopyBack(Qkey, lib.keyArgBuffer.data(), lib.keyArgBuffer.size(), file.KeyLength());
}

// RetrieveNext's steps other than inside the buffered leaf, kept apart so
// that the call's commonest step needs no frame of its own.
// The library comes last, so that the caller's key and record number stay
// where RetrieveNext was given them.
__attribute__((noinline)) std::int16_t StepOutOfLeaf(KeyFileSlot* slot, std::string& Qkey, std::int32_t& Qurecno,
                                                     Library& lib) {
  const ReadCall read(lib, {.key = slot}, WhenChanged::kRefuse);
  if (!read.Ready()) return kChangedUnderneath;
  std::int16_t status;
  try {
    const engine::EngineRequest& request = FillRequest<engine::kOpRetrieveNext>(lib, {.key = slot});
    status = lib.engine.StepAcrossNodes(request) ? lib.engine.Status() : lib.engine.Run(request);
    // The first step after a reset lands on the sentinel entry: step over it.
    if (lib.keyArgBuffer[0] == 0) status = RunRequest<engine::kOpRetrieveNext>(lib, {.key = slot});
  } catch (const ChangedUnderneath&) {
    status = kChangedUnderneath;
  }
  status = read.Finish(status);
  if (status == kChangedUnderneath) return status;
  CopyKeyBack(lib, Qkey, *slot);
  Qurecno = FoundRecordNo(lib, status);
  return status;
}

// The end of a step inside the leaf for a caller's key of another length
// than the file's: the key found and its record number handed over.
__attribute__((noinline)) std::int16_t FoundIntoResized(std::string& Qkey, const std::uint8_t* entry, std::size_t n,
                                                        std::int32_t& Qurecno, std::int32_t recno) {
  AssignBack(Qkey, entry, n);
  Qurecno = recno;
  return kOk;
}

// RetrieveNext once the descriptor passed its checks, for key length KL:
// the step inside the leaf, the key handed over straight from the entry.
// The step needs no request block (engine/leaf_step.h).
template <int KL>
std::int16_t RetrieveNextOf(KeyFileSlot* slot, std::string& Qkey, std::int32_t& Qurecno, Library& lib) {
  std::int32_t recno = 0;
  const std::uint8_t* entry =
      lib.engine.StepWithinLeaf<KL>(slot->header.data(), slot->nodeBuffer.data(), lib.keyArgBuffer.data(), recno);
  if (entry == nullptr) return StepOutOfLeaf(slot, Qkey, Qurecno, lib);
  // A caller's key of another length is given the key's length first, out
  // of line, so that the common step keeps no registers of its caller.
  if (Qkey.size() != KL) [[unlikely]] return FoundIntoResized(Qkey, entry, KL, Qurecno, recno);
  engine::CopyKeyBytes(Qkey.data(), entry, KL);
  Qurecno = recno;
  return kOk;
}

using RetrieveNextStep = std::int16_t (*)(KeyFileSlot*, std::string&, std::int32_t&, Library&);

template <std::size_t... KL>
constexpr std::array<RetrieveNextStep, sizeof...(KL) + 1> RetrieveNextSteps(std::index_sequence<KL...>) {
  return {StepOutOfLeaf, &RetrieveNextOf<static_cast<int>(KL + 1)>...};
}

// By key length; a length of 0 never passes the descriptor's checks.
constexpr std::array<RetrieveNextStep, engine::kMaxKeyLength + 1> kRetrieveNextSteps =
    RetrieveNextSteps(std::make_index_sequence<engine::kMaxKeyLength>{});

}  // namespace

std::int16_t StoreKey(Library& lib, std::int16_t kfile, const std::string& Qkey, std::int32_t Qurecno) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const Found<KeyFileSlot> file = KeyFileCheck(lib, kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  return RunRequest<engine::kOpStoreKey>(lib, {.key = file.slot}, {.key = &Qkey, .recordNo = Qurecno});
}

std::int16_t DeleteKey(Library& lib, std::int16_t kfile, const std::string& Qkey) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const Found<KeyFileSlot> file = KeyFileCheck(lib, kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  return RunRequest<engine::kOpDeleteKey>(lib, {.key = file.slot}, {.key = &Qkey});
}

std::int16_t RetrieveEqual(Library& lib, std::int16_t kfile, const std::string& Qkey, std::int32_t& Qurecno) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const Found<KeyFileSlot> file = KeyFileCheck(lib, kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kAllowed)) return kBadKey;
  const ReadCall read(lib, {.key = file.slot}, WhenChanged::kReload);
  if (!read.Ready()) return kChangedUnderneath;
  const std::int16_t status =
      read.Finish(RunReading<engine::kOpRetrieveEqual>(lib, {.key = file.slot}, {.key = &Qkey}));
  if (status == kChangedUnderneath) return status;
  if (status == kKeyNotFound) NoteSearchGap(*file.slot);
  Qurecno = FoundRecordNo(lib, status);
  return status;
}

// A step inside the buffered leaf, or out of the buffered node, is made in
// place (engine/leaf_step.h); a step inside a leaf never lands on the
// sentinel, the first entry of the file.
std::int16_t RetrieveNext(Library& lib, std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  return RetrieveNext(kfile, Qkey, Qurecno, lib);
}

namespace {

__attribute__((always_inline)) inline std::int16_t NextStep(std::int16_t kfile, std::string& Qkey,
                                                            std::int32_t& Qurecno, Library& lib) {
  const Found<KeyFileSlot> file = KeyFileCheck(lib, kfile);
  if (file.status != kOk) return file.status;
  const std::uint8_t* h = file.slot->header.data();
  if (!lib.engine.LeafStepAllowed(h)) return StepOutOfLeaf(file.slot, Qkey, Qurecno, lib);
  return kRetrieveNextSteps[h[engine::key_header::kKeyLength]](file.slot, Qkey, Qurecno, lib);
}

__attribute__((noinline, cold)) std::int16_t NextStepBesideWaiting(std::int16_t kfile, std::string& Qkey,
                                                                   std::int32_t& Qurecno, Library& lib) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  return NextStep(kfile, Qkey, Qurecno, lib);
}

}  // namespace

// A step of a scan is made for every key: the look at commits waiting
// leaves it a tail call (no CallOnPending of its own while none wait).
std::int16_t RetrieveNext(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno, Library& lib) {
  if (lib.commitsWaiting.load(std::memory_order_acquire)) [[unlikely]] {
    return NextStepBesideWaiting(kfile, Qkey, Qurecno, lib);
  }
  return NextStep(kfile, Qkey, Qurecno, lib);
}

std::int16_t RetrievePrev(Library& lib, std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  const Found<KeyFileSlot> file = KeyFileCheck(lib, kfile);
  if (file.status != kOk) return file.status;
  const ReadCall read(lib, {.key = file.slot}, WhenChanged::kRefuse);
  if (!read.Ready()) return kChangedUnderneath;
  std::int16_t status = RunReading<engine::kOpRetrievePrev>(lib, {.key = file.slot});
  // Landing on the sentinel entry means there is no caller key before.
  if (lib.keyArgBuffer[0] == 0 && status != kChangedUnderneath) status = kBeginningOfFile;
  status = read.Finish(status);
  if (status == kChangedUnderneath) return status;
  CopyKeyBack(lib, Qkey, *file.slot);
  Qurecno = FoundRecordNo(lib, status);
  return status;
}

std::int16_t RetrieveFirst(Library& lib, std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  // The search begins afresh: a header another program changed since is
  // reloaded first.
  const Found<KeyFileSlot> file = KeyFileCheck(lib, kfile);
  if (file.status == kOk && !RefreshChanged(lib, {.key = file.slot})) return kChangedUnderneath;
  ResetPosition(lib, lib.currentKeyFile);
  return RetrieveNext(lib, lib.currentKeyFile, Qkey, Qurecno);
}

std::int16_t RetrieveLast(Library& lib, std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  const CallOnPending waiting(lib, Waiting::kKeep);
  // Byte 255 sorts after every stored key, so the search ends after the last.
  static const std::string kAfterLastKey(1, '\xFF');
  lib.currentKeyFile = kfile;
  if (RetrieveEqual(lib, lib.currentKeyFile, kAfterLastKey, Qurecno) == kChangedUnderneath) return kChangedUnderneath;
  return RetrievePrev(lib, lib.currentKeyFile, Qkey, Qurecno);
}

// The classic calls, on the process's default library.
std::int16_t DeleteKey(std::int16_t kfile, const std::string& Qkey) { return DeleteKey(DefaultLibrary(), kfile, Qkey); }

std::int16_t StoreKey(std::int16_t kfile, const std::string& Qkey, std::int32_t Qurecno) {
  return StoreKey(DefaultLibrary(), kfile, Qkey, Qurecno);
}

std::int16_t RetrieveEqual(std::int16_t kfile, const std::string& Qkey, std::int32_t& Qurecno) {
  return RetrieveEqual(DefaultLibrary(), kfile, Qkey, Qurecno);
}

std::int16_t RetrieveNext(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  return RetrieveNext(DefaultLibrary(), kfile, Qkey, Qurecno);
}

std::int16_t RetrievePrev(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  return RetrievePrev(DefaultLibrary(), kfile, Qkey, Qurecno);
}

std::int16_t RetrieveFirst(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  return RetrieveFirst(DefaultLibrary(), kfile, Qkey, Qurecno);
}

std::int16_t RetrieveLast(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  return RetrieveLast(DefaultLibrary(), kfile, Qkey, Qurecno);
}

}  // namespace tarnix
