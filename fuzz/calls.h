// SPDX-License-Identifier: MIT
// The calls a fuzz input makes, one after another, on key file 0 (keys with
// records in data file 0) and key file 1 (a second index over the same data
// file, or an index of numbers), and the model the results are held to.
//
// An input is read byte by byte: one byte chooses the call, the next the
// key (an item number, or a run of raw bytes of the input), and some calls
// take a byte or two more. With a model, every status and every key, number
// and record a call hands back is compared with what the model says, and a
// difference is reported as a crash (abort), which is what the fuzzer finds.
#ifndef TARNIX_FUZZ_CALLS_H
#define TARNIX_FUZZ_CALLS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace tarnix::fuzz {

// The bytes of an input, read in order; past the end every read gives 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  // The next n bytes (fewer at the end).
  std::string Bytes(std::size_t n);

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Keyed {
  std::uint32_t recno = 0;
  std::string record;  // recordLength bytes
};

// What the files hold. Keys are as stored: cut or padded with spaces to the
// key length.
struct Model {
  int keyLength0 = 0;
  int keyLength1 = 0;
  int recordLength = 0;
  std::map<std::string, Keyed> keyed;           // key file 0
  std::map<std::string, std::int32_t> indexed;  // key file 1: key -> record number
  std::uint32_t current = 0;                    // the data file's current record
};

// The three files, for the call that closes them and opens them again.
struct Paths {
  std::string key0, key1, data;
};
// Runs the input's calls on key files 0 and 1 and data file 0, which are
// open. With a model the results are checked; without one only the absence
// of crashes is.
void RunCalls(Input& in, Model* model, const Paths& paths);

// With a model: every key of both key files in order, with its record or
// number, as the model has them. Aborts on a difference.
void CheckContents(const Model& model);

// Reports a difference from the model and ends the run.
[[noreturn]] void Mismatch(const char* what, const std::string& detail);

}  // namespace tarnix::fuzz

#endif  // TARNIX_FUZZ_CALLS_H
