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
                            "--index KEYFILE", "--salvage", "--keep-unreferenced", "-o KEYFILE", "--depth N"}) {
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
// is broken (its entries cannot be read); deletions left nodes on the free
// chain, whose stale entries are deleted keys. Salvage keeps what the tree
// reaches, and the entries found only outside it when asked to, never those
// of a free node.
TEST_F(TnxTest, SalvageKeepsTheTreeAndWhatLiesOutsideItOnlyWhenAsked) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  IndexFile(3000);
  ASSERT_EQ(OpenKeyFile("INDEX", 1), kOk);
  for (int i = 0; i < 3000; i += 4) ASSERT_EQ(DeleteKey(1, "I" + Name(i)), kOk);
  ASSERT_EQ(CloseKeyFile(1), kOk);
  ASSERT_GT(json::parse(Tnx("stat INDEX --json").out)["free_nodes"].get<int>(), 0);
  const std::vector<std::string> all = Lines(Tnx("dump INDEX").out);
  std::vector<unsigned char> bytes = ReadFileBytes("INDEX");
  const std::size_t entry = 12 + 5;
  const std::uint16_t root = Get16(bytes, 1);
  const std::size_t rootAt = root * 512u;
  auto hexKey = [&](std::size_t at) {
    std::string hex = " ";
    char pair[3];
    for (std::size_t b = 0; b < 12; ++b) {
      std::snprintf(pair, sizeof pair, "%02x", bytes[at + b]);
      hex += pair;
    }
    return hex;
  };
  // child[2] of the root leads to the keys between its entries 1 and 2.
  const std::string cutFrom = hexKey(rootAt + 3 + entry);
  const std::string cutTo = hexKey(rootAt + 3 + 2 * entry);
  const std::uint16_t cut = Get16(bytes, rootAt + 1 + 2 * entry);
  bytes[rootAt + 1 + 2 * entry] = 0x84;  // now names node 900
  bytes[rootAt + 2 + 2 * entry] = 0x03;
  // A leaf under child[1], whose keys are lost with its count.
  std::uint16_t leaf = Get16(bytes, rootAt + 1 + entry);
  while (Get16(bytes, leaf * 512u + 1) != 0) leaf = Get16(bytes, leaf * 512u + 1);
  std::set<std::string> lost;
  for (int i = 0; i < bytes[leaf * 512u]; ++i) lost.insert(hexKey(leaf * 512u + 3 + i * entry));
  bytes[leaf * 512u] = 200;
  WriteFileBytes("INDEX", bytes);
  ASSERT_NE(cut, 0);
  ASSERT_FALSE(lost.empty());

  // The dump's lines without the lost keys and, unless `outside`, without
  // those of the cut-off subtree.
  auto expected = [&](bool outside) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const bool key = i >= 4 && i + 1 < all.size() && i % 2 == 0;
      if (key && (lost.count(all[i]) > 0 || (!outside && all[i] > cutFrom && all[i] < cutTo))) {
        ++i;  // the key and its value are gone
        continue;
      }
      lines.push_back(all[i]);
    }
    return lines;
  };
  EXPECT_EQ(Tnx("repair INDEX").status, 1);
  EXPECT_EQ(FileExists("INDEX.bak"), 0);
  EXPECT_EQ(Tnx("repair INDEX --keep-unreferenced").status, 2);  // only with --salvage
  for (const bool outside : {false, true}) {
    SCOPED_TRACE(outside ? "--keep-unreferenced" : "the tree alone");
    WriteFileBytes("INDEX", bytes);
    std::remove("INDEX.bak");
    const Result salvage = Tnx(outside ? "repair INDEX --salvage --keep-unreferenced" : "repair INDEX --salvage");
    ASSERT_EQ(salvage.status, 0) << salvage.out << salvage.err;
    EXPECT_NE(salvage.out.find("not readable: node " + std::to_string(leaf)), std::string::npos) << salvage.out;
    EXPECT_NE(salvage.out.find(outside ? "INDEX: kept " : "INDEX: not kept: "), std::string::npos) << salvage.out;
    EXPECT_NE(salvage.out.find("found only in"), std::string::npos) << salvage.out;
    EXPECT_NE(salvage.out.find("on the free chain"), std::string::npos) << salvage.out;
    EXPECT_EQ(Tnx("check INDEX").status, 0);
    const std::vector<std::string> kept = Lines(Tnx("dump INDEX").out);
    const std::vector<std::string> want = expected(outside);
    EXPECT_EQ(kept, want);
    if (!outside) {
      EXPECT_LT(want.size(), expected(true).size());
    }
  }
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

// One damage of each kind the checker names, in a key file of 13,333 keys
// grown by insertions and deletions (with nodes on its free chain), or in a
// data file under a key file: `repair` either refuses, leaving the file as
// it was and no FILE.bak, or mends it keeping every entry of the tree (every
// key with its record). Never fewer.
class RepairTable : public TnxTest {
 protected:
  static constexpr std::size_t kEntry = 8 + 5;

  // BIG: key length 8, 20,000 keys stored and every third deleted again.
  static void Grow() {
    ASSERT_EQ(CreateKeyFile("BIG", 8), kOk);
    ASSERT_EQ(OpenKeyFile("BIG", 2), kOk);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(StoreKey(2, Key(i), i + 1), kOk);
    for (int i = 0; i < 20000; i += 3) ASSERT_EQ(DeleteKey(2, Key(i)), kOk);
    ASSERT_EQ(CloseKeyFile(2), kOk);
  }
  static std::string Key(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%07d", (i * 7919) % 100000);
    return text;
  }

  using Bytes = std::vector<unsigned char>;
  static std::size_t At(std::uint16_t node) { return node * 512u; }
  static std::uint16_t Child(const Bytes& b, std::uint16_t node, int i) {
    return Get16(b, At(node) + 1 + static_cast<std::size_t>(i) * kEntry);
  }
  static void SetChild(Bytes& b, std::uint16_t node, int i, std::uint16_t c) {
    b[At(node) + 1 + static_cast<std::size_t>(i) * kEntry] = static_cast<unsigned char>(c);
    b[At(node) + 2 + static_cast<std::size_t>(i) * kEntry] = static_cast<unsigned char>(c >> 8);
  }
  static unsigned char* EntryOf(Bytes& b, std::uint16_t node, int i) {
    return b.data() + At(node) + 3 + static_cast<std::size_t>(i) * kEntry;
  }
  static std::uint16_t Root(const Bytes& b) { return Get16(b, 1); }
  static void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
  }
  static void SetKeyCount(Bytes& b, std::uint32_t n) {
    b[3] = static_cast<unsigned char>(n);
    b[4] = static_cast<unsigned char>(n >> 8);
    b[5] = static_cast<unsigned char>(n >> 16);
  }
  static std::uint32_t KeyCount(const Bytes& b) { return b[3] | b[4] << 8 | b[5] << 16; }
  // A leaf in the middle of the tree, and its parent with the child index
  // that leads to it.
  static std::uint16_t MiddleLeaf(const Bytes& b, std::uint16_t* parent = nullptr, int* index = nullptr) {
    std::uint16_t n = Root(b);
    for (;;) {
      const int i = b[At(n)] / 2;
      const std::uint16_t c = Child(b, n, i);
      if (c == 0) return n;
      if (parent != nullptr) *parent = n;
      if (index != nullptr) *index = i;
      n = c;
    }
  }
  static std::vector<std::uint16_t> FreeNodes(const Bytes& b) {
    std::vector<std::uint16_t> chain;
    for (std::uint16_t n = Get16(b, 6); n != 0 && chain.size() < 70000; n = Get16(b, At(n))) chain.push_back(n);
    return chain;
  }
};

TEST_F(RepairTable, EveryKindOfDamageIsRefusedUntouchedOrMendedKeepingEveryEntry) {
  tarnix::testing::LeavesDamagedFiles();  // damaged on purpose
  Grow();
  const Bytes sound = ReadFileBytes("BIG");
  ASSERT_EQ(KeyCount(sound), 13334u);
  ASSERT_GT(FreeNodes(sound).size(), 10u);
  const std::string entries = Tnx("dump BIG").out;
  KeyedFiles(300);
  const Bytes soundKeys = ReadFileBytes("KEYS");
  const Bytes soundData = ReadFileBytes("DATA");
  const std::string records = Tnx("dump KEYS --data DATA").out;

  enum Outcome { kRefused, kMended, kEither };
  struct Case {
    const char* name;
    const char* kind;  // the checker's name of the problem made
    std::function<void(Bytes&)> damage;
    Outcome outcome;
    bool data = false;  // damage DATA (repaired with --index KEYS) instead of BIG
    bool recordChanged = false;  // the damage changed a record in use, which no repair mends
  };
  const Case cases[] = {
      // Leftovers of a stopped call.
      {"a split's new node written at the end, not counted", "leaked-node",
       [](Bytes& b) {
         const std::size_t leaf = At(MiddleLeaf(b));
         b.insert(b.end(), b.begin() + leaf, b.begin() + leaf + 512);
       },
       kMended},
      {"an entry standing twice", "entry-twice",
       [](Bytes& b) {
         std::uint16_t parent = 0;
         int i = 0;
         const std::uint16_t leaf = MiddleLeaf(b, &parent, &i);
         const int count = b[At(leaf)];
         ASSERT_LT(count, 39);
         std::copy(EntryOf(b, parent, i), EntryOf(b, parent, i) + 11, EntryOf(b, leaf, count));
         SetChild(b, leaf, count + 1, 0);
         ++b[At(leaf)];
       },
       kMended},
      {"a key count one high", "key-count-off-by-one", [](Bytes& b) { SetKeyCount(b, KeyCount(b) + 1); }, kMended},
      {"a record written at the end, not counted", "leaked-record", [](Bytes& b) { b.resize(b.size() + 24, 'x'); },
       kMended, true},
      {"a record count one high", "record-count-off-by-one", [](Bytes& b) { ++b[3]; }, kMended, true},
      // Damage of the header, the free chain and the file's length: mended
      // from a tree that is whole.
      {"key length 65", "header", [](Bytes& b) { b[10] = 65; }, kRefused},
      {"next node 1", "header", [](Bytes& b) { Put16(b, 8, 1); }, kMended},
      {"next node past the end", "file-length", [](Bytes& b) { Put16(b, 8, static_cast<std::uint16_t>(Get16(b, 8) + 9)); },
       kMended},
      {"the file cut short", "file-length", [](Bytes& b) { b.resize(b.size() / 2); }, kRefused},
      {"next node too low", "stale-next-node", [](Bytes& b) { Put16(b, 8, static_cast<std::uint16_t>(Get16(b, 8) - 40)); },
       kMended},
      {"key count far off", "key-count", [](Bytes& b) { SetKeyCount(b, 5); }, kMended},
      {"free chain past the end", "free-chain-beyond-end", [](Bytes& b) { Put16(b, 6, 60000); }, kMended},
      {"free chain loop", "free-chain-loop",
       [](Bytes& b) {
         const std::vector<std::uint16_t> chain = FreeNodes(b);
         Put16(b, At(chain[5]), chain[2]);
       },
       kMended},
      {"a tree node on the free chain", "free-node-in-tree", [](Bytes& b) { Put16(b, 6, MiddleLeaf(b)); }, kMended},
      // The root lost: found again only when its tree holds every node
      // that is not free.
      {"root past the end", "node-beyond-end", [](Bytes& b) { Put16(b, 1, 60000); }, kMended},
      {"root naming a leaf", "key-count", [](Bytes& b) { Put16(b, 1, MiddleLeaf(b)); }, kMended},
      {"root naming a free node", "free-node-in-tree",
       [](Bytes& b) {
         for (const std::uint16_t n : FreeNodes(b)) {
           if (b[At(n)] >= 1 && b[At(n)] <= 39) return Put16(b, 1, n);
         }
       },
       kEither},
      // Damage of the tree itself: refused.
      {"two entries swapped", "key-order",
       [](Bytes& b) {
         const std::uint16_t leaf = MiddleLeaf(b);
         std::swap_ranges(EntryOf(b, leaf, 1), EntryOf(b, leaf, 1) + 11, EntryOf(b, leaf, 2));
       },
       kRefused},
      {"an entry count past the maximum", "entry-count", [](Bytes& b) { b[At(MiddleLeaf(b))] = 200; }, kRefused},
      {"an entry count of 0", "entry-count", [](Bytes& b) { b[At(MiddleLeaf(b))] = 0; }, kRefused},
      {"an entry count one high", "", [](Bytes& b) { ++b[At(MiddleLeaf(b))]; }, kEither},
      {"a child pointer past the end", "node-beyond-end",
       [](Bytes& b) { SetChild(b, Root(b), 1, 0x7fff); }, kRefused},
      {"a child pointer to a sibling", "node-reached-twice",
       [](Bytes& b) { SetChild(b, Root(b), 1, Child(b, Root(b), 2)); }, kRefused},
      {"a child pointer of 0", "leaked-node", [](Bytes& b) { SetChild(b, Root(b), 1, 0); }, kRefused},
      {"a chain deeper than a tree can be", "too-deep",
       [](Bytes& b) {
         // The middle leaf becomes the top of a chain of one-entry nodes
         // taken from the free chain, each holding the next of its keys.
         const std::uint16_t leaf = MiddleLeaf(b);
         const std::vector<std::uint16_t> chain = FreeNodes(b);
         Bytes keys(EntryOf(b, leaf, 0), EntryOf(b, leaf, 12) - 2);
         std::uint16_t n = leaf;
         for (int k = 0; k < 11; ++k) {
           std::fill(b.begin() + At(n), b.begin() + At(n) + 512, ' ');
           b[At(n)] = 1;
           SetChild(b, n, 0, 0);
           std::copy(keys.begin() + k * kEntry, keys.begin() + k * kEntry + 11, EntryOf(b, n, 0));
           SetChild(b, n, 1, k == 10 ? 0 : chain[k]);
           n = chain[k];
         }
         Put16(b, 6, 0);
       },
       kRefused},
      {"a key beginning with 255", "key-first-byte",
       [](Bytes& b) {
         std::uint16_t n = Root(b);
         while (Child(b, n, b[At(n)]) != 0) n = Child(b, n, b[At(n)]);
         EntryOf(b, n, b[At(n)] - 1)[0] = 0xFF;
       },
       kRefused},
      {"the sentinel changed", "sentinel", [](Bytes& b) { b[512 + 3] = 'Z'; }, kRefused},
      // A data file under KEYS.
      {"record length 0", "header", [](Bytes& b) { b[1] = b[2] = 0; }, kRefused, true},
      {"record count far off", "record-count", [](Bytes& b) { b[3] = 7; }, kMended, true},
      {"free record chain past the end", "free-record-beyond-end", [](Bytes& b) { b[6] = 0xF0; }, kMended, true},
      {"free record chain loop", "free-record-loop",
       [](Bytes& b) {
         const std::uint32_t head = b[6] | b[7] << 8 | b[8] << 16;
         ASSERT_NE(head, 0u);
         const std::size_t at = 32 + (head - 1) * 24;
         b[at] = b[6], b[at + 1] = b[7], b[at + 2] = b[8];
       },
       kMended, true},
      {"the data file cut short", "file-length", [](Bytes& b) { b.resize(b.size() - 24 * 20); }, kRefused, true},
      {"a key's record past the counted end", "record-not-in-file", [](Bytes& b) { b[9] = 100, b[10] = b[11] = 0; },
       kEither, true},
      {"a key's record on the free chain", "record-free",
       [](Bytes& b) {
         // Record 2, in use, is named the head of the free chain.
         b[6] = 2, b[7] = b[8] = 0;
         --b[3];
       },
       kMended, true},
      {"a record holding another key", "record-key", [](Bytes& b) { b[32 + 24 + 1] = 'X'; }, kMended, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.data ? "DATA" : "BIG";
    Bytes damaged = c.data ? soundData : sound;
    c.damage(damaged);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    WriteFileBytes(file, damaged);
    WriteFileBytes("KEYS", soundKeys);
    std::remove((file + ".bak").c_str());
    const Result before = Tnx(c.data ? "check KEYS DATA --data DATA" : "check " + file);
    const std::string found = before.out + (c.data ? Tnx("check KEYS --data DATA --key-at 0:8").out : "");
    EXPECT_NE(before.status + (c.recordChanged ? 1 : 0), 0) << found;
    if (*c.kind != '\0') {
      EXPECT_NE(found.find(std::string("[") + c.kind + ","), std::string::npos) << found;
    }
    const std::string recordsBefore = Tnx("dump KEYS --data DATA").out;

    const Result repair = Tnx(c.data ? "repair DATA --index KEYS" : "repair BIG");
    const bool refused = repair.status != 0;
    if (c.outcome != kEither) {
      EXPECT_EQ(refused, c.outcome == kRefused) << repair.out << repair.err;
    }
    if (refused) {
      EXPECT_EQ(repair.status, 1) << repair.err;
      EXPECT_EQ(ReadFileBytes(file), damaged);
      EXPECT_EQ(FileExists(file + ".bak"), 0);
      continue;
    }
    if (repair.out.find("nothing to repair") != std::string::npos) {
      EXPECT_EQ(ReadFileBytes(file), damaged);
      EXPECT_EQ(FileExists(file + ".bak"), 0);
    } else {
      EXPECT_EQ(ReadFileBytes(file + ".bak"), damaged);
    }
    if (c.data) {
      EXPECT_EQ(Tnx("check KEYS DATA --data DATA").status, 0) << Tnx("check KEYS DATA --data DATA").out;
      EXPECT_EQ(Tnx("dump KEYS --data DATA").out, c.recordChanged ? recordsBefore : records);
      continue;
    }
    const Result after = Tnx("check BIG");
    EXPECT_EQ(after.status, 0) << repair.out << after.out;
    // Every entry is kept; a count raised by one may bring back one stale
    // entry that the node still held past its count.
    const std::vector<std::string> was = Lines(entries);
    const std::vector<std::string> now = Lines(Tnx("dump BIG").out);
    std::set<std::string> kept(now.begin(), now.end());
    std::size_t missing = 0;
    for (const std::string& line : was) missing += kept.count(line) == 0 ? 1 : 0;
    EXPECT_EQ(missing, 0u) << repair.out;
    EXPECT_LE(now.size(), was.size() + (std::string(c.kind).empty() ? 2 : 0)) << repair.out;
  }
}

}  // namespace
}  // namespace tarnix
