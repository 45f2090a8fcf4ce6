// SPDX-License-Identifier: MIT
// Commits for the journal's tests, made as the library makes them: the
// changes of one commit (file, offset, bytes) become a record's files and
// blocks, and applying a commit writes its blocks into the files through
// the host. A host whose boot id a test sets stands for a restart of the
// machine; a commit in a child process that dies stands for a kill.
#ifndef TARNIX_TESTS_SUPPORT_JOURNAL_FIXTURE_H
#define TARNIX_TESTS_SUPPORT_JOURNAL_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/journal.h"
#include "host/posix_host.h"

namespace tarnix::testing {

// PosixHost with a boot id of the test's choosing.
class BootHost : public host::PosixHost {
 public:
  std::string BootId() override { return boot; }
  std::string boot = "boot-one";
};

struct Change {
  std::string file;  // absolute path
  std::uint64_t offset = 0;
  std::string bytes;
};

// A commit's files and blocks (the bytes point into `changes`).
struct Commit {
  std::vector<Change> changes;
  std::vector<host::JournalFile> files;
  std::vector<host::JournalBlock> blocks;
};

// The record of changes to files as they are now (missing files are made
// empty): each file's identity, and its length after the changes.
Commit MakeCommit(std::vector<Change> changes);
// Writes the commit's first `blocks` blocks (all: -1) into its files.
void ApplyCommit(const Commit& commit, int blocks = -1);
// Append, apply, Applied: true when the Append succeeded.
bool CommitThrough(host::Journal& journal, const std::vector<Change>& changes, bool sync = true);

// In a child process: opens the journal, appends the changes, applies the
// first `blocks` of them and dies there (without Applied or Close).
// `commitsBefore` are committed whole first, and left without a
// checkpoint. Returns whether the child got that far.
bool DieInCommit(const std::string& journal, const std::vector<std::vector<Change>>& commitsBefore,
                 const std::vector<Change>& changes, int blocks);

// The file's bytes as text ("" when missing).
std::string FileText(const std::string& path);
void PutText(const std::string& path, const std::string& text);

}  // namespace tarnix::testing

#endif  // TARNIX_TESTS_SUPPORT_JOURNAL_FIXTURE_H
