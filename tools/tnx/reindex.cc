// SPDX-License-Identifier: MIT
// tnx reindex: a new key file over a data file's records in use, each
// record's key taken from OFFSET, LENGTH bytes; built bottom-up.
#include <cstdio>

#include "tarnix/tarnix_files.h"
#include "tools/tnx/progress.h"
#include "tools/tnx/text.h"
#include "tools/tnx/tool.h"

namespace tnxtool {

// Reads the data file whole, collects the key and number of each record in use, then sorts the
// entries, drops repeated keys and builds the new key file. Problems with the arguments or the
// data file as a whole stop the job before anything is created. A key that cannot be stored or is
// repeated is only left out: the file is still built, but the exit status is kRefused.
int RunReindex(const ReindexOptions& options) {
  KeyAtOption at;
  if (!ParseKeyAt(options.keyAt, at) || at.length > 64) {
    Complain("", "--key-at wants OFFSET:LENGTH with a length of 1 to 64, not " + options.keyAt);
    return kUsage;
  }
  if (ExistsAlready(options.out)) return kUsage;
  tarnix::files::DataFile data;
  if (const int read = ReadWhole(options.data, data); read != kDone) return read;
  if (RefusedCutShort(data)) return kRefused;
  if (!RecordsCanBeTold(data, tarnix::files::Check(data), "")) return kRefused;
  if (!KeyAtFits(data, at, options.keyAt)) return kUsage;
  const int keyLength = static_cast<int>(at.length);
  const std::vector<bool> inUse = tarnix::files::RecordsInUse(data);
  tarnix::files::EntryList entries(keyLength);
  int status = kDone;
  Progress progress("reindex", inUse.size());
  // Record numbers start at 1 and index inUse directly, so element 0 is passed over: a size of 5
  // visits records 1 to 4.
  for (std::uint32_t r = 1; r < inUse.size(); ++r) {
    progress.Step(r);
    if (!inUse[r]) continue;
    // KeyAtFits was passed above, so the key's bytes lie within the record.
    const std::uint8_t* key = data.record(r) + at.offset;
    if (key[0] == 0 || key[0] == 0xFF) {
      Complain(options.data, "record " + std::to_string(r) + ": key " + Readable(key, at.length) +
                                 " begins with byte 0 or 255, which no stored key may; left out");
      status = kRefused;
      continue;
    }
    entries.Add(key, r);
  }
  entries.Sort();
  entries.RemoveDuplicates([&](const std::uint8_t* key, std::uint32_t kept, std::uint32_t dropped) {
    Complain(options.data, "key " + Readable(key, at.length) + " stands in record " + std::to_string(dropped) +
                               " and in record " + std::to_string(kept) + ", which keeps it");
    status = kRefused;
  });
  std::string error;
  if (!tarnix::files::BuildKeyFile(options.out, entries, error)) {
    Complain(options.out, error);
    return kRefused;
  }
  std::printf("%s: %zu keys over %s\n", options.out.c_str(), entries.size(), options.data.c_str());
  return status;
}

}  // namespace tnxtool
