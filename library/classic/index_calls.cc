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
#include "library/classic/request.h"
#include "library/classic/state.h"
#include "tarnix/status.h"
#include "tarnix/tarnix.h"

namespace tarnix {

namespace {

std::int32_t FoundRecordNo(std::int16_t status) {
  return status == kOk ? engine::EngineRecordNo() : 0;
}

void CopyKeyBack(std::string& Qkey, const KeyFileSlot& file) {
  CopyBack(Qkey, Lib.keyArgBuffer.data(), Lib.keyArgBuffer.size(), file.KeyLength());
}

// RetrieveNext's steps other than inside the buffered leaf, kept apart so
// that the call's commonest step needs no frame of its own.
__attribute__((noinline)) std::int16_t StepOutOfLeaf(KeyFileSlot* slot, std::string& Qkey, std::int32_t& Qurecno) {
  const engine::EngineRequest& request = FillRequest<engine::kOpRetrieveNext>({.key = slot});
  std::int16_t status = engine::StepAcrossNodes(request) ? engine::EngineStatus() : engine::RunEngine(request);
  // The first step after a reset lands on the sentinel entry: step over it.
  if (Lib.keyArgBuffer[0] == 0) status = RunRequest<engine::kOpRetrieveNext>({.key = slot});
  CopyKeyBack(Qkey, *slot);
  Qurecno = FoundRecordNo(status);
  return status;
}

// RetrieveNext once the descriptor passed its checks, for key length KL:
// the step inside the leaf, the key handed over straight from the entry.
// The step needs no request block (engine/leaf_step.h).
template <int KL>
std::int16_t RetrieveNextOf(KeyFileSlot* slot, std::string& Qkey, std::int32_t& Qurecno) {
  std::int32_t recno = 0;
  const std::uint8_t* entry =
      engine::StepWithinLeaf<KL>(slot->header.data(), slot->nodeBuffer.data(), Lib.keyArgBuffer.data(), recno);
  if (entry == nullptr) return StepOutOfLeaf(slot, Qkey, Qurecno);
  if (Qkey.size() == KL) {
    engine::CopyKeyBytes(Qkey.data(), entry, KL);
  } else {
    AssignBack(Qkey, entry, KL);
  }
  Qurecno = recno;
  return kOk;
}

using RetrieveNextStep = std::int16_t (*)(KeyFileSlot*, std::string&, std::int32_t&);

template <std::size_t... KL>
constexpr std::array<RetrieveNextStep, sizeof...(KL) + 1> RetrieveNextSteps(std::index_sequence<KL...>) {
  return {StepOutOfLeaf, &RetrieveNextOf<static_cast<int>(KL + 1)>...};
}

// By key length; a length of 0 never passes the descriptor's checks.
constexpr std::array<RetrieveNextStep, engine::kMaxKeyLength + 1> kRetrieveNextSteps =
    RetrieveNextSteps(std::make_index_sequence<engine::kMaxKeyLength>{});

}  // namespace

std::int16_t StoreKey(std::int16_t kfile, const std::string& Qkey, std::int32_t Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  return RunRequest<engine::kOpStoreKey>({.key = file.slot}, {.key = &Qkey, .recordNo = Qurecno});
}

std::int16_t DeleteKey(std::int16_t kfile, const std::string& Qkey) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kRefused)) return kBadKey;
  return RunRequest<engine::kOpDeleteKey>({.key = file.slot}, {.key = &Qkey});
}

std::int16_t RetrieveEqual(std::int16_t kfile, const std::string& Qkey, std::int32_t& Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  if (KeyRefused(Qkey, HighKey::kAllowed)) return kBadKey;
  const std::int16_t status = RunRequest<engine::kOpRetrieveEqual>({.key = file.slot}, {.key = &Qkey});
  Qurecno = FoundRecordNo(status);
  return status;
}

// A step inside the buffered leaf, or out of the buffered node, is made in
// place (engine/leaf_step.h); a step inside a leaf never lands on the
// sentinel, the first entry of the file.
std::int16_t RetrieveNext(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  const std::uint8_t* h = file.slot->header.data();
  if (!engine::LeafStepAllowed(h)) return StepOutOfLeaf(file.slot, Qkey, Qurecno);
  return kRetrieveNextSteps[h[engine::key_header::kKeyLength]](file.slot, Qkey, Qurecno);
}

std::int16_t RetrievePrev(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  const Found<KeyFileSlot> file = KeyFileCheck(kfile);
  if (file.status != kOk) return file.status;
  std::int16_t status = RunRequest<engine::kOpRetrievePrev>({.key = file.slot});
  // Landing on the sentinel entry means there is no caller key before.
  if (Lib.keyArgBuffer[0] == 0) status = kBeginningOfFile;
  CopyKeyBack(Qkey, *file.slot);
  Qurecno = FoundRecordNo(status);
  return status;
}

std::int16_t RetrieveFirst(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  Lib.currentKeyFile = kfile;
  ResetPosition(Lib.currentKeyFile);
  return RetrieveNext(Lib.currentKeyFile, Qkey, Qurecno);
}

std::int16_t RetrieveLast(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno) {
  // Byte 255 sorts after every stored key, so the search ends after the last.
  static const std::string kAfterLastKey(1, '\xFF');
  Lib.currentKeyFile = kfile;
  RetrieveEqual(Lib.currentKeyFile, kAfterLastKey, Qurecno);
  return RetrievePrev(Lib.currentKeyFile, Qkey, Qurecno);
}

}  // namespace tarnix
