// SPDX-License-Identifier: MIT
// tnx stat: what each file is and holds.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "library/tarnix_files.h"
#include "tools/tnx/tool.h"

namespace tnxtool {

namespace {

using nlohmann::json;

// Two-decimal figures for people; JSON keeps the full value.
void PrintKey(const tarnix::files::KeyFile& key, const tarnix::files::KeyFileSummary& s) {
  const auto& h = key.header();
  std::printf("%s: key file, key length %u, %u entries a node\n", key.name().c_str(), h.keyLength, h.maxKeys);
  std::printf("  keys               %u\n", s.keys);
  std::printf("  nodes              %u in the tree, %u free\n", s.nodes, s.freeNodes);
  std::printf("  levels             %d\n", s.levels);
  std::printf("  fill               %.2f\n", s.fill);
  std::printf("  node numbers used  %.4f (%u of 65534)\n", s.nodeNumbersUsed, h.nextNode > 0 ? h.nextNode - 1u : 0u);
  std::printf("  bytes              %llu\n", static_cast<unsigned long long>(key.length()));
}

void PrintData(const tarnix::files::DataFile& data, const tarnix::files::DataFileSummary& s) {
  std::printf("%s: data file, record length %u\n", data.name().c_str(), data.header().recordLength);
  std::printf("  records            %u in use\n", s.records);
  std::printf("  slots              %u\n", s.slots);
  std::printf("  free records       %u\n", s.freeRecords);
  std::printf("  bytes              %llu\n", static_cast<unsigned long long>(data.length()));
}

}  // namespace

int RunStat(const StatOptions& options) {
  int status = kDone;
  for (const std::string& path : options.files) {
    std::string error;
    const FileKind kind = KindOf(path, error);
    if (kind == FileKind::kKey) {
      tarnix::files::KeyFile key;
      if (!OpenOrComplain(path, key)) {
        status = kUsage;
        continue;
      }
      const tarnix::files::KeyFileSummary s = tarnix::files::Summarize(key);
      if (!options.json) {
        PrintKey(key, s);
        continue;
      }
      const json object = {{"file", path},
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
      std::printf("%s\n", object.dump().c_str());
    } else if (kind == FileKind::kData) {
      tarnix::files::DataFile data;
      if (!OpenOrComplain(path, data)) {
        status = kUsage;
        continue;
      }
      const tarnix::files::DataFileSummary s = tarnix::files::Summarize(data);
      if (!options.json) {
        PrintData(data, s);
        continue;
      }
      const json object = {{"file", path},
                           {"kind", "data"},
                           {"record_length", data.header().recordLength},
                           {"records", s.records},
                           {"slots", s.slots},
                           {"free_records", s.freeRecords},
                           {"bytes", data.length()}};
      std::printf("%s\n", object.dump().c_str());
    } else {
      Complain(path, error);
      status = kUsage;
    }
  }
  return status;
}

}  // namespace tnxtool
