// SPDX-License-Identifier: MIT
// tnx check: every problem of every file, one a line; with --data, the key
// files against their data file.
#include <cstdio>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "tarnix/tarnix_files.h"
#include "tools/tnx/tool.h"

namespace tnxtool {

namespace {

using nlohmann::json;
using tarnix::files::Problem;

json ProblemJson(const Problem& p) {
  json object = {{"kind", tarnix::files::KindName(p.kind)},
                 {"leftover", tarnix::files::IsLeftover(p.kind)},
                 {"message", p.message}};
  if (p.node != 0) object["node"] = p.node;
  if (p.entry >= 0) object["entry"] = p.entry;
  if (p.record != 0) object["record"] = p.record;
  return object;
}

void Report(const std::string& file, const char* kind, const std::vector<Problem>& problems, bool asJson) {
  if (asJson) {
    json list = json::array();
    for (const Problem& p : problems) list.push_back(ProblemJson(p));
    const json object = {{"file", file}, {"kind", kind}, {"sound", problems.empty()}, {"problems", list}};
    std::printf("%s\n", object.dump().c_str());
    return;
  }
  std::size_t leftovers = 0;
  for (const Problem& p : problems) {
    const bool leftover = tarnix::files::IsLeftover(p.kind);
    leftovers += leftover ? 1 : 0;
    std::printf("%s: %s [%s, %s]\n", file.c_str(), p.message.c_str(), tarnix::files::KindName(p.kind),
                leftover ? "leftover" : "damage");
  }
  if (problems.empty()) {
    std::printf("%s: sound\n", file.c_str());
  } else {
    std::printf("%s: %zu %s: %zu damage, %zu %s of a stopped call\n", file.c_str(), problems.size(),
                problems.size() == 1 ? "problem" : "problems", problems.size() - leftovers, leftovers,
                leftovers == 1 ? "leftover" : "leftovers");
  }
}

}  // namespace

int RunCheck(const CheckOptions& options) {
  KeyAtOption keyAt;
  if (!options.keyAt.empty() && !ParseKeyAt(options.keyAt, keyAt)) {
    Complain("", "--key-at wants OFFSET:LENGTH, not " + options.keyAt);
    return kUsage;
  }
  int status = kDone;
  std::vector<std::unique_ptr<tarnix::files::KeyFile>> keys;
  // Problems by file, in the order the files were named, so that the
  // records' problems join those of their file.
  std::vector<std::string> order;
  std::map<std::string, std::pair<const char*, std::vector<Problem>>> found;
  auto note = [&](const std::string& file, const char* kind, std::vector<Problem> problems) {
    auto [at, added] = found.try_emplace(file, kind, std::vector<Problem>{});
    if (added) order.push_back(file);
    for (Problem& p : problems) at->second.second.push_back(std::move(p));
  };

  for (const std::string& path : options.files) {
    std::string error;
    const FileKind kind = KindOf(path, error);
    if (kind == FileKind::kKey) {
      auto key = std::make_unique<tarnix::files::KeyFile>();
      if (!OpenOrComplain(path, *key)) {
        status = kUsage;
        continue;
      }
      note(path, "key", tarnix::files::Check(*key));
      keys.push_back(std::move(key));
    } else if (kind == FileKind::kData) {
      tarnix::files::DataFile data;
      if (!OpenOrComplain(path, data)) {
        status = kUsage;
        continue;
      }
      note(path, "data", tarnix::files::Check(data));
    } else {
      Complain(path, error);
      status = kUsage;
    }
  }

  if (!options.data.empty()) {
    tarnix::files::DataFile data;
    if (!OpenOrComplain(options.data, data)) return kUsage;
    if (keyAt.given && !KeyAtFits(data, keyAt, options.keyAt)) return kUsage;
    if (found.count(options.data) == 0) note(options.data, "data", tarnix::files::Check(data));
    std::vector<const tarnix::files::KeyFile*> pointers;
    for (const auto& key : keys) pointers.push_back(key.get());
    const tarnix::files::KeyAt at{keyAt.offset, keyAt.length};
    for (Problem& p : tarnix::files::CheckRecords(pointers, data, keyAt.given ? &at : nullptr)) {
      note(p.file, p.file == options.data ? "data" : "key", {p});
    }
  }

  for (const std::string& file : order) {
    const auto& [kind, problems] = found[file];
    Report(file, kind, problems, options.json);
    if (!problems.empty() && status == kDone) status = kRefused;
  }
  return status;
}

}  // namespace tnxtool
