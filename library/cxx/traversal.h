// SPDX-License-Identifier: MIT
//
// How the layer's iterators walk a key file whose single position other
// calls may move between their steps. A traversal remembers the key it
// stands on and holds a token (TakePosition) taken when it last put the
// position on its own entry: its first entry, or a seek of its key. Its own
// steps keep the token; every other call on the file, and closing it or a
// failure, takes the position from it, as does another traversal's token
// (a copy of the traversal holds none). While the position is still its
// own it steps straight on, otherwise it seeks its key again first. A key
// it stood on that was erased since leaves the position at the gap where it
// stood, so the step goes on with the next greater (or smaller) key, as a
// sorted map's iterator would.
//
// A Source makes the classic calls of one kind of traversal (index-only
// or keyed records) and has Key(), the buffer the calls fill with the key
// as the file stores it.
#ifndef TARNIX_LIBRARY_CXX_TRAVERSAL_H
#define TARNIX_LIBRARY_CXX_TRAVERSAL_H

#include <exception>
#include <string>

#include "tarnix/tarnix.h"
#include "library/cxx/internal.h"

namespace tnx::internal {

inline bool AtEnd(std::int16_t status) {
  return status == tarnix::kEndOfFile || status == tarnix::kBeginningOfFile || status == tarnix::kEmptyKeyFile;
}

// The first entry of a traversal of `file` (a key file's slot): the smallest or largest key, or the
// smallest key >= `key` (already checked). False when there is none.
template <typename Source>
bool Begin(const FileSlot& file, std::uint64_t& mark, Start start, const std::string& key, Source& source) {
  std::int16_t status = tarnix::kOk;
  switch (start) {
    case Start::kFirst: status = source.First(); break;
    case Start::kLast: status = source.Last(); break;
    case Start::kKey:
      status = source.Seek(key);
      if (status == tarnix::kOk) {
        source.Key() = key;
      } else if (status == tarnix::kKeyNotFound) {
        status = source.Next();
      }
      break;
  }
  mark = TakePosition(file);
  if (status == tarnix::kOk) return true;
  if (AtEnd(status)) return false;
  source.Throw(status);
}

// The next entry after the one in source.Key(). False at the end.
template <typename Source>
bool StepOn(const FileSlot& file, std::uint64_t& mark, bool backward, Source& source) {
  if (!OwnsPosition(file, mark)) {
    const std::int16_t found = source.Seek(source.Key());
    if (found != tarnix::kOk && found != tarnix::kKeyNotFound && found != tarnix::kEmptyKeyFile) {
      source.Throw(found);
    }
    mark = TakePosition(file);
    if (found == tarnix::kEmptyKeyFile) return false;
  }
  const std::int16_t status = backward ? source.Prev() : source.Next();
  if (status == tarnix::kOk) return true;
  if (AtEnd(status)) return false;
  source.Throw(status);
}

// A step of an iterator that keeps its `failure` and position token
// `mark`: the Error of an earlier step that failed, thrown again, or else
// the step. A step that throws leaves the position where the failed call
// left it, or the iterator's key buffer overwritten, so the iterator keeps
// that Error and drops its token: it never steps on from there.
//
// KeepFailure is its catch, for a step that made its call itself: called
// while the step's exception is being handled.
[[noreturn]] inline void KeepFailure(std::exception_ptr& failure, std::uint64_t& mark) {
  mark = PositionMark::kNone;
  failure = std::current_exception();
  throw;
}
template <typename Body>
void FailingStep(std::exception_ptr& failure, std::uint64_t& mark, Body body) {
  if (failure) std::rethrow_exception(failure);
  try {
    body();
  } catch (...) {
    KeepFailure(failure, mark);
  }
}

// The classic call a traversal's first step makes.
inline const char* BeginCall(Start start) {
  switch (start) {
    case Start::kFirst: return "RetrieveFirst";
    case Start::kLast: return "RetrieveLast";
    case Start::kKey: break;
  }
  return "RetrieveEqual";
}

}  // namespace tnx::internal

#endif  // TARNIX_LIBRARY_CXX_TRAVERSAL_H
