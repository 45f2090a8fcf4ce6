// SPDX-License-Identifier: MIT
// What the subcommands of tnx share: their options, exit statuses and the
// way they report.
#ifndef TARNIX_TOOLS_TNX_TOOL_H
#define TARNIX_TOOLS_TNX_TOOL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnix/tarnix_files.h"

namespace tnxtool {

// Exit statuses of every subcommand.
inline constexpr int kDone = 0;     // done; for check: every file is sound
inline constexpr int kRefused = 1;  // a problem found, or refused for what a file holds
inline constexpr int kUsage = 2;    // usage, or a file that cannot be read or is not ours

// A message on standard error, one line, naming the file.
void Complain(const std::string& file, const std::string& message);

// What a file is, by its first byte.
enum class FileKind { kKey, kData, kOther };
// The kind of the file at `path`; kOther with a reason in `error` when it
// cannot be read or is neither.
FileKind KindOf(const std::string& path, std::string& error);

// Reads a file whole. kDone when it was read; otherwise says why and gives
// the status to exit with: kRefused when another program cut it short or
// grew it while it was read, kUsage when it cannot be read or is not a
// file of the kind.
int ReadWhole(const std::string& path, tarnix::files::KeyFile& key);
int ReadWhole(const std::string& path, tarnix::files::DataFile& data);
// Whether the file is shorter than its header says; when it is, says so:
// a command that answers from what a file holds refuses it (kRefused)
// rather than answer from part of it.
bool RefusedCutShort(const tarnix::files::KeyFile& key);
bool RefusedCutShort(const tarnix::files::DataFile& data);

// Holds every file of `paths` alone (tarnix::files::SoleUse) for a job
// that rewrites one in place, until `held` is destroyed. False, said, when
// another program has one open ("in use by another program") or one cannot
// be opened; the job is then refused with kUsage, nothing changed.
bool HoldAlone(const std::vector<std::string>& paths, std::vector<tarnix::files::SoleUse>& held);

// Whether a directory entry exists at `path`; when it does, says that the
// command only creates new files.
bool ExistsAlready(const std::string& path);

// Whether the data file's record length and free chain (among `problems`,
// what Check found in it) let its records in use be told; when not, says why
// (with `hint`) and returns false.
bool RecordsCanBeTold(const tarnix::files::DataFile& data, const std::vector<tarnix::files::Problem>& problems,
                      const std::string& hint);

// OFFSET:LENGTH of --key-at.
struct KeyAtOption {
  bool given = false;
  std::size_t offset = 0;
  std::size_t length = 0;
};
// Parses "OFFSET:LENGTH"; false when it is not two numbers.
bool ParseKeyAt(const std::string& text, KeyAtOption& out);
// Whether `at` (given as `text`) lies within the data file's record length;
// when not, says so and returns false.
bool KeyAtFits(const tarnix::files::DataFile& data, const KeyAtOption& at, const std::string& text);

struct StatOptions {
  std::vector<std::string> files;
  bool json = false;
};
struct CheckOptions {
  std::vector<std::string> files;
  std::string data;
  std::vector<std::string> keyAt;  // [KEYFILE=]OFFSET:LENGTH each
  bool json = false;
};
struct DumpOptions {
  std::string file;
  std::string data;
  std::string format = "dump";
  std::string out;
  bool force = false;  // overwrite OUT when it exists
};
struct LoadOptions {
  std::string file;
  int keyLength = 0;
  int recordLength = 0;
  std::string data;
  std::string in;
};
struct RepairOptions {
  std::string file;
  std::vector<std::string> indexes;
  bool salvage = false;
  bool keepUnreferenced = false;  // salvage: also keep entries found only outside the tree
};
struct ReindexOptions {
  std::string data;
  std::string keyAt;
  std::string out;
};
struct TreeOptions {
  std::string file;
  bool dot = false;
  int depth = 0;  // 0: every level
};

struct RecoverOptions {
  std::string journal;
};

int RunStat(const StatOptions& options);
int RunCheck(const CheckOptions& options);
int RunDump(const DumpOptions& options);
int RunLoad(const LoadOptions& options);
int RunRepair(const RepairOptions& options);
int RunReindex(const ReindexOptions& options);
int RunTree(const TreeOptions& options);
int RunRecover(const RecoverOptions& options);

}  // namespace tnxtool

#endif  // TARNIX_TOOLS_TNX_TOOL_H
