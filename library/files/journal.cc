// SPDX-License-Identifier: MIT
// The journal of transactions, by path, for the tool.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/journal.h"
#include "host/journal_hook.h"
#include "tarnix/tarnix_files.h"

namespace tarnix::files {

// Turns the host layer's journal calls into outcomes and messages the tool can report. Recovery
// fills its result only on success and otherwise sorts the status into an outcome, with the
// report's message as the error. The lookup finds the journal a file names and counts the commits
// not yet applied to that file. The two functions share no state.
JournalOutcome RecoverJournal(const std::string& path, JournalRecovery& out, std::string& error) {
  host::RecoveryReport report;
  std::int16_t status = 0;
  if (!host::RecoverJournal(path, report, status)) {
    error = report.message;
    switch (status) {
      case host::kJournalDamaged:
        return report.foreign ? JournalOutcome::kNotAJournal : JournalOutcome::kRefused;
      case host::kJournalCannotOpen:
        return JournalOutcome::kUnreadable;
      default:
        return JournalOutcome::kFailed;
    }
  }
  out.commitsApplied = report.commitsApplied;
  out.files = report.files;
  out.notes = report.message;
  return JournalOutcome::kDone;
}

bool JournalOf(const std::string& path, JournalOfFile& out, std::string& error) {
  out = JournalOfFile{};
  if (!host::JournalNamedBeside(path, out.journal)) return true;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Device and inode identify the file itself, whichever path led to it.
  const host::FileIdentity identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  struct stat journal;
  // Only ENOENT means gone, which is a successful answer; another stat failure goes on to the
  // count below.
  if (stat(out.journal.c_str(), &journal) != 0 && errno == ENOENT) {
    out.gone = true;
    return true;
  }
  out.unapplied = host::UnappliedCommitsFor(out.journal, identity);
  if (out.unapplied < 0) {
    error = "the journal " + out.journal + " its side file names cannot be read, or is not a journal";
    return false;
  }
  return true;
}

}  // namespace tarnix::files
