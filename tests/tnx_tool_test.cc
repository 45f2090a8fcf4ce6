// SPDX-License-Identifier: MIT
// The tnx tool end to end, through its executable: exit statuses, the JSON
// members against what the test stored, dump and load round trips, the
// established stores' load tools reading a dump, repair of a stale header,
// salvage of a damaged tree, reindex, the DOT drawing, and read-only
// commands leaving their files' bytes as they were.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tarnix/tarnix.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tnx_run.h"

namespace tarnix {
namespace {

using nlohmann::json;
using testing::Lines;
using testing::ReadFileBytes;
using testing::Slurp;
using testing::Tnx;
using testing::WriteFileBytes;
using testing::WriteText;
using Result = testing::TnxResult;

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::uint16_t Get16(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

class TnxTest : public testing::ToolTest {
 protected:
  // INDEX (key length 12), index-only, with `n` keys.
  void IndexFile(int n, const std::string& path = "INDEX") {
    ASSERT_EQ(CreateKeyFile(path, 12), kOk);
    ASSERT_EQ(OpenKeyFile(path, 1), kOk);
    for (int i = 0; i < n; ++i) ASSERT_EQ(StoreKey(1, "I" + Name(i), 100 + i), kOk);
    ASSERT_EQ(CloseKeyFile(1), kOk);
  }
};

TEST_F(TnxTest, ExitStatuses) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  KeyedFiles(200);
  WriteText("NOTOURS", "plain text\n");
  std::vector<unsigned char> damaged = ReadFileBytes("KEYS");
  damaged[512 + 3] = 'Z';  // the sentinel is no longer all zero
  WriteFileBytes("BROKEN", damaged);
  std::vector<unsigned char> badLength = ReadFileBytes("DATA");
  badLength[1] = badLength[2] = 0;  // record length 0: no record can be told
  WriteFileBytes("BADLENGTH", badLength);
  ASSERT_EQ(CreateKeyFile("NOKEYS", 8), kOk);
  const struct {
    const char* args;
    int status;
  } cases[] = {
      {"--version", 0},
      {"--help", 0},
      {"", 2},
      {"frobnicate", 2},
      {"stat KEYS DATA", 0},
      {"stat MISSING", 2},
      {"stat NOTOURS", 2},
      {"check KEYS DATA", 0},
      {"check KEYS --data DATA --key-at 0:8", 0},
      {"check KEYS --data DATA --key-at 1:8", 1},
      {"check KEYS --data DATA --key-at eight", 2},
      {"check KEYS --key-at 0:8", 2},
      {"check BROKEN", 1},
      {"check MISSING", 2},
      {"check KEYS NOTOURS", 2},
      {"dump KEYS --format xml", 2},
      {"dump MISSING", 2},
      {"load KEYS --key-length 8 -i /dev/null", 2},
      {"load NEW --key-length 0 -i /dev/null", 2},
      {"load NEW -i /dev/null", 2},
      {"load NEW --key-length 8 -i NOTOURS", 2},
      {"repair BROKEN", 1},
      {"repair KEYS", 0},
      {"repair BADLENGTH", 1},
      {"repair BADLENGTH --index NOKEYS", 1},
      {"reindex DATA --key-at 0:8", 2},
      {"reindex DATA --key-at 0:80 -o NEWKEYS", 2},
      {"tree KEYS --depth 0", 2},
      {"tree NOTOURS", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Tnx(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status == 2 && std::string(c.args).find("MISSING") != std::string::npos) {
      // The message names the file and says why, alike in every subcommand.
      EXPECT_NE(r.err.find("MISSING: cannot open: "), std::string::npos) << r.err;
    }
  }
  EXPECT_NE(Tnx("stat .").err.find(".: not a regular file"), std::string::npos);
  EXPECT_NE(Tnx("frobnicate").err.find("frobnicate"), std::string::npos);  // a mistyped subcommand is named
  // A refused repair changes nothing and leaves no backup; so do refused loads.
  EXPECT_EQ(ReadFileBytes("BROKEN"), damaged);
  EXPECT_EQ(FileExists("BROKEN.bak"), 0);
  EXPECT_EQ(ReadFileBytes("BADLENGTH"), badLength);
  EXPECT_EQ(FileExists("BADLENGTH.bak"), 0);
  EXPECT_EQ(FileExists("NEW"), 0);
  EXPECT_EQ(FileExists("NEWKEYS"), 0);
}

// --help-all (which the man page is made from) names every subcommand's
// options with what each takes, and a value out of range is one short line.
TEST_F(TnxTest, HelpNamesWhatEachOptionTakes) {
  const Result all = Tnx("--help-all");
  ASSERT_EQ(all.status, 0) << all.err;
  for (const char* shown : {"stat", "check", "dump", "load", "repair", "reindex", "tree", "--data DATAFILE",
                            "--key-at OFFSET:LENGTH", "--format FORMAT", "-o OUT", "-i IN", "--key-length N",
                            "--index KEYFILE", "--salvage", "-o KEYFILE", "--depth N"}) {
    EXPECT_NE(all.out.find(shown), std::string::npos) << shown;
  }
  const Result depth = Tnx("tree KEYS --depth 0");
  EXPECT_EQ(depth.status, 2);
  const std::vector<std::string> lines = Lines(depth.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("--depth"), std::string::npos) << lines[0];
  EXPECT_LT(lines[0].size(), 80u) << lines[0];
}

// The count that closes a check reads right for one problem, the commonest
// case after a killed program: one record written past the counted end.
TEST_F(TnxTest, CheckCountsOneLeftoverAsOne) {
  tarnix::testing::LeavesDamagedFiles();  // a leftover made on purpose
  KeyedFiles(30);
  std::vector<unsigned char> data = ReadFileBytes("DATA");
  data.resize(data.size() + 24, 'x');
  WriteFileBytes("DATA", data);
  const Result check = Tnx("check DATA");
  EXPECT_EQ(check.status, 1);
  const std::vector<std::string> lines = Lines(check.out);
  ASSERT_EQ(lines.size(), 2u) << check.out;
  EXPECT_NE(lines[0].find("[leaked-record, leftover]"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "DATA: 1 problem: 0 damage, 1 leftover of a stopped call");
}

TEST_F(TnxTest, StatJsonMembersAreWhatWasStored) {
  KeyedFiles(500);
  const Result r = Tnx("stat KEYS DATA --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  const json key = json::parse(lines[0]);
  const json data = json::parse(lines[1]);

  const std::vector<unsigned char> keyBytes = ReadFileBytes("KEYS");
  EXPECT_EQ(key["file"], "KEYS");
  EXPECT_EQ(key["kind"], "key");
  EXPECT_EQ(key["key_length"], 8);
  EXPECT_EQ(key["keys"], 400);  // 500 added, every fifth deleted
  EXPECT_EQ(key["node_numbers_used"].get<double>(), (Get16(keyBytes, 8) - 1) / 65534.0);
  const int nodes = key["nodes"];
  const int freeNodes = key["free_nodes"];
  EXPECT_EQ(nodes + freeNodes + 1, Get16(keyBytes, 8));  // every node in the tree or free
  EXPECT_GE(key["levels"].get<int>(), 2);
  EXPECT_DOUBLE_EQ(key["fill"].get<double>(), 401.0 / (nodes * 39));
  for (const char* member : {"file", "kind", "key_length", "keys", "nodes", "free_nodes", "levels", "fill",
                             "node_numbers_used"}) {
    EXPECT_TRUE(key.contains(member)) << member;
  }

  EXPECT_EQ(data["file"], "DATA");
  EXPECT_EQ(data["kind"], "data");
  EXPECT_EQ(data["record_length"], 24);
  EXPECT_EQ(data["records"], 400);
  EXPECT_EQ(data["slots"], 500);
  EXPECT_EQ(data["free_records"], 100);
}

TEST_F(TnxTest, CheckJsonNamesEachProblem) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  KeyedFiles(100);
  std::vector<unsigned char> bytes = ReadFileBytes("KEYS");
  bytes.resize(bytes.size() + 512, ' ');  // a node past the counted end
  bytes[3] = static_cast<unsigned char>(bytes[3] + 1);  // key count one high
  WriteFileBytes("KEYS", bytes);
  const Result r = Tnx("check KEYS --json");
  EXPECT_EQ(r.status, 1);
  const json report = json::parse(Lines(r.out).at(0));
  EXPECT_EQ(report["file"], "KEYS");
  EXPECT_FALSE(report["sound"].get<bool>());
  std::set<std::string> kinds;
  for (const json& p : report["problems"]) {
    kinds.insert(p["kind"].get<std::string>());
    EXPECT_TRUE(p["leftover"].get<bool>()) << p.dump();
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"key-count-off-by-one", "leaked-node"}));
}

TEST_F(TnxTest, DumpLoadDumpIsIdentical) {
  KeyedFiles(700);
  IndexFile(900);
  const struct {
    const char* dump;
    const char* load;
    const char* again;
  } cases[] = {
      {"dump INDEX", "load INDEX2 --key-length 12", "dump INDEX2"},
      {"dump KEYS --data DATA", "load KEYS2 --key-length 8 --data DATA2 --record-length 24",
       "dump KEYS2 --data DATA2"},
      {"dump DATA", "load DATA3 --record-length 24", "dump DATA3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump);
    std::remove("FIRST");  // dump -o never overwrites a file
    const Result first = Tnx(std::string(c.dump) + " -o FIRST");
    ASSERT_EQ(first.status, 0) << first.err;
    const Result load = Tnx(c.load, "FIRST");
    ASSERT_EQ(load.status, 0) << load.err;
    const Result again = Tnx(c.again);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, Slurp("FIRST"));
    EXPECT_GT(Lines(again.out).size(), 100u);
  }
  // The loaded files are sound, and the library reads them.
  EXPECT_EQ(Tnx("check INDEX2 KEYS2 DATA2 DATA3").status, 0);
  EXPECT_EQ(Tnx("check KEYS2 --data DATA2 --key-at 0:8").status, 0);
  ASSERT_EQ(OpenKeyFile("KEYS2", 0), kOk);
  ASSERT_EQ(OpenDataFile("DATA2", 0), kOk);
  std::string record;
  ASSERT_EQ(GetEqual(0, 0, Name(3), record), kOk);
  std::string expected = Name(3) + " rec 3";
  expected.resize(24, ' ');
  EXPECT_EQ(record, expected);
}

TEST_F(TnxTest, TheDumpFormatIsTheEstablishedOne) {
  IndexFile(3);
  const Result r = Tnx("dump INDEX");
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 11u) << r.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"VERSION=3", "format=bytevalue", "type=btree", "HEADER=END"}));
  // "I" + Name(0) = "IN000000" padded to 12, with record 100.
  EXPECT_EQ(lines[4], " 494e30303030303020202020");
  EXPECT_EQ(lines[5], " 00000064");
  EXPECT_EQ(lines.back(), "DATA=END");

  const Result csv = Tnx("dump INDEX --format csv");
  EXPECT_EQ(Lines(csv.out).at(0), "key,record_number");
  EXPECT_EQ(Lines(csv.out).at(1), "IN000000,100");
  const Result js = Tnx("dump INDEX --format json");
  EXPECT_EQ(json::parse(Lines(js.out).at(0)), json({{"key", "IN000000"}, {"record_number", 100}}));
}

// The established stores' load tools read the dump, and their own dump of
// what they loaded holds the same entries.
TEST_F(TnxTest, TheEstablishedStoresLoadTheDump) {
  IndexFile(300);
  ASSERT_EQ(Tnx("dump INDEX -o OURS").status, 0);
  const std::vector<std::string> ours = Lines(Slurp("OURS"));
  const std::vector<std::string> entries(ours.begin() + 4, ours.end() - 1);
  auto entriesOf = [](const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    std::vector<std::string> data;
    bool inData = false;
    for (const std::string& line : lines) {
      if (line == "HEADER=END") {
        inData = true;
      } else if (line == "DATA=END") {
        inData = false;
      } else if (inData) {
        data.push_back(line);
      }
    }
    return data;
  };
  int tried = 0;
  if (HaveProgram("mdb_load") && HaveProgram("mdb_dump")) {
    ++tried;
    ASSERT_EQ(std::system("mdb_load -n -f OURS lmdb.db >/dev/null 2>&1"), 0);
    ASSERT_EQ(std::system("mdb_dump -n lmdb.db >lmdb.dump 2>/dev/null"), 0);
    EXPECT_EQ(entriesOf(Slurp("lmdb.dump")), entries);
  }
  for (const std::string suffix : {"", "5.3"}) {
    if (HaveProgram("db" + suffix + "_load") && HaveProgram("db" + suffix + "_dump")) {
      ++tried;
      ASSERT_EQ(std::system(("db" + suffix + "_load -f OURS bdb.db >/dev/null 2>&1").c_str()), 0);
      ASSERT_EQ(std::system(("db" + suffix + "_dump bdb.db >bdb.dump 2>/dev/null").c_str()), 0);
      EXPECT_EQ(entriesOf(Slurp("bdb.dump")), entries);
      break;
    }
  }
  if (tried == 0) GTEST_SKIP() << "neither lmdb-utils (mdb_load) nor db-util (db_load) is installed";
}

// A header left as it was long before the last changes: root, key count,
// next node and free chain all stale. Repair takes them from the tree.
TEST_F(TnxTest, RepairRebuildsAStaleHeader) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  ASSERT_EQ(CreateKeyFile("INDEX", 12), kOk);
  ASSERT_EQ(OpenKeyFile("INDEX", 1), kOk);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(StoreKey(1, "I" + Name(i), i + 1), kOk);
  ASSERT_EQ(CloseKeyFile(1), kOk);
  const std::vector<unsigned char> early = ReadFileBytes("INDEX");
  ASSERT_EQ(OpenKeyFile("INDEX", 1), kOk);
  for (int i = 30; i < 2000; ++i) ASSERT_EQ(StoreKey(1, "I" + Name(i), i + 1), kOk);
  for (int i = 0; i < 2000; i += 3) ASSERT_EQ(DeleteKey(1, "I" + Name(i)), kOk);
  ASSERT_EQ(CloseKeyFile(1), kOk);
  const std::string before = Tnx("dump INDEX").out;

  std::vector<unsigned char> stale = ReadFileBytes("INDEX");
  std::copy(early.begin(), early.begin() + 62, stale.begin());
  WriteFileBytes("INDEX", stale);
  ASSERT_EQ(chmod("INDEX", 0640), 0);
  EXPECT_EQ(Tnx("check INDEX").status, 1);

  const Result repair = Tnx("repair INDEX");
  ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_EQ(ReadFileBytes("INDEX.bak"), stale);
  for (const char* path : {"INDEX", "INDEX.bak"}) {
    struct stat st = {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << path;  // the permissions stay
  }
  const Result check = Tnx("check INDEX");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(Tnx("dump INDEX").out, before);
  // A second repair finds nothing to do and makes no second backup.
  const Result again = Tnx("repair INDEX");
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("nothing to repair"), std::string::npos) << again.out;
}

TEST_F(TnxTest, RepairOfADataFileFreesWhatNoKeyNames) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  KeyedFiles(300);
  std::vector<unsigned char> data = ReadFileBytes("DATA");
  data.resize(data.size() + 48, 'x');  // two records written, never counted
  data[3] = static_cast<unsigned char>(data[3] + 1);  // record count one high
  WriteFileBytes("DATA", data);
  EXPECT_EQ(Tnx("check KEYS DATA --data DATA").status, 1);
  const Result repair = Tnx("repair DATA --index KEYS");
  ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
  const Result check = Tnx("check KEYS --data DATA --key-at 0:8");
  EXPECT_EQ(check.status, 0) << check.out;
  const json stat = json::parse(Tnx("stat DATA --json").out);
  EXPECT_EQ(stat["records"], 240);
  EXPECT_EQ(stat["slots"], 302);
  EXPECT_EQ(stat["free_records"], 62);
}

// A damaged tree: an internal node's child pointer names a node past the
// end (its subtree is cut off but still readable) and a leaf's entry count
// is broken (its entries cannot be read). Salvage keeps every other entry.
TEST_F(TnxTest, SalvageKeepsEveryReadableEntry) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  IndexFile(3000);
  const std::vector<std::string> all = Lines(Tnx("dump INDEX").out);
  std::vector<unsigned char> bytes = ReadFileBytes("INDEX");
  const std::size_t entry = 12 + 5;
  const std::uint16_t root = Get16(bytes, 1);
  const std::size_t rootAt = root * 512u;
  const std::uint16_t cut = Get16(bytes, rootAt + 1 + 2 * entry);  // child[2] of the root
  bytes[rootAt + 1 + 2 * entry] = 0x84;  // now names node 900
  bytes[rootAt + 2 + 2 * entry] = 0x03;
  // A leaf under child[1], whose keys are lost with its count.
  std::uint16_t leaf = Get16(bytes, rootAt + 1 + entry);
  while (Get16(bytes, leaf * 512u + 1) != 0) leaf = Get16(bytes, leaf * 512u + 1);
  std::set<std::string> lost;
  std::string hex;
  for (int i = 0; i < bytes[leaf * 512u]; ++i) {
    char pair[3];
    hex = " ";
    for (std::size_t b = 0; b < 12; ++b) {
      std::snprintf(pair, sizeof pair, "%02x", bytes[leaf * 512u + 3 + i * entry + b]);
      hex += pair;
    }
    lost.insert(hex);
  }
  bytes[leaf * 512u] = 200;
  WriteFileBytes("INDEX", bytes);
  ASSERT_NE(cut, 0);
  ASSERT_FALSE(lost.empty());

  EXPECT_EQ(Tnx("repair INDEX").status, 1);
  EXPECT_EQ(FileExists("INDEX.bak"), 0);
  const Result salvage = Tnx("repair INDEX --salvage");
  ASSERT_EQ(salvage.status, 0) << salvage.out << salvage.err;
  EXPECT_NE(salvage.out.find("not readable: node " + std::to_string(leaf)), std::string::npos) << salvage.out;
  EXPECT_EQ(Tnx("check INDEX").status, 0);

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i >= 4 && i + 1 < all.size() && i % 2 == 0 && lost.count(all[i]) > 0) {
      ++i;  // the key and its value are gone
      continue;
    }
    expected.push_back(all[i]);
  }
  EXPECT_EQ(Lines(Tnx("dump INDEX").out), expected);
  EXPECT_EQ(expected.size(), all.size() - 2 * lost.size());
}

TEST_F(TnxTest, ReindexEqualsTheOriginalIndex) {
  KeyedFiles(1500);
  const Result reindex = Tnx("reindex DATA --key-at 0:8 -o REBUILT");
  ASSERT_EQ(reindex.status, 0) << reindex.err;
  EXPECT_EQ(Tnx("dump REBUILT").out, Tnx("dump KEYS").out);
  EXPECT_EQ(Tnx("check REBUILT --data DATA --key-at 0:8").status, 0);

  // Keys of four bytes stand in several records: the lowest keeps each.
  const Result duplicates = Tnx("reindex DATA --key-at 0:4 -o SHORT");
  EXPECT_EQ(duplicates.status, 1);
  EXPECT_NE(duplicates.err.find("which keeps it"), std::string::npos) << duplicates.err;
  std::map<std::string, std::int32_t> lowest;
  ASSERT_EQ(OpenDataFile("DATA", 0), kOk);
  ASSERT_EQ(OpenKeyFile("KEYS", 0), kOk);
  std::string key, record;
  std::int32_t recno = 0;
  for (std::int16_t s = GetFirst(0, 0, key, record); s == kOk; s = GetNext(0, 0, key, record)) {
    ASSERT_EQ(GetPosition(0, recno), kOk);
    auto [at, added] = lowest.try_emplace(key.substr(0, 4), recno);
    if (!added && recno < at->second) at->second = recno;
  }
  ASSERT_EQ(OpenKeyFile("SHORT", 1), kOk);
  std::size_t seen = 0;
  for (std::int16_t s = RetrieveFirst(1, key, recno); s == kOk; s = RetrieveNext(1, key, recno)) {
    EXPECT_EQ(recno, lowest.at(key)) << key;
    ++seen;
  }
  EXPECT_EQ(seen, lowest.size());
}

TEST_F(TnxTest, TreeDotHasOneGraphNodePerTreeNode) {
  IndexFile(2000);
  const json stat = json::parse(Tnx("stat INDEX --json").out);
  const int nodes = stat["nodes"];
  const Result dot = Tnx("tree INDEX --dot");
  ASSERT_EQ(dot.status, 0);
  const std::regex vertex(R"(^  n(\d+) \[label=)");
  const std::regex edge(R"(^  n(\d+) -> n(\d+);$)");
  std::set<std::string> vertices;
  std::set<std::string> targets;
  int edges = 0;
  for (const std::string& line : Lines(dot.out)) {
    std::smatch m;
    if (std::regex_search(line, m, vertex)) vertices.insert(m[1]);
    if (std::regex_match(line, m, edge)) {
      ++edges;
      targets.insert(m[2]);
      EXPECT_EQ(vertices.count(m[1]), 1u) << line;  // a node comes before its edges
    }
  }
  EXPECT_EQ(Lines(dot.out).front().rfind("digraph", 0), 0u);
  EXPECT_EQ(Lines(dot.out).back(), "}");
  EXPECT_EQ(static_cast<int>(vertices.size()), nodes);
  EXPECT_EQ(edges, nodes - 1);  // a tree: every node but the root has one parent
  EXPECT_EQ(static_cast<int>(targets.size()), nodes - 1);
  EXPECT_EQ(static_cast<int>(Lines(Tnx("tree INDEX").out).size()), nodes);
  EXPECT_EQ(static_cast<int>(Lines(Tnx("tree INDEX --depth 1").out).size()), 1);
}

TEST_F(TnxTest, ReadOnlyCommandsLeaveTheirFilesAsTheyWere) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  KeyedFiles(400);
  std::vector<unsigned char> broken = ReadFileBytes("KEYS");
  broken.resize(broken.size() + 700, 'q');
  broken[3] = static_cast<unsigned char>(broken[3] + 5);
  WriteFileBytes("BROKEN", broken);
  const std::vector<unsigned char> keys = ReadFileBytes("KEYS");
  const std::vector<unsigned char> data = ReadFileBytes("DATA");
  for (const char* args : {"stat KEYS DATA BROKEN --json", "stat KEYS DATA", "check KEYS DATA BROKEN --data DATA",
                           "check KEYS --data DATA --key-at 0:8 --json", "dump KEYS", "dump KEYS --data DATA",
                           "dump DATA --format csv", "dump BROKEN --format json", "tree KEYS", "tree BROKEN --dot"}) {
    SCOPED_TRACE(args);
    Tnx(args);
    EXPECT_EQ(ReadFileBytes("KEYS"), keys);
    EXPECT_EQ(ReadFileBytes("DATA"), data);
    EXPECT_EQ(ReadFileBytes("BROKEN"), broken);
  }
}

}  // namespace
}  // namespace tarnix
