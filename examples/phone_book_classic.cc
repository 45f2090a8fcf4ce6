// SPDX-License-Identifier: MIT
//
// The phone book's first steps with the classic calls: the same files,
// made, filled and read through tarnix/tarnix.h. The program chooses its
// own file numbers, checks the status of every call, pads the key itself
// and steps through an index with GetFirst and GetNext. Compare
// phone_book.cc, which the C++ layer makes shorter. Run it in an empty
// directory.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tarnix/tarnix.h"

namespace {

constexpr std::int16_t kFieldLength = 20;
constexpr std::int16_t kRecordLength = 2 * kFieldLength;

// The file numbers this program gives its files.
constexpr std::int16_t kNames = 0;    // key file
constexpr std::int16_t kNumbers = 1;  // key file
constexpr std::int16_t kPhone = 0;    // data file

std::string Padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Ends the program when a call does not return the status it should.
void Expect(std::int16_t status, std::int16_t wanted, const char* call) {
  if (status == wanted) return;
  std::fprintf(stderr, "phone_book_classic: %s: status %d: %s\n", call, status, tarnix::StatusText(status));
  std::exit(1);
}

// Adds a record under its name, then indexes the same record, which
// AddKeyRecord left current, by its number.
std::int16_t Add(const std::string& name, const std::string& number) {
  const std::string record = Padded(name, kFieldLength) + number;
  const std::int16_t status = tarnix::AddKeyRecord(kNames, kPhone, name, record);
  if (status != tarnix::kOk) return status;
  return tarnix::AddKey(kNumbers, kPhone, number);
}

}  // namespace

int main() {
  using namespace tarnix;
  Expect(InitTARNIX(1, 0), kOk, "InitTARNIX");   // key files 0 and 1, data file 0
  Expect(CreateDataFile("PHONE.DAT", kRecordLength), kOk, "CreateDataFile");
  Expect(CreateKeyFile("NAMES.KEY", kFieldLength), kOk, "CreateKeyFile");
  Expect(CreateKeyFile("NUMBERS.KEY", kFieldLength), kOk, "CreateKeyFile");
  Expect(OpenDataFile("PHONE.DAT", kPhone), kOk, "OpenDataFile");
  Expect(OpenKeyFile("NAMES.KEY", kNames), kOk, "OpenKeyFile");
  Expect(OpenKeyFile("NUMBERS.KEY", kNumbers), kOk, "OpenKeyFile");

  Expect(Add("Hopper, Grace", "555-0142"), kOk, "Add");
  Expect(Add("Lovelace, Ada", "555-0101"), kOk, "Add");
  Expect(Add("Turing, Alan", "555-0199"), kOk, "Add");
  Expect(Add("Knuth, Donald", "555-0120"), kOk, "Add");

  // GetEqual returns the whole record, at the record length.
  std::string record;
  Expect(GetEqual(kNames, kPhone, "Lovelace, Ada", record), kOk, "GetEqual");
  std::printf("Lovelace, Ada: %s\n", Trimmed(record.substr(kFieldLength)).c_str());

  // GetFirst, then GetNext until the end of the index (202). Keys and
  // records come back padded with spaces to their lengths.
  std::printf("By name:\n");
  std::string key;
  std::int16_t status = GetFirst(kNames, kPhone, key, record);
  for (; status == kOk; status = GetNext(kNames, kPhone, key, record)) {
    std::printf("  %-14s %s\n", Trimmed(key).c_str(), Trimmed(record.substr(kFieldLength)).c_str());
  }
  Expect(status, kEndOfFile, "GetNext");

  // ExitTARNIX closes every file, writing its header.
  Expect(ExitTARNIX(), kOk, "ExitTARNIX");
  return 0;
}
