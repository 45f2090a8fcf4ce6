// SPDX-License-Identifier: MIT
// tnx repair: a file made whole in place, after a copy to FILE.bak. A key
// file gets its header and free chain back from its tree, or with
// --salvage is rebuilt from the entries its tree still reaches (and with
// --keep-unreferenced those found only outside it too); a data file
// gets its header and free chain back from the records its key files name.
#include <cstdio>
#include <memory>

#include "tarnix/tarnix_files.h"
#include "tools/tnx/tool.h"

namespace tnxtool {

namespace {

using tarnix::files::Problem;

void PrintReport(const std::string& file, const tarnix::files::RepairReport& report) {
  for (const std::string& line : report.lines) std::printf("%s: %s\n", file.c_str(), line.c_str());
}

int Replace(const std::string& file, const std::vector<std::uint8_t>& bytes) {
  std::string error;
  if (!tarnix::files::ReplaceKeepingBackup(file, bytes, error)) {
    Complain(file, error);
    return kUsage;
  }
  std::printf("%s: repaired; the old file is %s.bak\n", file.c_str(), file.c_str());
  return kDone;
}

int RepairKey(const RepairOptions& options) {
  tarnix::files::KeyFile key;
  if (const int read = ReadWhole(options.file, key); read != kDone) return read;
  std::string error;
  const std::vector<Problem> problems = tarnix::files::Check(key);
  if (problems.empty()) {
    std::printf("%s: sound; nothing to repair\n", options.file.c_str());
    return kDone;
  }
  std::vector<std::uint8_t> bytes;
  tarnix::files::RepairReport report;
  if (!tarnix::files::RepairKeyBytes(key, bytes, report, error)) {
    if (!options.salvage) {
      Complain(options.file, error + "; refused: --salvage rebuilds it from the entries the tree still reaches");
      return kRefused;
    }
    report = {};
    const tarnix::files::EntryList entries = tarnix::files::SalvageEntries(key, report, options.keepUnreferenced);
    if (!tarnix::files::BuildKeyBytes(entries, bytes, error)) {
      Complain(options.file, error);
      return kRefused;
    }
    std::printf("%s: salvaged\n", options.file.c_str());
  }
  PrintReport(options.file, report);
  return Replace(options.file, bytes);
}

int RepairData(const RepairOptions& options) {
  tarnix::files::DataFile data;
  if (const int read = ReadWhole(options.file, data); read != kDone) return read;
  const std::vector<Problem> problems = tarnix::files::Check(data);
  std::vector<bool> inUse;
  if (options.indexes.empty()) {
    if (!RecordsCanBeTold(data, problems, ": name every key file over it with --index")) return kRefused;
    inUse = tarnix::files::RecordsInUse(data);
  } else {
    inUse.assign(static_cast<std::size_t>(data.slots()) + 1, false);
    for (const std::string& path : options.indexes) {
      tarnix::files::KeyFile key;
      if (const int read = ReadWhole(path, key); read != kDone) return read;
      for (const Problem& p : tarnix::files::Check(key)) {
        if (!tarnix::files::IsLeftover(p.kind)) {
          Complain(path, p.message + "; refused: repair this key file first");
          return kRefused;
        }
      }
      bool beyond = false;
      tarnix::files::ForEachEntry(key, [&](const std::uint8_t*, std::uint32_t r) {
        if (r == 0 || r >= inUse.size()) {
          if (!beyond) Complain(path, "record " + std::to_string(r) + " is past the end of " + options.file);
          beyond = true;
          return;
        }
        inUse[r] = true;
      });
      if (beyond) {
        Complain(options.file, "refused: a key file names records the file does not hold");
        return kRefused;
      }
    }
  }
  // Without key files the records in use are the file's own, which a sound
  // file already holds as they are.
  const bool agrees =
      problems.empty() && (options.indexes.empty() || tarnix::files::RecordsInUse(data) == inUse);
  if (agrees) {
    std::printf("%s: sound; nothing to repair\n", options.file.c_str());
    return kDone;
  }
  tarnix::files::RepairReport report;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!tarnix::files::RepairDataBytes(data, inUse, bytes, report, error)) {
    Complain(options.file, error + "; refused");
    return kRefused;
  }
  PrintReport(options.file, report);
  return Replace(options.file, bytes);
}

}  // namespace

int RunRepair(const RepairOptions& options) {
  std::string error;
  const FileKind kind = KindOf(options.file, error);
  if (kind == FileKind::kOther) {
    Complain(options.file, error);
    return kUsage;
  }
  if (kind == FileKind::kKey && !options.indexes.empty()) {
    Complain(options.file, "--index is for repairing a data file");
    return kUsage;
  }
  // The file, and the key files that tell a data file's records in use,
  // must not change while the repair reads and replaces it.
  std::vector<std::string> used{options.file};
  used.insert(used.end(), options.indexes.begin(), options.indexes.end());
  std::vector<tarnix::files::SoleUse> held;
  if (!HoldAlone(used, held)) return kUsage;
  return kind == FileKind::kKey ? RepairKey(options) : RepairData(options);
}

}  // namespace tnxtool
