// SPDX-License-Identifier: MIT
// The journal: a redo log of whole commits over several files.
//
// A commit is one record, written with one write at the journal's write
// position and made durable with one sync: for each file it changes, the
// file's absolute path, its identity and its length after the commit, then
// the after-images of the blocks it changes. Once the record is durable the
// commit stands; its blocks are then brought into the files (by the caller,
// through its normal write path) and the files themselves are synced later,
// at a checkpoint. Replaying after-images in order is idempotent, so a
// recovery may bring any records since the last checkpoint into their files
// again.
//
// The journal file (little-endian):
//   0     512  header, copy 0 } magic "TNXJRNL1", version, generation (the
//   512   512  header, copy 1 } newer whole copy counts), sequence of the
//              last checkpoint, where the records after it begin, the next
//              sequence, the journal's length, the boot id of the machine
//              when the checkpoint was taken, checksum. Written only at a
//              checkpoint (alternately), and synced.
//   1024 3072  zeros
//   4096  ...  records, each starting on a 512-byte boundary:
//              magic "TNXJREC1", sequence, length, counts of files and
//              blocks, the writer's process id and nonce, checksum over the
//              whole record; then the files (device, inode, length after,
//              path) and the blocks (file index, offset, length, bytes).
// The file is preallocated with zeros when it is made (and synced once), so
// that a commit's sync carries no change of length; a record bigger than
// the whole journal grows it.
//
// The tail, in a file of its own beside the journal (its path plus
// ".tail"), mapped shared by every program and never synced: where the
// next record goes and its sequence, the sequence of a record given up
// (Abandon), the checkpoint and journal length it follows, the boot id,
// checksum. Rewritten after each commit is applied, it tells programs on
// the same boot where the journal ends; its updates are stores, so a
// commit's sync writes the record alone. After a restart (another boot id)
// it is not trusted.
//
// Sequences only grow: a record whose sequence does not follow the one
// before it (an older one left further on) ends the records.
//
// Locking: an open-file-description lock on one byte of the journal
// (kJournalLockByte) is held while a commit is appended and applied, while
// a checkpoint is taken and while the journal is recovered. Whoever holds
// the lock and finds a whole record where the tail says the next one goes
// knows that its writer died before it was applied: it brings that record
// into its files first.
//
// Recovery, at Open and by RecoverJournal: a journal whose header (both
// copies), length or magic is wrong is refused and nothing is applied. When
// the boot id differs from the header's (the machine restarted: what the
// files had not synced may be lost) every record since the last checkpoint
// is brought into its files, in order; otherwise only a record a dead
// writer left unapplied. Then a checkpoint.
//
// Every read, write, sync and lock goes through host::CurrentHost().
#ifndef TARNIX_HOST_JOURNAL_H
#define TARNIX_HOST_JOURNAL_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"

namespace tarnix::host {

// The statuses of the journal (the classic calls answer the same numbers).
inline constexpr std::int16_t kJournalDamaged = 215;        // damaged, cut short, or not a journal
inline constexpr std::int16_t kJournalCannotOpen = 216;     // cannot be opened or created
inline constexpr std::int16_t kJournalWriteFailed = 217;    // a write, sync or lock of the journal failed
inline constexpr std::int16_t kJournalAlreadyOpen = 218;    // Open of a Journal that is open

// The longest absolute path a journal may have: its files' side areas name
// it (host/journal_hook.h), so that a program opening one of them after
// another died applying a commit finds the journal. Open refuses a longer
// one (kJournalCannotOpen).
inline constexpr std::size_t kJournalMaxPath = 383;

inline constexpr std::uint64_t kJournalHeaderSize = 4096;
inline constexpr std::uint64_t kJournalInitialSize = 4u << 20;
inline constexpr std::uint32_t kJournalLockByte = std::uint32_t{1} << 31;

// The length a journal made from now on is preallocated to (a multiple of
// 512, at least twice kJournalHeaderSize; kJournalInitialSize unless set).
void SetJournalInitialSize(std::uint64_t bytes);

// A file a commit changes. `handle` is the file's open handle in this
// program, or -1: the journal marks the handle's side area while the commit
// is being applied (see MarkApplying in host/journal_hook.h), so that a
// program opening or locking the file after this one died mid-way recovers
// the journal first.
struct JournalFile {
  std::string path;  // absolute
  FileIdentity identity;
  std::uint64_t lengthAfter = 0;
  int handle = -1;
};

// The after-image of bytes of a file. A block reaching past its file's
// length after the commit is cut there when applied.
struct JournalBlock {
  std::uint32_t file = 0;  // index into the commit's files
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  const std::uint8_t* bytes = nullptr;
};

class Journal {
 public:
  Journal() = default;
  ~Journal();  // Close()
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Opens the journal at `path`, creating it when missing (or empty), and
  // recovers it. False with a status (kJournal...) and a message naming the
  // journal; a journal refused is left as it is, nothing applied. A path
  // longer than kJournalMaxPath once made absolute is refused before
  // anything is made.
  bool Open(const std::string& path, std::int16_t& status, std::string& message);
  // Takes a checkpoint and closes. Nothing when not open.
  void Close();
  bool IsOpen() const { return handle_ >= 0; }
  // The journal's absolute path, as its files' side areas name it.
  const std::string& Path() const { return path_; }

  // Writes a commit's record with one write and (when `sync`) makes it
  // durable with one sync. On success the journal stays locked, `seq` is
  // the record's sequence and the files' side areas (of the handles given)
  // are marked: the caller applies the blocks, sets the lengths, then calls
  // Applied(seq). On failure (status kJournalWriteFailed) the caller calls
  // Abandon(seq) when seq is not 0, and applies nothing.
  bool Append(std::span<const JournalFile> files, std::span<const JournalBlock> blocks, bool sync,
              std::uint64_t& seq, std::int16_t& status);
  //
  // While commits appended without a sync are not yet applied, the journal
  // stays locked and a further Append writes its record right after theirs
  // (a sync then makes all of them durable at once); it answers false with
  // seq 0 when the record would not fit before the journal's end (see
  // Follows). One Applied of the last brings them all to an end.
  // The commits' blocks are in their files: clears the marks, moves the
  // tail past the last record, takes a checkpoint when one is due, unlocks.
  // `seq` is the last commit appended.
  void Applied(std::uint64_t seq);
  // Whether a record of these files and blocks may follow the commits not
  // yet applied without a checkpoint between (always when there are none).
  bool Follows(std::span<const JournalFile> files, std::span<const JournalBlock> blocks) const;
  // Makes every record appended so far durable: one sync of the journal.
  bool Sync();
  // The same, with the system's error number of a failure in `err`.
  bool Sync(int& err);
  // After a failed Append: the record can never count. Unlocks.
  void Abandon(std::uint64_t seq);

  // Whether commits since the last checkpoint (of any program) name the
  // file. Reads the journal's tail; nothing else when no commit was made
  // since the checkpoint.
  bool CheckpointPending(const FileIdentity& file) const;
  // Syncs every file the records since the last checkpoint name, then the
  // header: the journal is empty again.
  bool Checkpoint(std::int16_t& status);

  // When a checkpoint is taken on its own after Applied: by fill (the
  // records reach this share of the journal) or by count of commits.
  void SetCheckpointDue(std::uint64_t bytes, std::uint64_t commits);

  struct State;  // journal.cc

 private:
  bool AppendFollowing(std::span<const JournalFile> files, std::span<const JournalBlock> blocks, bool sync,
                       std::uint64_t& seq, std::int16_t& status);

  int handle_ = -1;
  std::string path_;
  State* state_ = nullptr;
};

// Recovery by path alone (tnx recover, the side-area hook): brings the
// commits the files may lack into them and takes a checkpoint. What it
// brought into which files, and a sentence saying so. False with a status
// when the journal cannot be opened or is refused (nothing applied then).
struct RecoveryReport {
  int commitsApplied = 0;
  std::vector<std::string> files;
  std::string message;
  bool foreign = false;  // refused as another file, not a journal at all
};
bool RecoverJournal(const std::string& path, RecoveryReport& report, std::int16_t& status);

// For tnx check: how many commits the journal holds that the file (by
// identity) may lack: after a restart of the machine every record since
// the checkpoint naming it, otherwise a record a dead writer left
// unapplied. -1 when the journal cannot be read or is not one.
int UnappliedCommitsFor(const std::string& journalPath, const FileIdentity& file);

}  // namespace tarnix::host

#endif  // TARNIX_HOST_JOURNAL_H
