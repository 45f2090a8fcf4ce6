// SPDX-License-Identifier: MIT
//
// A phone book on the C++ layer: one data file of 40-byte records (a name
// of 20 bytes, then a number of 20) and two indexes over it, by name and by
// number. It adds entries, finds one, lists them in either order, changes a
// number, deletes an entry, and closes and reopens the files to show that
// everything stayed. Run it in an empty directory; it leaves PHONE.DAT,
// NAMES.KEY and NUMBERS.KEY there.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tarnix/tarnix.hpp"

namespace {

constexpr int kFieldLength = 20;
constexpr int kRecordLength = 2 * kFieldLength;

// A record: the name, then the number, each padded with spaces.
std::string Entry(std::string_view name, std::string_view number) {
  std::string record(name);
  record.resize(kFieldLength, ' ');
  record += number;
  return record;  // the table pads it to the record length
}

// The name or the number of a record, without its padding.
std::string Field(const std::string& record, int which) {
  std::string field = record.substr(static_cast<std::size_t>(which * kFieldLength), kFieldLength);
  field.erase(field.find_last_not_of(' ') + 1);
  return field;
}

// The phone book's three files, opened (or made, the first time) together,
// and the table that keeps the two indexes in step with the records.
struct PhoneBook {
  tnx::DataFile records = tnx::DataFile::OpenOrCreate("PHONE.DAT", kRecordLength);
  tnx::KeyFile names = tnx::KeyFile::OpenOrCreate("NAMES.KEY", kFieldLength);
  tnx::KeyFile numbers = tnx::KeyFile::OpenOrCreate("NUMBERS.KEY", kFieldLength);
  // Index 0 is the name (bytes 0 to 19), index 1 the number (20 to 39).
  tnx::Table table{records, {{&names, {0, kFieldLength}}, {&numbers, {kFieldLength, kFieldLength}}}};
};

constexpr std::size_t kByName = 0;
constexpr std::size_t kByNumber = 1;

void List(const PhoneBook& book, std::size_t index, const char* title) {
  std::printf("%s:\n", title);
  for (const std::string& record : book.table.Records(index)) {
    std::printf("  %-14s %s\n", Field(record, 0).c_str(), Field(record, 1).c_str());
  }
}

}  // namespace

int main() {
  try {
    tnx::Session session;   // the library, for as long as main runs
    {
      PhoneBook book;
      book.table.Insert(Entry("Hopper, Grace", "555-0142"));
      book.table.Insert(Entry("Lovelace, Ada", "555-0101"));
      book.table.Insert(Entry("Turing, Alan", "555-0199"));
      book.table.Insert(Entry("Knuth, Donald", "555-0120"));
      // A name or a number that is in the book already is refused whole.
      if (!book.table.Insert(Entry("Hamilton, Margaret", "555-0101"))) {
        std::printf("555-0101 is taken: Hamilton, Margaret was not added\n");
      }

      if (std::optional<std::string> ada = book.table.Get(kByName, "Lovelace, Ada")) {
        std::printf("Lovelace, Ada: %s\n", Field(*ada, 1).c_str());
      }
      if (std::optional<std::string> who = book.table.Get(kByNumber, "555-0199")) {
        std::printf("555-0199: %s\n", Field(*who, 0).c_str());
      }
      List(book, kByName, "By name");
      List(book, kByNumber, "By number");

      // A new number: the number index moves with it.
      book.table.Update(kByName, "Knuth, Donald", Entry("Knuth, Donald", "555-0177"));
      book.table.Erase(kByName, "Turing, Alan");
      std::printf("%d entries\n", book.records.RecordCount());
    }   // the files close here

    PhoneBook book;
    List(book, kByNumber, "Reopened, by number");
    std::printf("555-0120: %s\n", book.table.Get(kByNumber, "555-0120") ? "still listed" : "no longer listed");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "phone_book: %s\n", e.what());
    return 1;
  }
}
