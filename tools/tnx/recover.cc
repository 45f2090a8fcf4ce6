// SPDX-License-Identifier: MIT
// tnx recover: brings into their files the commits a journal holds that
// they may lack, then empties the journal (a checkpoint).
#include <cstdio>
#include <string>
#include <vector>

#include "tarnix/tarnix_files.h"
#include "tools/tnx/tool.h"

namespace tnxtool {

int RunRecover(const RecoverOptions& options) {
  const std::string& path = options.journal;
  // A program with the journal open may be committing through it: it
  // recovers the journal itself when it must.
  std::vector<tarnix::files::SoleUse> held;
  if (!HoldAlone({path}, held)) return kUsage;
  tarnix::files::JournalRecovery recovery;
  std::string error;
  switch (tarnix::files::RecoverJournal(path, recovery, error)) {
    case tarnix::files::JournalOutcome::kDone:
      break;
    case tarnix::files::JournalOutcome::kRefused:
    case tarnix::files::JournalOutcome::kFailed:
      Complain(path, error);
      return kRefused;
    case tarnix::files::JournalOutcome::kNotAJournal:
    case tarnix::files::JournalOutcome::kUnreadable:
      Complain(path, error);
      return kUsage;
  }
  if (!recovery.notes.empty()) Complain(path, recovery.notes);
  if (recovery.commitsApplied == 0) {
    std::printf("%s: nothing to bring in: its files hold every commit; checkpoint taken\n", path.c_str());
    return kDone;
  }
  std::string files;
  for (const std::string& f : recovery.files) files += (files.empty() ? "" : ", ") + f;
  std::printf("%s: %d %s brought into %s; checkpoint taken\n", path.c_str(), recovery.commitsApplied,
              recovery.commitsApplied == 1 ? "commit" : "commits", files.c_str());
  return kDone;
}

}  // namespace tnxtool
