// SPDX-License-Identifier: MIT
#include "host/sim_host.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace tarnix::host {

namespace {

// Answers host calls from settings a test has made and passes the rest to PosixHost. Drives sit in
// a table indexed from 0 for A:, while DiskFree and DriveDirectory take numbers from 1. Letters in
// either case reach the same entry, and the setters ignore anything outside A to Z. Opens, reads,
// writes, length queries and closes share one failure countdown, whereas duplicates, commits and
// locks each obey their own setting.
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
    // Keeps at most 255 characters; strncpy writes no terminator when the source fills the space,
    // hence the next line.
    std::strncpy(drive.directory, directory, sizeof drive.directory - 1);
    drive.directory[sizeof drive.directory - 1] = '\0';
  }
}

// Leaves current_ alone, so removing the current drive makes DiskFree(0) return false.
void SimHost::RemoveDrive(char letter) {
  const int index = DriveIndex(letter);
  if (index >= 0) drives_[index] = Drive{};
}

void SimHost::SetCurrentDrive(char letter) {
  const int index = DriveIndex(letter);
  if (index >= 0) current_ = index;
}

// Does not make a drive exist, and a later SetDrive replaces the figure.
void SimHost::SetFreeClusters(char letter, std::uint16_t freeClusters) {
  const int index = DriveIndex(letter);
  if (index >= 0) drives_[index].figures.freeClusters = freeClusters;
}

// Each call uses up one step of the countdown, so an operation must call it exactly once. Armed
// with 2, the first call passes and leaves 1, the second reaches 0 and fails; later calls pass
// until it is armed again.
bool SimHost::Fails(int& err) {
  if (failCountdown_ <= 0) return false;
  if (--failCountdown_ > 0) return false;
  err = EIO;
  return true;
}

int SimHost::CurrentDriveIndex() { return current_; }

int SimHost::Version() { return version_; }

bool SimHost::DiskFree(int drive, DiskFigures& out) {
  // Drive 0 means the current one: index 2 becomes number 3, C:.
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
  if (Fails(err)) return -1;
  // Counted before forwarding, so an open that PosixHost refuses still counts, but one failed by
  // the countdown does not.
  ++counters_.opens;
  return PosixHost::Open(path, mode, err);
}

int SimHost::OpenExisting(const char* path, ShareMode mode, int& err) {
  if (Fails(err)) return -1;
  ++counters_.opens;
  return PosixHost::OpenExisting(path, mode, err);
}

int SimHost::ReadWithin(int handle, std::uint64_t offset, void* buffer, std::size_t n, int& err) {
  if (Fails(err)) return -1;
  ++counters_.reads;
  const int within = PosixHost::ReadWithin(handle, offset, buffer, n, err);
  // Bytes count only when the read was within the file; ReadAt adds them before the outcome is
  // known.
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
  return PosixHost::WriteAt(handle, offset, buffer, n, err);
}

std::int64_t SimHost::Length(int handle, int& err) {
  if (Fails(err)) return -1;
  ++counters_.lengths;
  return PosixHost::Length(handle, err);
}

bool SimHost::Close(int handle, int& err) {
  // Counted ahead of the countdown, so a close made to fail counts too.
  ++counters_.closes;
  // A failing close still releases the handle, as a real one does.
  if (Fails(err)) {
    // Takes the real close's error, so that `err` keeps the EIO set by Fails.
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
  return PosixHost::Duplicate(handle, err);
}

bool SimHost::Commit(int handle, int& err) {
  ++counters_.commits;
  if (commitFails_) {
    err = EIO;
    return false;
  }
  return PosixHost::Commit(handle, err);
}

int SimHost::Lock(int handle, int mode, std::uint32_t offset, std::uint32_t length) {
  ++counters_.locks;
  // A set code answers locks and unlocks alike without touching the real locks, though the request
  // is still counted.
  if (lockResult_ != 0) return lockResult_;
  return PosixHost::Lock(handle, mode, offset, length);
}

}  // namespace tarnix::host
