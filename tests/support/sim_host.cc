// SPDX-License-Identifier: MIT
#include "tests/support/sim_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tarnix::host {

namespace {

// Answers drive questions from a 26-entry table (A at index 0) and passes file operations on to
// PosixHost, counting them and failing them where the test asked for it. For the power-loss model,
// an open files the handle under the canonical path, writes queue up as pending under that path,
// and a commit folds them into the durable bytes. PendingPieces and AfterPowerLoss read that state
// without changing it. Tracking must be on before a file is opened, since writes and commits on a
// handle the model doesn't know are passed over.
int DriveIndex(char letter) {
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

}  // namespace

SimHost::SimHost() { SetDrive('C', DiskFigures{8, 60000, 512, 65000}); }

void SimHost::SetDrive(char letter, const DiskFigures& figures, const char* directory) {
  const int index = DriveIndex(letter);
  if (index < 0) return;
  Drive& drive = drives_[index];
  drive.exists = true;
  drive.figures = figures;
  drive.directory[0] = '\0';
  if (directory != nullptr) {
    // strncpy adds no terminator when the source fills the count, so a path is cut to 255
    // characters and ended by hand.
    std::strncpy(drive.directory, directory, sizeof drive.directory - 1);
    drive.directory[sizeof drive.directory - 1] = '\0';
  }
}

void SimHost::RemoveDrive(char letter) {
  const int index = DriveIndex(letter);
  // current_ stays as it is, so after the current drive is removed DiskFree(0) answers false until
  // a drive is set there again.
  if (index >= 0) drives_[index] = Drive{};
}

void SimHost::SetCurrentDrive(char letter) {
  const int index = DriveIndex(letter);
  if (index >= 0) current_ = index;
}

void SimHost::SetFreeClusters(char letter, std::uint16_t freeClusters) {
  const int index = DriveIndex(letter);
  if (index >= 0) drives_[index].figures.freeClusters = freeClusters;
}

bool SimHost::Fails(int& err) {
  if (failCountdown_ <= 0) return false;
  // Armed with 3, two calls count down to 2 and 1 and pass, the third reaches 0 and fails. The
  // counter then rests at 0, so one arming gives one failure.
  if (--failCountdown_ > 0) return false;
  err = EIO;
  return true;
}

int SimHost::CurrentDriveIndex() { return current_; }

int SimHost::Version() { return version_; }

bool SimHost::DiskFree(int drive, DiskFigures& out) {
  // Drive numbers start at 1, and 0 means the current drive: current_ 2 becomes 3, which reads
  // table entry 2, C:.
  if (drive == 0) drive = current_ + 1;
  if (drive < 1 || drive > 26 || !drives_[drive - 1].exists) return false;
  out = drives_[drive - 1].figures;
  return true;
}

const char* SimHost::DriveDirectory(int drive) {
  if (drive < 1 || drive > 26 || !drives_[drive - 1].exists) return nullptr;
  const Drive& d = drives_[drive - 1];
  return d.directory[0] != '\0' ? d.directory : ".";
}

int SimHost::Open(const char* path, ShareMode mode, int& err) {
  // Tested before the real open, so an injected failure creates no file and isn't counted.
  if (Fails(err)) return -1;
  ++counters_.opens;
  const int handle = PosixHost::Open(path, mode, err);
  if (handle >= 0) Track(handle, path);
  return handle;
}

int SimHost::OpenExisting(const char* path, ShareMode mode, int& err) {
  if (Fails(err)) return -1;
  ++counters_.opens;
  const int handle = PosixHost::OpenExisting(path, mode, err);
  if (handle >= 0) Track(handle, path);
  return handle;
}

// --- Power loss ------------------------------------------------------------

namespace {

std::string FileBytes(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  // Read in large blocks: a sweep takes the bytes of a journal of some MiB.
  std::vector<char> block(std::size_t{1} << 20);
  ssize_t got = 0;
  while ((got = read(fd, block.data(), block.size())) > 0) bytes.append(block.data(), static_cast<std::size_t>(got));
  close(fd);
  return bytes;
}

// The name a file's durability goes by, whatever path opened it.
std::string Canonical(const std::string& path) {
  std::error_code ignored;
  // With an error code weakly_canonical reports failure by an empty path instead of throwing; the
  // path as given then serves as the name.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ignored);
  return canonical.empty() ? path : canonical.string();
}

}  // namespace

void SimHost::Track(int handle, const char* path) {
  if (!tracking_) return;
  const std::string name = Canonical(path);
  // Assignment replaces an older entry, as the system hands out closed descriptor numbers again.
  trackedHandles_[handle] = name;
  // What the disk holds when the file is first seen: its bytes now.
  if (durability_.count(name) == 0) durability_[name].durable = FileBytes(name);
}

void SimHost::Written(int handle, std::uint64_t offset, const void* buffer, std::size_t n) {
  const auto named = trackedHandles_.find(handle);
  if (named == trackedHandles_.end()) return;
  // The bytes are copied because the caller may reuse its buffer before the commit.
  durability_[named->second].pending.push_back(Write{offset, std::string(static_cast<const char*>(buffer), n)});
}

void SimHost::Committed(int handle) {
  const auto named = trackedHandles_.find(handle);
  if (named == trackedHandles_.end()) return;
  // The disk now holds what the file holds: its durable bytes with every
  // pending write put on them in order, as long as the file is (a file cut
  // shorter or made longer without a write shows in its length).
  Durability& d = durability_[named->second];
  for (const Write& write : d.pending) {
    const std::size_t end = static_cast<std::size_t>(write.offset) + write.bytes.size();
    // A write past the end leaves zeros in the gap: 4 durable bytes and 2 bytes written at 6 give
    // 8, with bytes 4 and 5 zero.
    if (d.durable.size() < end) d.durable.resize(end, '\0');
    d.durable.replace(static_cast<std::size_t>(write.offset), write.bytes.size(), write.bytes);
  }
  std::error_code failed;
  const std::uintmax_t length = std::filesystem::file_size(named->second, failed);
  if (!failed) d.durable.resize(static_cast<std::size_t>(length), '\0');
  // Write numbers start again at 0 from here, so pieces listed before this commit no longer match
  // the pending writes.
  d.pending.clear();
}

bool SimHost::Tracks(const std::string& path) const { return durability_.count(Canonical(path)) != 0; }

std::vector<SimHost::PendingPiece> SimHost::PendingPieces(const std::string& path, std::size_t granularity) const {
  std::vector<PendingPiece> pieces;
  const auto found = durability_.find(Canonical(path));
  // A granularity of 0 would divide by zero below.
  if (found == durability_.end() || granularity == 0) return pieces;
  const std::vector<Write>& writes = found->second.pending;
  for (std::size_t w = 0; w < writes.size(); ++w) {
    std::uint64_t at = writes[w].offset;
    const std::uint64_t end = at + writes[w].bytes.size();
    while (at < end) {
      // The next multiple strictly above `at`, so no piece is empty. With 512, a write of 1000
      // bytes at 300 gives pieces of 212, 512 and 276 bytes.
      const std::uint64_t boundary = (at / granularity + 1) * granularity;
      const std::uint64_t to = std::min(end, boundary);
      pieces.push_back(PendingPiece{at, static_cast<std::size_t>(to - at), w});
      at = to;
    }
  }
  return pieces;
}

std::string SimHost::AfterPowerLoss(const std::string& path, const std::vector<PendingPiece>& kept) const {
  const auto found = durability_.find(Canonical(path));
  if (found == durability_.end()) return {};
  std::string disk = found->second.durable;
  for (const PendingPiece& piece : kept) {
    // The piece must come from the present pending list: at() throws for a write number beyond it.
    const Write& write = found->second.pending.at(piece.write);
    const std::uint64_t end = piece.offset + piece.length;
    if (disk.size() < end) disk.resize(static_cast<std::size_t>(end), '\0');
    // The piece's offset is in the file, so the write's own offset is taken off: for a write at
    // 300, the piece at 512 starts at its byte 212. Where pieces overlap, the later one in `kept`
    // wins.
    disk.replace(static_cast<std::size_t>(piece.offset), piece.length, write.bytes,
                 static_cast<std::size_t>(piece.offset - write.offset), piece.length);
  }
  return disk;
}

// --- A write torn by a kill ------------------------------------------------

void SimHost::Tear(int handle, std::uint64_t offset, const void* buffer, std::size_t n) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  int ignored = 0;
  auto write = [&](std::uint64_t at, const std::uint8_t* from, std::size_t length) {
    // Calling PosixHost directly keeps torn pieces out of the counters and the after-write hook;
    // Written still makes them pending.
    if (PosixHost::WriteAt(handle, at, from, length, ignored)) Written(handle, at, from, length);
  };
  if (tornShape_.prefix != TornShape::kNoPrefix) {
    // Whole() asks for a prefix larger than a real write, which min cuts to n.
    write(offset, bytes, std::min(n, tornShape_.prefix));
  } else {
    for (std::size_t at = 0, piece = 0; at < n; at += kPiece, ++piece) {
      // With pieces 5 and n 150, bytes 0 to 63 and 128 to 149 are written and 64 to 127 skipped.
      // The mask has 64 bits and a longer shift is undefined, so bytes from 4096 on are left out.
      if (piece < 64 && (tornShape_.pieces >> piece & 1) != 0) write(offset + at, bytes + at, std::min(kPiece, n - at));
    }
  }
  if (kill_ != nullptr) kill_();
  // Reached also when the hook returns, so Tear never goes back to WriteAt.
  _exit(kKilledExit);
}

int SimHost::ReadWithin(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) {
  if (Fails(err)) return -1;
  ++counters_.reads;
  const int within = PosixHost::ReadWithin(handle, offset, buffer, n, err);
  // Bytes count only when the whole range was read, whereas ReadAt counts them before it tries.
  if (within == 1) counters_.bytesRead += static_cast<long>(n);
  return within;
}

int SimHost::Reaches(int handle, std::uint64_t end, int& err) {
  if (Fails(err)) return -1;
  ++counters_.lengths;
  return PosixHost::Reaches(handle, end, err);
}

bool SimHost::ReadAt(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) {
  if (Fails(err)) return false;
  ++counters_.reads;
  counters_.bytesRead += static_cast<long>(n);
  return PosixHost::ReadAt(handle, offset, buffer, n, err);
}

bool SimHost::WriteAt(int handle, std::uint64_t offset, const void* buffer, std::size_t n, int& err) {
  if (Fails(err)) return false;
  ++counters_.writes;
  counters_.bytesWritten += static_cast<long>(n);
  // Comes after Fails, so a write made to fail doesn't use up the tear countdown.
  if (tearCountdown_ > 0 && --tearCountdown_ == 0) Tear(handle, offset, buffer, n);
  if (!PosixHost::WriteAt(handle, offset, buffer, n, err)) return false;
  Written(handle, offset, buffer, n);
  // Runs after Written, so the hook already sees this write among the pending pieces.
  if (afterWrite_ != nullptr) afterWrite_(counters_.writes);
  return true;
}

std::int64_t SimHost::Length(int handle, int& err) {
  if (Fails(err)) return -1;
  ++counters_.lengths;
  return PosixHost::Length(handle, err);
}

bool SimHost::Close(int handle, int& err) {
  ++counters_.closes;
  // Only the handle is forgotten; the file's pending writes stay, since closing makes nothing
  // durable.
  trackedHandles_.erase(handle);
  // A failing close still releases the handle, as a real one does.
  if (Fails(err)) {
    int ignored = 0;
    PosixHost::Close(handle, ignored);
    return false;
  }
  return PosixHost::Close(handle, err);
}

int SimHost::Duplicate(int handle, int& err) {
  if (duplicateFails_) {
    err = EMFILE;
    return -1;
  }
  const int copy = PosixHost::Duplicate(handle, err);
  const auto named = trackedHandles_.find(handle);
  // The copy shares the file's name, so a commit through it settles writes made through the
  // original handle.
  if (copy >= 0 && named != trackedHandles_.end()) trackedHandles_[copy] = named->second;
  return copy;
}

bool SimHost::Delete(const char* path, int& err) {
  // Dropped whether or not the delete succeeds; a file opened later under this name starts from
  // the bytes it has then.
  durability_.erase(Canonical(path));
  return PosixHost::Delete(path, err);
}

bool SimHost::Commit(int handle, int& err) {
  ++counters_.commits;
  if (commitFails_) {
    err = EIO;
    return false;
  }
  const bool modelOnly = skipRealCommits_ && trackedHandles_.count(handle) != 0;
  // A failed real commit returns before the model changes, so the writes remain pending.
  if (!modelOnly && !PosixHost::Commit(handle, err)) return false;
  Committed(handle);
  return true;
}

int SimHost::Lock(int handle, int mode, std::uint32_t offset, std::uint32_t length) {
  ++counters_.locks;
  // A set result is returned without touching the real locks, though the request is counted.
  if (lockResult_ != 0) return lockResult_;
  return PosixHost::Lock(handle, mode, offset, length);
}

}  // namespace tarnix::host
