// SPDX-License-Identifier: MIT
#include "tests/support/journal_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tarnix::testing {

// Turns lists of changes into journal commits, plays them onto the files through the current host,
// and reads or writes whole files as text. MakeCommit builds the file entries and blocks;
// CommitThrough passes them to Append, ApplyCommit and Applied in that order, and DieInCommit
// takes the same path in a forked child that exits before Applied. A block refers to its file by
// index and to its bytes by a raw pointer into the Commit's own changes, so the Commit must live
// as long as its blocks are used.
Commit MakeCommit(std::vector<Change> changes) {
  Commit c;
  c.changes = std::move(changes);
  for (const Change& change : c.changes) {
    auto found = std::find_if(c.files.begin(), c.files.end(),
                              [&](const host::JournalFile& f) { return f.path == change.file; });
    if (found == c.files.end()) {
      // Append mode creates a missing file but keeps the bytes of an existing one, so stat finds
      // an inode and the present size.
      std::ofstream(change.file, std::ios::app).close();
      struct stat st = {};
      stat(change.file.c_str(), &st);
      host::JournalFile f;
      f.path = change.file;
      f.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
      f.lengthAfter = static_cast<std::uint64_t>(st.st_size);
      c.files.push_back(f);
      // push_back may move the vector's storage, which leaves the old iterator invalid.
      found = c.files.end() - 1;
    }
    // The length only grows: in a 100-byte file, 20 bytes at 90 give 110, while 5 bytes at 10
    // leave 100.
    found->lengthAfter = std::max<std::uint64_t>(found->lengthAfter, change.offset + change.bytes.size());
    host::JournalBlock b;
    b.file = static_cast<std::uint32_t>(found - c.files.begin());
    b.offset = change.offset;
    b.length = static_cast<std::uint32_t>(change.bytes.size());
    // Moving the Commit keeps these strings in place; a copy's blocks would still point into the
    // original's changes.
    b.bytes = reinterpret_cast<const std::uint8_t*>(change.bytes.data());
    c.blocks.push_back(b);
  }
  return c;
}

void ApplyCommit(const Commit& commit, int blocks) {
  host::Host& h = host::CurrentHost();
  for (std::size_t i = 0; i < commit.blocks.size() && (blocks < 0 || static_cast<int>(i) < blocks); ++i) {
    const host::JournalBlock& b = commit.blocks[i];
    int err = 0;
    const int fd = h.OpenExisting(commit.files[b.file].path.c_str(), host::ShareMode::kShared, err);
    h.WriteAt(fd, b.offset, b.bytes, b.length, err);
    h.Close(fd, err);
  }
}

bool CommitThrough(host::Journal& journal, const std::vector<Change>& changes, bool sync) {
  const Commit c = MakeCommit(changes);
  std::uint64_t seq = 0;
  std::int16_t status = 0;
  if (!journal.Append(c.files, c.blocks, sync, seq, status)) {
    journal.Abandon(seq);
    return false;
  }
  ApplyCommit(c);
  journal.Applied(seq);
  return true;
}

bool DieInCommit(const std::string& journal, const std::vector<std::vector<Change>>& commitsBefore,
                 const std::vector<Change>& changes, int blocks) {
  const pid_t child = fork();
  if (child == 0) {
    // _exit runs no destructors, so j is never torn down in the child; the codes 2, 3 and 4 tell
    // which step failed.
    host::Journal j;
    std::int16_t status = 0;
    std::string message;
    if (!j.Open(journal, status, message)) _exit(2);
    for (const auto& before : commitsBefore) {
      if (!CommitThrough(j, before)) _exit(3);
    }
    const Commit c = MakeCommit(changes);
    std::uint64_t seq = 0;
    if (!j.Append(c.files, c.blocks, true, seq, status)) _exit(4);
    ApplyCommit(c, blocks);
    _exit(0);  // the kill: no Applied, no Close
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace tarnix::testing
