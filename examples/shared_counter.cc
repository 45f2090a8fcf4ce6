// SPDX-License-Identifier: MIT
//
// Two processes sharing one table under the lock protocol. A counter record
// is read, raised by one and written back 200 times by each process, and
// each adds a record of its own every time. Every change is made inside a
// tnx::SharedChange, which locks the files and reloads their headers, and
// unlocks them when it ends: so no increment is lost and no record is added
// over another, and the counter ends at 400. (Without the SharedChange the
// two would read the same counter value and each write its own stale counts
// and chains over the other's.) POSIX only: the second process is a fork.
// Run it in an empty directory.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tarnix/tarnix.hpp"

namespace {

constexpr int kNameLength = 12;
constexpr int kRounds = 200;

std::string Record(const std::string& name, int value) {
  std::string record = name;
  record.resize(kNameLength, ' ');
  return record + std::to_string(value);
}

int ValueOf(const std::string& record) { return std::stoi(record.substr(kNameLength)); }

// One process's part: open the shared files and make its changes.
void Work(const char* who) {
  tnx::Session session(1, 1);
  tnx::DataFile data = tnx::DataFile::Open("SHARED.DAT");
  tnx::KeyFile names = tnx::KeyFile::Open("SHARED.KEY");
  tnx::Table table(data, {{&names, {0, kNameLength}}});
  for (int i = 0; i < kRounds; ++i) {
    tnx::SharedChange change(table);   // waits while the other process holds the files
    const int counter = ValueOf(*table.Get(0, "counter"));
    table.Update(0, "counter", Record("counter", counter + 1));
    table.Insert(Record(who + std::to_string(i), counter));
  }   // each change ends here: files unlocked
}

}  // namespace

int main() {
  try {
    {
      tnx::Session session(1, 1);
      tnx::DataFile data = tnx::DataFile::Create("SHARED.DAT", 2 * kNameLength);
      tnx::KeyFile names = tnx::KeyFile::Create("SHARED.KEY", kNameLength);
      tnx::Table(data, {{&names, {0, kNameLength}}}).Insert(Record("counter", 0));
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      Work("child-");
      _exit(0);
    }
    Work("parent-");
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "shared_counter: the child process failed\n");
      return 1;
    }

    tnx::Session session(1, 1);
    tnx::DataFile data = tnx::DataFile::Open("SHARED.DAT");
    tnx::KeyFile names = tnx::KeyFile::Open("SHARED.KEY");
    tnx::Table table(data, {{&names, {0, kNameLength}}});
    std::printf("counter: %d\n", ValueOf(*table.Get(0, "counter")));
    std::printf("records: %d, keys: %d\n", data.RecordCount(), names.Size());
    int parents = 0, children = 0;
    for (const std::string& record : table.Records(0)) {
      parents += record.starts_with("parent-") ? 1 : 0;
      children += record.starts_with("child-") ? 1 : 0;
    }
    std::printf("added by the parent: %d, by the child: %d\n", parents, children);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "shared_counter: %s\n", e.what());
    return 1;
  }
}
