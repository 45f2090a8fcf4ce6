// SPDX-License-Identifier: MIT
//
// KeyFile::OpenOrCreate and DataFile::OpenOrCreate: the file opened when it
// exists, created when it does not, and refused when it exists with a key
// or record length other than the one asked for.
#include <string>

#include "tarnix/tarnix.h"
#include "tarnix/tarnix.hpp"

namespace tnx {

namespace {

// What differs between the two kinds of file.
template <typename File>
struct KindOf;
template <>
struct KindOf<KeyFile> {
  static constexpr const char* kOpen = "OpenKeyFile";
  static constexpr const char* kWhat = "key length";
  static constexpr std::int16_t kBadLength = tarnix::kBadKeyLength;
  static int LengthOf(const KeyFile& f) { return f.KeyLength(); }
};
template <>
struct KindOf<DataFile> {
  static constexpr const char* kOpen = "OpenDataFile";
  static constexpr const char* kWhat = "record length";
  static constexpr std::int16_t kBadLength = tarnix::kBadRecordLength;
  static int LengthOf(const DataFile& f) { return f.RecordLength(); }
};

// A length out of bounds is refused by Create, or else differs from the
// existing file's. Open and Create are tried in turn: when another program makes the file
// between a failed Open and the Create (230), or removes it between a failed
// Create and the Open (231), the other is tried again, a few times.
template <typename File, typename Open, typename Create>
File OpenOrCreateFile(const std::string& path, int length, Open open, Create create) {
  using Kind = KindOf<File>;
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    File file;
    try {
      file = open();
    } catch (const Error& e) {
      if (e.status() != tarnix::kFileMissing || attempt == kTries) throw;
      try {
        return create();
      } catch (const Error& c) {
        if (c.status() != tarnix::kFileExists) throw;
        continue;
      }
    }
    const int found = Kind::LengthOf(file);
    if (found == length) return file;
    file.Close();
    throw Error(Kind::kBadLength, Kind::kOpen, path,
                std::string("the file's ") + Kind::kWhat + " is " + std::to_string(found) + ", not " +
                    std::to_string(length));
  }
}

}  // namespace

KeyFile KeyFile::OpenOrCreate(const std::string& path, int keyLength) {
  return OpenOrCreateFile<KeyFile>(
      path, keyLength, [&] { return Open(path); }, [&] { return Create(path, keyLength); });
}

KeyFile KeyFile::OpenOrCreate(Session& session, const std::string& path, int keyLength) {
  return OpenOrCreateFile<KeyFile>(
      path, keyLength, [&] { return Open(session, path); }, [&] { return Create(session, path, keyLength); });
}

DataFile DataFile::OpenOrCreate(const std::string& path, int recordLength) {
  return OpenOrCreateFile<DataFile>(
      path, recordLength, [&] { return Open(path); }, [&] { return Create(path, recordLength); });
}

DataFile DataFile::OpenOrCreate(Session& session, const std::string& path, int recordLength) {
  return OpenOrCreateFile<DataFile>(
      path, recordLength, [&] { return Open(session, path); }, [&] { return Create(session, path, recordLength); });
}

}  // namespace tnx
