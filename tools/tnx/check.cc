// SPDX-License-Identifier: MIT
// tnx check: every problem of every file, one a line; with --data, the key
// files against their data file.
#include <algorithm>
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

// Optional members are left out rather than written as zero. A node or record of 0 means none,
// while an entry of 0 is a real index, so only a negative entry is dropped.
json ProblemJson(const Problem& p) {
  json object = {{"kind", tarnix::files::KindName(p.kind)},
                 {"leftover", tarnix::files::IsLeftover(p.kind)},
                 {"message", p.message}};
  if (p.node != 0) object["node"] = p.node;
  if (p.entry >= 0) object["entry"] = p.entry;
  if (p.record != 0) object["record"] = p.record;
  return object;
}

// What one file came to: its problems, or why it could not be read.
struct FileReport {
  const char* kind = nullptr;  // "key" or "data"; nullptr when not known
  std::vector<Problem> problems;
  std::string error;  // said on standard error already; "" when it was read
  tarnix::files::JournalOfFile journal;  // the journal its side file names, and its commits the file may lack
};

// Commits the file's journal holds that the file may lack: the file is not
// what its programs committed until tnx recover brings them in.
bool Lacking(const FileReport& report) { return report.journal.unapplied > 0; }

void Report(const std::string& file, const FileReport& report, bool asJson) {
  const std::vector<Problem>& problems = report.problems;
  if (asJson) {
    json list = json::array();
    for (const Problem& p : problems) list.push_back(ProblemJson(p));
    json object = {{"file", file},
                   {"kind", report.kind != nullptr ? json(report.kind) : json(nullptr)},
                   {"sound", problems.empty() && report.error.empty() && !Lacking(report)},
                   {"problems", list}};
    if (!report.error.empty()) object["error"] = report.error;
    if (!report.journal.journal.empty()) {
      object["journal"] = report.journal.journal;
      object["unapplied_commits"] = report.journal.unapplied;
    }
    std::printf("%s\n", object.dump().c_str());
    return;
  }
  if (!report.error.empty()) return;  // the one line on standard error says it
  std::size_t leftovers = 0;
  for (const Problem& p : problems) {
    const bool leftover = tarnix::files::IsLeftover(p.kind);
    leftovers += leftover ? 1 : 0;
    std::printf("%s: %s [%s, %s]\n", file.c_str(), p.message.c_str(), tarnix::files::KindName(p.kind),
                leftover ? "leftover" : "damage");
  }
  if (Lacking(report)) {
    const int n = report.journal.unapplied;
    std::printf("%s: the journal %s holds %d %s the file may lack: run tnx recover %s\n", file.c_str(),
                report.journal.journal.c_str(), n, n == 1 ? "commit" : "commits", report.journal.journal.c_str());
  }
  if (problems.empty() && !Lacking(report)) {
    std::printf("%s: sound\n", file.c_str());
  } else if (!problems.empty()) {
    std::printf("%s: %zu %s: %zu damage, %zu %s of a stopped call\n", file.c_str(), problems.size(),
                problems.size() == 1 ? "problem" : "problems", problems.size() - leftovers, leftovers,
                leftovers == 1 ? "leftover" : "leftovers");
  }
  // A key standing twice is answered twice by the steps until a repair:
  // say so, and what to do.
  const bool twice = std::any_of(problems.begin(), problems.end(),
                                 [](const Problem& p) { return p.kind == tarnix::files::ProblemKind::kEntryTwice; });
  if (twice) {
    std::printf("%s: repair it with tnx repair before it is used: until then the steps (GetNext, GetPrev, "
                "RetrieveNext, RetrievePrev) answer a key that stands twice twice, once out of order\n",
                file.c_str());
  }
}

// The reports by file, in the order the files were named, so that the
// records' problems join those of their file.
class Reports {
 public:
  FileReport& Of(const std::string& file, const char* kind) {
    auto [at, added] = reports_.try_emplace(file);
    if (added) order_.push_back(file);
    if (at->second.kind == nullptr) at->second.kind = kind;
    return at->second;
  }
  bool Has(const std::string& file) const { return reports_.count(file) > 0; }

  // Reads a file whole for the check, noting (and saying) a file that
  // cannot be read; one that changed length while it was read is a
  // problem of the file, told with the others.
  template <typename File>
  bool Read(const std::string& path, const char* kind, File& file) {
    std::string error;
    if (file.Open(path, error)) return true;
    FileReport& report = Of(path, kind);
    if (file.changedWhileRead()) {
      const std::string said = error.rfind(path + ": ", 0) == 0 ? error.substr(path.size() + 2) : error;
      report.problems.push_back({tarnix::files::ProblemKind::kFileLength, path, said});
      status_ = std::max(status_, kRefused);
    } else {
      Complain(path, error);
      report.error = error;
      status_ = kUsage;
    }
    return false;
  }
  void Unreadable(const std::string& path, const std::string& error) {
    Complain(path, error);
    Of(path, nullptr).error = error;
    status_ = kUsage;
  }

  // Prints every report; the exit status.
  int Print(bool asJson) const {
    int status = status_;
    for (const std::string& file : order_) {
      const FileReport& report = reports_.at(file);
      Report(file, report, asJson);
      if (!report.problems.empty() || Lacking(report)) status = std::max(status, kRefused);
    }
    return status;
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, FileReport> reports_;
  int status_ = kDone;
};

// --key-at [KEYFILE=]OFFSET:LENGTH, each bound to one key file: the one it
// names, or the only key file checked. False (said) when one cannot be
// bound or parsed.
struct BoundKeyAt {
  KeyAtOption at;
  std::string text;  // as given
};
bool BindKeyAts(const std::vector<std::string>& given, const std::vector<std::string>& keyFiles,
                std::map<std::string, BoundKeyAt>& bound) {
  for (const std::string& text : given) {
    const std::size_t equals = text.rfind('=');
    std::string file = equals == std::string::npos ? "" : text.substr(0, equals);
    const std::string place = equals == std::string::npos ? text : text.substr(equals + 1);
    KeyAtOption at;
    if (!ParseKeyAt(place, at)) {
      Complain("", "--key-at wants [KEYFILE=]OFFSET:LENGTH, not " + text);
      return false;
    }
    if (file.empty()) {
      if (keyFiles.size() != 1) {
        Complain("", "--key-at " + text + " names no key file, and " + std::to_string(keyFiles.size()) +
                         " are checked: give --key-at KEYFILE=OFFSET:LENGTH for each key file whose records "
                         "hold its key");
        return false;
      }
      file = keyFiles.front();
    } else if (std::find(keyFiles.begin(), keyFiles.end(), file) == keyFiles.end()) {
      Complain("", "--key-at " + text + ": " + file + " is not one of the key files checked");
      return false;
    }
    if (!bound.try_emplace(file, BoundKeyAt{at, text}).second) {
      Complain("", "--key-at is given twice for " + file);
      return false;
    }
  }
  return true;
}

}  // namespace

int RunCheck(const CheckOptions& options) {
  std::vector<std::string> keyPaths;
  std::vector<FileKind> kinds;
  std::vector<std::string> errors(options.files.size());
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    kinds.push_back(KindOf(options.files[i], errors[i]));
    if (kinds.back() == FileKind::kKey) keyPaths.push_back(options.files[i]);
  }
  std::map<std::string, BoundKeyAt> keyAts;
  if (!BindKeyAts(options.keyAt, keyPaths, keyAts)) return kUsage;

  Reports reports;
  // What the journal a file's side file names still holds for it. A
  // journal that cannot be read is said, and the file is not called sound.
  const auto lookAtJournal = [&reports](const std::string& path, const char* kind) {
    std::string error;
    FileReport& report = reports.Of(path, kind);
    if (!tarnix::files::JournalOf(path, report.journal, error)) {
      reports.Unreadable(path, error);
    } else if (report.journal.gone) {
      Complain(path, "the journal " + report.journal.journal + " its side file names is gone: nothing to bring in from it");
    }
  };
  std::vector<std::unique_ptr<tarnix::files::KeyFile>> keys;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& path = options.files[i];
    if (kinds[i] == FileKind::kKey) {
      auto key = std::make_unique<tarnix::files::KeyFile>();
      if (!reports.Read(path, "key", *key)) continue;
      reports.Of(path, "key").problems = tarnix::files::Check(*key);
      lookAtJournal(path, "key");
      keys.push_back(std::move(key));
    } else if (kinds[i] == FileKind::kData) {
      tarnix::files::DataFile data;
      if (reports.Read(path, "data", data)) {
        reports.Of(path, "data").problems = tarnix::files::Check(data);
        lookAtJournal(path, "data");
      }
    } else {
      reports.Unreadable(path, errors[i]);
    }
  }

  tarnix::files::DataFile data;
  if (!options.data.empty() && reports.Read(options.data, "data", data)) {
    bool fit = true;
    for (const auto& [file, bound] : keyAts) fit = KeyAtFits(data, bound.at, bound.text) && fit;
    if (!fit) return kUsage;
    if (!reports.Has(options.data)) reports.Of(options.data, "data").problems = tarnix::files::Check(data);
    std::vector<const tarnix::files::KeyFile*> pointers;
    std::vector<tarnix::files::KeyAt> places;
    places.reserve(keys.size());
    std::vector<const tarnix::files::KeyAt*> placePointers;
    for (const auto& key : keys) {
      pointers.push_back(key.get());
      const auto bound = keyAts.find(key->name());
      if (bound == keyAts.end()) {
        placePointers.push_back(nullptr);
      } else {
        places.push_back({bound->second.at.offset, bound->second.at.length});
        placePointers.push_back(&places.back());
      }
    }
    for (Problem& p : tarnix::files::CheckRecords(pointers, data, placePointers)) {
      reports.Of(p.file, p.file == options.data ? "data" : "key").problems.push_back(std::move(p));
    }
  }
  return reports.Print(options.json);
}

}  // namespace tnxtool
