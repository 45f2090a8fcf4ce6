// SPDX-License-Identifier: MIT
// tnx dump: a file's entries or records, in key order for a key file, as
// the portable text dump of the established embedded stores (which their
// load tools read), as CSV or as JSON lines.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "tarnix/tarnix_files.h"
#include "tools/tnx/output.h"
#include "tools/tnx/progress.h"
#include "tools/tnx/text.h"
#include "tools/tnx/tool.h"

namespace tnxtool {

namespace {

// One row: a key (none for a data file alone, which is keyed by record
// number), the record number, and the record when one is dumped.
struct Row {
  // Null means that the row has no key; Write goes by the pointer and not by keyLength. The bytes
  // are borrowed and must stay valid until Write returns.
  const std::uint8_t* key = nullptr;
  std::size_t keyLength = 0;
  std::uint32_t number = 0;
  // Null when only the key and its record number are dumped.
  const std::uint8_t* record = nullptr;
  std::size_t recordLength = 0;
};

// A field with a comma or a quote is wrapped in quotes, and each quote inside is doubled: a"b
// becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Call Begin once, Write for each row, then End. The output and the format string are held by
// reference and must outlive the writer. A format other than "dump" or "csv" is written as JSON
// lines.
class RowWriter {
 public:
  RowWriter(Output& out, const std::string& format, bool keyed, bool records)
      : out_(out), format_(format), keyed_(keyed), records_(records) {}

  void Begin() {
    if (format_ == "dump") {
      out_.text() += "VERSION=3\nformat=bytevalue\ntype=btree\nHEADER=END\n";
    } else if (format_ == "csv") {
      // The columns must match what Write puts out for the same kind of row. A row without a key
      // comes from a data file, so it has a record.
      out_.text() += keyed_ ? (records_ ? "key,record_number,record\n" : "key,record_number\n")
                            : "record_number,record\n";
    }
  }

  void Write(const Row& row) {
    std::string& t = out_.text();
    if (format_ == "dump") {
      std::uint8_t number[4];
      // The number stands in for whichever half of the pair is missing: the key for a data file
      // alone, the value for a key file alone. Record 258 becomes 00000102, which load reads back
      // with BigEndian.
      PutBigEndian32(number, row.number);
      t += ' ';
      if (row.key != nullptr) {
        AppendHex(t, row.key, row.keyLength);
      } else {
        AppendHex(t, number, 4);
      }
      t += "\n ";
      if (row.record != nullptr) {
        AppendHex(t, row.record, row.recordLength);
      } else {
        AppendHex(t, number, 4);
      }
      t += '\n';
    } else if (format_ == "csv") {
      if (row.key != nullptr) t += CsvField(Readable(row.key, row.keyLength)) + ",";
      t += std::to_string(row.number);
      if (row.record != nullptr) t += "," + CsvField(Readable(row.record, row.recordLength));
      t += '\n';
    } else {
      nlohmann::json object;
      if (row.key != nullptr) object["key"] = Readable(row.key, row.keyLength);
      object["record_number"] = row.number;
      if (row.record != nullptr) object["record"] = Readable(row.record, row.recordLength);
      t += object.dump();
      t += '\n';
    }
    out_.Flush();
  }

  void End() {
    // Only the text dump has a closing line, the one its reader reads up to.
    if (format_ == "dump") out_.text() += "DATA=END\n";
  }

 private:
  Output& out_;
  const std::string& format_;
  const bool keyed_;
  const bool records_;
};

// A failure to close overrides the status so far, even kRefused, since the output may then be
// incomplete.
int Finish(Output& out, int status) {
  std::string error;
  if (!out.Close(error)) {
    Complain("", error);
    return kUsage;
  }
  return status;
}

}  // namespace

int RunDump(const DumpOptions& options) {
  std::string error;
  const FileKind kind = KindOf(options.file, error);
  if (kind == FileKind::kOther) {
    Complain(options.file, error);
    return kUsage;
  }
  tarnix::files::DataFile data;
  const bool withData = kind == FileKind::kData || !options.data.empty();
  // A data file is its own source of records, so options.data counts only when the file dumped is
  // a key file.
  const std::string dataPath = kind == FileKind::kData ? options.file : options.data;
  if (withData) {
    if (const int read = ReadWhole(dataPath, data); read != kDone) return read;
    if (RefusedCutShort(data)) return kRefused;
  }
  tarnix::files::KeyFile key;
  if (kind == FileKind::kKey) {
    if (const int read = ReadWhole(options.file, key); read != kDone) return read;
    if (RefusedCutShort(key)) return kRefused;
  }
  Output out;
  // The output is opened only after the inputs are read and accepted, so a refused input returns
  // before the output is touched.
  if (!out.Open(options.out, options.force, error)) {
    Complain("", error);
    return kUsage;
  }

  int status = kDone;
  // Indexed by record number, so its size is one more than the highest number it covers.
  const std::vector<bool> inUse = withData ? tarnix::files::RecordsInUse(data) : std::vector<bool>{};
  const std::size_t recordLength = withData ? data.header().recordLength : 0;
  RowWriter writer(out, options.format, kind == FileKind::kKey, withData);
  writer.Begin();
  if (kind == FileKind::kData) {
    Progress progress("dump", inUse.size());
    // Record numbers start at 1, so element 0 is passed over. Free records are skipped, but still
    // move the progress bar.
    for (std::uint32_t r = 1; r < inUse.size(); ++r) {
      progress.Step(r);
      if (inUse[r]) writer.Write({nullptr, 0, r, data.record(r), recordLength});
    }
  } else {
    const std::size_t keyLength = key.header().keyLength;
    Progress progress("dump", key.header().keyCount);
    std::uint64_t done = 0;
    tarnix::files::ForEachEntry(key, [&](const std::uint8_t* k, std::uint32_t r) {
      progress.Step(++done);
      if (!withData) {
        writer.Write({k, keyLength, r, nullptr, 0});
      } else if (r < inUse.size() && inUse[r]) {
        writer.Write({k, keyLength, r, data.record(r), recordLength});
      } else {
        Complain(options.file, "key " + Readable(k, keyLength) + ": record " + std::to_string(r) +
                                   " is not a record in use of " + dataPath + "; left out");
        // The walk goes on after a bad entry, so the dump holds all the other rows and its closing
        // line, and the exit status tells that something was left out.
        status = kRefused;
      }
    });
  }
  // The closing line must be added before Finish closes the output.
  writer.End();
  return Finish(out, status);
}

}  // namespace tnxtool
