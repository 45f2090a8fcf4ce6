// SPDX-License-Identifier: MIT
// tnx stat: what each file is and holds.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "tarnix/limits.h"
#include "tarnix/tarnix_files.h"
#include "tools/tnx/tool.h"

namespace tnxtool {

namespace {

using nlohmann::json;

// Two-decimal figures for people; JSON keeps the full value.
void Print(const tarnix::files::KeyFile& key, const tarnix::files::KeyFileSummary& s) {
  const auto& h = key.header();
  std::printf("%s: key file, key length %u, %u entries a node\n", key.name().c_str(), h.keyLength, h.maxKeys);
  std::printf("  keys               %u\n", s.keys);
  std::printf("  nodes              %u in the tree, %u free\n", s.nodes, s.freeNodes);
  std::printf("  levels             %d\n", s.levels);
  std::printf("  fill               %.2f\n", s.fill);
  // One less than nextNode is shown as the count of numbers used: 8 gives 7. The test for 0 keeps
  // the unsigned subtraction from wrapping to a huge figure.
  std::printf("  node numbers used  %.4f (%u of %u)\n", s.nodeNumbersUsed, h.nextNode > 0 ? h.nextNode - 1u : 0u,
              tarnix::limits::kMaxNodes);
  std::printf("  bytes              %llu\n", static_cast<unsigned long long>(key.length()));
}

void Print(const tarnix::files::DataFile& data, const tarnix::files::DataFileSummary& s) {
  std::printf("%s: data file, record length %u\n", data.name().c_str(), data.header().recordLength);
  std::printf("  records            %u in use\n", s.records);
  std::printf("  slots              %u\n", s.slots);
  std::printf("  free records       %u\n", s.freeRecords);
  std::printf("  bytes              %llu\n", static_cast<unsigned long long>(data.length()));
}

json Json(const tarnix::files::KeyFile& key, const tarnix::files::KeyFileSummary& s) {
  // The nested pairs become a JSON object. nlohmann::json sorts an object's names, so the output
  // begins with "bytes" whatever the order here.
  return {{"file", key.name()},
          {"kind", "key"},
          {"key_length", key.header().keyLength},
          {"entries_per_node", key.header().maxKeys},
          {"keys", s.keys},
          {"nodes", s.nodes},
          {"free_nodes", s.freeNodes},
          {"levels", s.levels},
          {"fill", s.fill},
          {"node_numbers_used", s.nodeNumbersUsed},
          {"bytes", key.length()}};
}

json Json(const tarnix::files::DataFile& data, const tarnix::files::DataFileSummary& s) {
  return {{"file", data.name()},
          {"kind", "data"},
          {"record_length", data.header().recordLength},
          {"records", s.records},
          {"slots", s.slots},
          {"free_records", s.freeRecords},
          {"bytes", data.length()}};
}

// One file of either kind, as text or as one line of JSON; kDone, or the
// status of a file that cannot be read whole (said on standard error).
template <typename File>
int StatOne(const std::string& path, bool asJson) {
  // The type chosen by the caller selects the matching overloads of ReadWhole, RefusedCutShort,
  // Summarize, Json and Print, so both kinds of file share this path.
  File file;
  if (const int read = ReadWhole(path, file); read != kDone) return read;
  // Checked before the summary, so that no figures are printed for a file shorter than its header
  // says.
  if (RefusedCutShort(file)) return kRefused;
  const auto summary = tarnix::files::Summarize(file);
  if (asJson) {
    // dump() without an indent puts no line breaks in the object, which keeps to one line per
    // file.
    std::printf("%s\n", Json(file, summary).dump().c_str());
  } else {
    Print(file, summary);
  }
  return kDone;
}

}  // namespace

// Goes through every file even after one fails, so each gets its figures or its complaint, and
// returns the worst status met.
int RunStat(const StatOptions& options) {
  int status = kDone;
  for (const std::string& path : options.files) {
    std::string error;
    // Stays as it is for a file that is neither kind or cannot be read; the other two cases
    // replace it.
    int one = kUsage;
    switch (KindOf(path, error)) {
      case FileKind::kKey: one = StatOne<tarnix::files::KeyFile>(path, options.json); break;
      case FileKind::kData: one = StatOne<tarnix::files::DataFile>(path, options.json); break;
      case FileKind::kOther: Complain(path, error); break;
    }
    // Taking the maximum works because the statuses grow with severity: files giving 0, 2 and 1
    // make the command exit with 2.
    status = std::max(status, one);
  }
  return status;
}

}  // namespace tnxtool
