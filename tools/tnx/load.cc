// SPDX-License-Identifier: MIT
// tnx load: a new key file (and data file) or a new data file from a dump.
// Key files are built bottom-up from the dump's entries in key order.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tarnix/tarnix_files.h"
#include "tools/tnx/dump_reader.h"
#include "tools/tnx/progress.h"
#include "tools/tnx/text.h"
#include "tools/tnx/tool.h"

namespace tnxtool {

namespace {

constexpr std::uint32_t kMaxRecord = tarnix::limits::kMaxRecordNumber;
// Keys named one by one when a load is refused for them; the rest counted.
constexpr int kMostNamed = 20;

// The cast keeps a byte of 0x80 or more from being sign-extended over the bits already gathered.
// The bytes 00 00 01 02 give 258. The length is not checked here; callers test for 4 bytes
// themselves.
std::uint32_t BigEndian(const std::string& bytes) {
  std::uint32_t value = 0;
  for (const char c : bytes) value = (value << 8) | static_cast<std::uint8_t>(c);
  return value;
}

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Why the load was refused, gathered while reading: the first few reasons
// and a count.
struct Refusals {
  std::string file;
  int count = 0;
  // All refusals are counted but only the first kMostNamed are said: with 25, twenty are named and
  // Finish adds "5 more refusals".
  void Add(const std::string& why) {
    if (++count <= kMostNamed) Complain(file, why);
  }
  // Must be called before anything is written, or its last message would be untrue.
  int Finish() {
    if (count > kMostNamed) Complain(file, std::to_string(count - kMostNamed) + " more refusals");
    if (count > 0) Complain(file, "not loaded; nothing was written");
    return count > 0 ? kRefused : kDone;
  }
};

// Reads the dump's pairs with a progress bar, numbering them from 1; says
// why when the text is not a dump.
bool ReadPairs(const LoadOptions& options, const std::string& text,
               const std::function<bool(const std::string& key, const std::string& value, std::uint64_t n)>& pair) {
  Progress progress("load", text.size());
  std::uint64_t n = 0;
  std::string error;
  const auto step = [&](const std::string& key, const std::string& value, std::size_t at) {
    progress.Step(at);
    // Refused pairs are numbered too, so n is the pair's place in the dump.
    return pair(key, value, ++n);
  };
  if (ReadDump(text, step, error)) return true;
  Complain(options.in.empty() ? "standard input" : options.in, error);
  return false;
}

// A value padded with spaces to the record length, into `records`.
void AppendRecord(std::vector<std::uint8_t>& records, const std::string& value, std::size_t length) {
  const std::size_t at = records.size();
  // The resize adds the padding and the copy then overlays the value: "abc" with length 8 becomes
  // abc and five spaces. The value must not be longer than length, which the caller checks first.
  records.resize(at + length, ' ');
  std::copy(value.begin(), value.end(), records.begin() + static_cast<std::ptrdiff_t>(at));
}

int LoadKeys(const LoadOptions& options, const std::string& text) {
  const std::size_t keyLength = static_cast<std::size_t>(options.keyLength);
  const std::size_t recordLength = static_cast<std::size_t>(options.recordLength);
  const bool withData = !options.data.empty();
  tarnix::files::EntryList entries(options.keyLength);
  // An estimate from the size of the dump. A full key takes 2 * keyLength hex digits plus a space
  // and a newline, and a 4-byte record number takes 8 digits plus the same two, which makes the
  // 12. With 10-byte keys that is 32 characters an entry.
  entries.Reserve(text.size() / (2 * keyLength + 12));
  std::vector<std::uint8_t> records;
  std::string key;
  Refusals refused{options.file};
  const bool read = ReadPairs(options, text, [&](const std::string& k, const std::string& value, std::uint64_t n) {
    if (k.size() > keyLength) {
      refused.Add("entry " + std::to_string(n) + ": a key of " + std::to_string(k.size()) +
                  " bytes is longer than the key length " + std::to_string(keyLength));
      // Returning true after a refusal keeps the reading going, so that one run gathers the other
      // bad entries as well.
      return true;
    }
    key.assign(k);
    // The length was checked above, so this only ever pads. Duplicates are found on the padded
    // keys: "ab" and "ab " are one key when the key length is 3.
    key.resize(keyLength, ' ');
    if (key[0] == '\0' || key[0] == '\xFF') {
      refused.Add("entry " + std::to_string(n) + ": key " + Readable(Bytes(key), keyLength) +
                  " begins with byte 0 or 255, which no stored key may");
      return true;
    }
    std::uint32_t record;
    if (withData) {
      if (value.size() > recordLength) {
        refused.Add("entry " + std::to_string(n) + ": a record of " + std::to_string(value.size()) +
                    " bytes is longer than the record length " + std::to_string(recordLength));
        return true;
      }
      AppendRecord(records, value, recordLength);
      // The record just appended is the last one, so the count of records is its number: the first
      // gets 1. Numbers follow the order of the dump, not the key order.
      record = static_cast<std::uint32_t>(records.size() / recordLength);
      if (record >= kMaxRecord) {
        refused.Add("more records than a data file can number");
        // Reading stops here, since no later record could get a number either.
        return false;
      }
    } else {
      if (value.size() != 4 || BigEndian(value) > kMaxRecord) {
        refused.Add("entry " + std::to_string(n) + ": the value is not a record number of 4 bytes below 2^24");
        return true;
      }
      record = BigEndian(value);
    }
    entries.Add(Bytes(key), record);
    return true;
  });
  // A text that is not a dump ends the load as kUsage, whatever refusals were gathered before the
  // bad place.
  if (!read) return kUsage;
  std::string error;
  entries.Sort();
  // A repeated key refuses the whole load; no choice is made between its entries.
  entries.RemoveDuplicates([&](const std::uint8_t* k, std::uint32_t, std::uint32_t) {
    refused.Add("key " + Readable(k, keyLength) + " stands more than once");
  });
  // Everything above only gathers in memory. The files are written below this line, once no
  // refusal stands.
  if (refused.count > 0) return refused.Finish();

  if (withData) {
    // Indexed by record number, hence one element more than there are records: 3 records give 4
    // elements.
    const std::vector<bool> inUse(records.size() / recordLength + 1, true);
    const std::vector<std::uint8_t> bytes = tarnix::files::BuildDataFile(options.recordLength, records, inUse);
    // The data file goes first, so that the records are in place before a key file that points to
    // them is made.
    if (!tarnix::files::WriteNewFile(options.data, bytes, error)) {
      Complain(options.data, error);
      return kUsage;
    }
  }
  if (!tarnix::files::BuildKeyFile(options.file, entries, error)) {
    Complain(options.file, error);
    return kRefused;
  }
  std::printf("%s: %zu keys loaded\n", options.file.c_str(), entries.size());
  return kDone;
}

int LoadRecords(const LoadOptions& options, const std::string& text) {
  const std::size_t recordLength = static_cast<std::size_t>(options.recordLength);
  std::vector<std::uint8_t> records;
  // Element 0 stands for no record. From here on, records holds (inUse.size() - 1) * recordLength
  // bytes, and both must grow together.
  std::vector<bool> inUse(1, false);
  Refusals refused{options.file};
  const bool read = ReadPairs(options, text, [&](const std::string& key, const std::string& value, std::uint64_t n) {
    const std::uint32_t r = BigEndian(key);
    if (key.size() != 4 || r == 0 || r >= kMaxRecord) {
      refused.Add("entry " + std::to_string(n) + ": the key is not a record number of 4 bytes, 1 to 16777214");
      return true;
    }
    if (value.size() > recordLength) {
      refused.Add("record " + std::to_string(r) + ": " + std::to_string(value.size()) +
                  " bytes, longer than the record length " + std::to_string(recordLength));
      return true;
    }
    // Records may come in any order and leave gaps. If the first is number 5, inUse grows to 6
    // elements and records to 5 records of spaces, with 1 to 4 not in use unless they come later.
    if (r >= inUse.size()) {
      inUse.resize(r + 1, false);
      records.resize(static_cast<std::size_t>(r) * recordLength, ' ');
    }
    if (inUse[r]) {
      refused.Add("record " + std::to_string(r) + " stands more than once");
      return true;
    }
    inUse[r] = true;
    // Record r starts at (r - 1) * recordLength: number 3 with length 100 begins at byte 200. The
    // pointer is taken after the resize, which may move the buffer.
    std::uint8_t* at0 = records.data() + static_cast<std::size_t>(r - 1) * recordLength;
    std::fill(at0, at0 + recordLength, ' ');
    std::copy(value.begin(), value.end(), at0);
    return true;
  });
  if (!read) return kUsage;
  if (refused.count > 0) return refused.Finish();
  std::string error;
  const std::vector<std::uint8_t> bytes = tarnix::files::BuildDataFile(options.recordLength, records, inUse);
  if (!tarnix::files::WriteNewFile(options.file, bytes, error)) {
    Complain(options.file, error);
    return kUsage;
  }
  std::size_t loaded = 0;
  // Counted one by one, because gaps between the numbers are in inUse but were not loaded.
  for (const bool used : inUse) loaded += used ? 1 : 0;
  std::printf("%s: %zu records loaded\n", options.file.c_str(), loaded);
  return kDone;
}

}  // namespace

int RunLoad(const LoadOptions& options) {
  // Both targets are checked before the input is read, so that a whole dump is not taken in only
  // to be refused. An empty data path means that no data file was asked for.
  for (const std::string& path : {options.file, options.data}) {
    if (!path.empty() && ExistsAlready(path)) return kUsage;
  }
  std::string text;
  std::string error;
  if (!ReadAllInput(options.in, text, error)) {
    Complain("", error);
    return kUsage;
  }
  // A key length above 0 asks for a key file; without one, the dump's keys are taken as record
  // numbers of a new data file.
  return options.keyLength > 0 ? LoadKeys(options, text) : LoadRecords(options, text);
}

}  // namespace tnxtool
