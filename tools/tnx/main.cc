// SPDX-License-Identifier: MIT
// tnx: see, check, dump, load, repair and rebuild TARNIX files, and recover
// their journal. The subcommands' arguments are parsed here; each runs in
// its own file.
#include <cstdio>
#include <limits>

#include <CLI/CLI.hpp>

#include "tarnix/limits.h"
#include "tarnix/tarnix.h"
#include "tools/tnx/tool.h"

namespace {

// Turns the command line into one options struct per subcommand and hands the chosen one to its
// Run function, whose return value becomes the exit status. main declares every subcommand first,
// binding each option to a field of a local struct that CLI11 fills by reference during the single
// parse. The combinations those declarations do not express are checked after the parse, and only
// then is a subcommand run. A usage error ends with kUsage before any Run function is called.
std::string VersionText() {
  std::int16_t version = 0;
  tarnix::LibraryVersion(version);
  char text[96];
  // The version is one integer with two decimal digits after the point: 312 prints as 3.12, and
  // 305 as 3.05 because %02d keeps the zero.
  std::snprintf(text, sizeof text, "tnx %d.%02d (TARNIX %d.%02d file format: key files and data files)",
                version / 100, version % 100, version / 100, version % 100);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tnxtool;
  CLI::App app{"tnx: see, check, dump, load, repair and rebuild TARNIX key files and data files,\n"
               "and recover their journal.\n"
               "Exit status: 0 done (check: every file sound), 1 a problem found or the job refused\n"
               "for what a file holds, 2 usage, or a file that cannot be read or is not TARNIX's.",
               "tnx"};
  app.set_version_flag("--version", VersionText());
  // At most one; none is told below, so that a mistyped subcommand is named
  // as the word not expected.
  app.require_subcommand(0, 1);
  // An option a subcommand does not know is not handed up to the top level, so "tnx stat
  // --version" is a usage error and does not print the version.
  app.fallthrough(false);

  StatOptions stat;
  CLI::App* statCommand = app.add_subcommand("stat", "What each file is and holds.");
  // Bound to a vector, so FILE takes one or more paths. The empty type name keeps CLI11's own TEXT
  // label out of the help.
  statCommand->add_option("FILE", stat.files, "key files and data files")->required()->type_name("");
  statCommand->add_flag("--json", stat.json, "one JSON object per file, one per line");

  CheckOptions check;
  CLI::App* checkCommand = app.add_subcommand(
      "check", "Check every byte that matters and print each problem on its own line; exit 1 on any problem.");
  checkCommand->add_option("FILE", check.files, "key files and data files")->required()->type_name("");
  // The option is kept in a variable because --key-at below is tied to it: without a data file
  // there are no records to look for keys in.
  CLI::Option* data = checkCommand->add_option(
      "--data", check.data, "the data file of the key files: their records must be in use in it")
      ->type_name("DATAFILE");
  // Each --key-at takes exactly one value. As a vector option it would otherwise go on taking
  // words, and in "--key-at 0:8 a.key b.key" a.key would be read as a second position instead of a
  // FILE.
  checkCommand->add_option("--key-at", check.keyAt,
                           "the key file's records hold its key there; KEYFILE= names the key file, "
                           "needed when several are checked (give one --key-at for each)")
      ->type_name("[KEYFILE=]OFFSET:LENGTH")
      ->allow_extra_args(false)
      ->needs(data);
  checkCommand->add_flag("--json", check.json, "one JSON object per file, one per line");

  DumpOptions dump;
  CLI::App* dumpCommand = app.add_subcommand("dump", "Write what a file holds, in key order for a key file.");
  dumpCommand->add_option("FILE", dump.file, "a key file or a data file")->required()->type_name("");
  dumpCommand->add_option("--data", dump.data, "dump each key with its record from this data file")
      ->type_name("DATAFILE");
  dumpCommand->add_option("--format", dump.format, "dump (the stores' portable text dump), csv or json")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"dump", "csv", "json"}));
  CLI::Option* dumpOut =
      dumpCommand->add_option("-o", dump.out, "write to OUT instead of standard output")->type_name("OUT");
  // Refused without -o, since standard output is nothing to overwrite.
  dumpCommand->add_flag("--force", dump.force, "overwrite OUT when it exists already")->needs(dumpOut);

  LoadOptions load;
  CLI::App* loadCommand = app.add_subcommand("load", "Create FILE from a dump read from IN or standard input.");
  loadCommand->add_option("FILE", load.file, "the file to create (it must not exist)")->required()->type_name("");
  // The range is checked only on a value that is given. An absent option leaves the struct's 0,
  // which the checks after the parse read as "not given"; the same holds for --record-length.
  CLI::Option* keyLength = loadCommand->add_option("--key-length", load.keyLength, "make a key file of this key length")
      ->type_name("N")
      ->check(CLI::Range(tarnix::limits::kMinKeyLength, tarnix::limits::kMaxKeyLength));
  CLI::Option* recordLength = loadCommand->add_option(
      "--record-length", load.recordLength, "the record length of the data file made (with --data, or alone)")
      ->type_name("N")
      ->check(CLI::Range(tarnix::limits::kMinRecordLength, tarnix::limits::kMaxRecordLength));
  // This form makes two files, so both lengths must be given: one for the key file FILE, one for
  // the data file named here.
  loadCommand->add_option("--data", load.data, "store the dump's values as records in this new data file")
      ->type_name("DATAFILE")
      ->needs(keyLength)
      ->needs(recordLength);
  loadCommand->add_option("-i", load.in, "read the dump from IN")->type_name("IN");

  RepairOptions repair;
  CLI::App* repairCommand = app.add_subcommand(
      "repair", "Make a file whole again in place, after copying it to FILE.bak.");
  repairCommand->add_option("FILE", repair.file, "a key file or a data file")->required()->type_name("");
  repairCommand->add_option("--index", repair.indexes, "every key file over the data file")
      ->type_name("KEYFILE")
      ->take_all();
  CLI::Option* salvage = repairCommand->add_flag(
      "--salvage", repair.salvage, "rebuild a damaged key file from the entries its tree still reaches");
  repairCommand
      ->add_flag("--keep-unreferenced", repair.keepUnreferenced,
                 "with --salvage, keep also the entries found only in nodes outside the tree and off the free "
                 "chain (a part the damage cut off, or deleted ones)")
      ->needs(salvage);

  ReindexOptions reindex;
  CLI::App* reindexCommand = app.add_subcommand(
      "reindex", "Build a new key file over the records in use of a data file.");
  reindexCommand->add_option("DATAFILE", reindex.data, "the data file")->required()->type_name("");
  reindexCommand->add_option("--key-at", reindex.keyAt, "where each record holds its key")
      ->type_name("OFFSET:LENGTH")
      ->required();
  reindexCommand->add_option("-o", reindex.out, "the key file to create (it must not exist)")
      ->type_name("KEYFILE")
      ->required();

  TreeOptions tree;
  CLI::App* treeCommand = app.add_subcommand("tree", "Draw a key file's B-tree.");
  treeCommand->add_option("KEYFILE", tree.file, "the key file")->required()->type_name("");
  treeCommand->add_flag("--dot", tree.dot, "Graphviz DOT, for tnx tree F --dot | dot -Tsvg");
  // An explicit 0 is refused, so the struct's default of 0 can stand for "every level". The
  // emptied description keeps the range's upper bound, the largest int, out of the help.
  treeCommand->add_option("--depth", tree.depth, "draw only the first N levels (1 or more)")
      ->type_name("N")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()).description(""));

  RecoverOptions recover;
  CLI::App* recoverCommand = app.add_subcommand(
      "recover", "Bring into their files the commits a journal holds that they may lack, then empty it.");
  recoverCommand->add_option("JOURNAL", recover.journal, "the journal the programs' transactions commit to")
      ->required()
      ->type_name("");

  // After the subcommands, so that it is the top level's alone; the man page
  // is made from it.
  app.set_help_all_flag("--help-all", "Print the help of every subcommand and exit");

  // CLI11 reports help and version requests by throwing too, and their types derive from
  // ParseError. They must be caught before it, or "tnx --help" would end as a usage error;
  // app.exit prints the text asked for and returns 0.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // One line, as every message of the tool, naming where help is.
    std::string message = e.what();
    for (char& c : message) {
      if (c == '\n') c = ' ';
    }
    // Holds the subcommands met on the command line, even when the error arose inside one. A bad
    // --format for dump therefore points to "tnx dump --help", an unknown first word to "tnx
    // --help".
    const std::vector<CLI::App*> given = app.get_subcommands();
    const std::string help = given.empty() ? "tnx --help" : "tnx " + given.back()->get_name() + " --help";
    Complain("", message + " (" + help + ")");
    return kUsage;
  }
  // The parser accepts zero subcommands, so a bare "tnx" comes through the parse and is turned
  // away here.
  if (app.get_subcommands().empty()) {
    Complain("", "a subcommand is required: stat, check, dump, load, repair, reindex, tree or recover (tnx --help)");
    return kUsage;
  }
  // The lengths decide what is made: a key length alone a key file, a record length alone a data
  // file. With neither there is nothing to create.
  if (loadCommand->parsed() && load.keyLength == 0 && load.recordLength == 0) {
    Complain(load.file, "load needs --key-length N or --record-length N");
    return kUsage;
  }
  // Both lengths ask for a pair of files, but FILE names only one. "--key-length 8 --record-length
  // 64" is refused until --data names the other.
  if (loadCommand->parsed() && load.keyLength > 0 && load.recordLength > 0 && load.data.empty()) {
    Complain(load.file, "--key-length with --record-length needs --data DATAFILE for the records");
    return kUsage;
  }

  if (statCommand->parsed()) return RunStat(stat);
  if (checkCommand->parsed()) return RunCheck(check);
  if (dumpCommand->parsed()) return RunDump(dump);
  if (loadCommand->parsed()) return RunLoad(load);
  if (repairCommand->parsed()) return RunRepair(repair);
  if (reindexCommand->parsed()) return RunReindex(reindex);
  if (recoverCommand->parsed()) return RunRecover(recover);
  // Exactly one subcommand was parsed by now, and the others have returned above, so this one is
  // tree.
  return RunTree(tree);
}
