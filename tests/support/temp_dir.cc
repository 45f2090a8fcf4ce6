// SPDX-License-Identifier: MIT
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/classic/state.h"
#include "tarnix/tarnix_files.h"

namespace tarnix::testing {

namespace {

// Gives a test a directory of its own and checks the files left there at the end. The constructor
// remembers the current directory, then makes and enters a new one; the destructor runs the
// checker, goes back and deletes the tree. This flag, shared by the whole process, makes the next
// destructor skip the check.
bool damagedFilesExpected = false;

std::string Describe(const std::string& file, const std::vector<files::Problem>& problems) {
  std::string text = file + " is left unsound by the test (testing::LeavesDamagedFiles() if meant):";
  for (const files::Problem& p : problems) text += "\n  " + std::string(files::KindName(p.kind)) + ": " + p.message;
  return text;
}

// Runs every key file and data file of the directory through the checker.
void CheckFilesLeft(const std::string& dir) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    if (!entry.is_regular_file(ignored)) continue;
    const std::string path = entry.path().string();
    std::string error;
    std::vector<files::Problem> problems;
    files::KeyFile key;
    files::DataFile data;
    // The format is found by trying: a file that opens as neither kind leaves `problems` empty and
    // is passed over.
    if (key.Open(path, error)) {
      problems = files::Check(key);
    } else if (data.Open(path, error)) {
      problems = files::Check(data);
    }
    if (!problems.empty()) ADD_FAILURE() << Describe(entry.path().filename().string(), problems);
  }
}

}  // namespace

void LeavesDamagedFiles() { damagedFilesExpected = true; }

TempDir::TempDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnix-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
  if (chdir(path_.c_str()) != 0) std::abort();
}

TempDir::~TempDir() {
  // While the default library is still initialised the check is skipped, as its files may still be
  // open.
  if (!damagedFilesExpected && !DefaultLibrary().libraryInitialised) CheckFilesLeft(path_);
  // Cleared so that the declaration does not carry over to the next test.
  damagedFilesExpected = false;
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::abort();
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tarnix::testing
