// SPDX-License-Identifier: MIT
//
// TARNIX for C++ programs: files that close themselves, errors that say what
// happened, keys and records checked instead of cut, ordered iteration, and
// tables that keep several indexes over one data file in step. Built on the
// classic calls of tarnix/tarnix.h, in the same library; a program may mix
// both, since every file object tells its classic number.
//
//   tnx::Session session;
//   tnx::KeyFile words = tnx::KeyFile::OpenOrCreate("WORDS.KEY", 24);
//   words.Insert("apple", 1);
//   if (auto n = words.Find("apple")) words.Assign("apple", *n + 1);
//   for (const tnx::Entry& e : words.Entries()) ...
//   for (tnx::EntryView e : words.EntryViews()) ...   // the keys not copied
//
// What the layer checks. A key is taken without its trailing spaces (the
// file pads keys with spaces, so they carry no meaning); then a key longer
// than the key length throws std::length_error, and an empty key (or one of
// spaces only) or one whose first byte is 0 or 255 throws
// std::invalid_argument. A record longer than the record length throws
// std::length_error; a shorter one is padded with spaces. A record number
// outside 0 to 16,777,215 throws std::out_of_range. A path that is empty or
// holds a zero byte throws std::invalid_argument. Nothing is written to any
// file when an argument is refused.
//
// What comes back. Keys come back without their padding spaces, records
// whole at the record length. Not found, already stored and the ends of a
// traversal are results (false, std::nullopt, the end iterator); every other
// status of the library is thrown as tnx::Error.
//
// Host failures. While a Session exists, a failing read, write, open or
// close of a file throws tnx::Error with status() 0 and the system's error
// code, instead of ending the program. The file it happened on may then
// only be closed (every other call on it throws Error again); other files
// go on working.
//
// Sessions and threads. A Session is one running library: its own tables
// of open files, positions, current records and failure reporting. Any
// number of Sessions may exist at once, in one thread or in many; each is
// used by one thread at a time (as a std::map is), and two threads that
// each use their own Session need no lock of their own. Every DataFile,
// KeyFile, Table and iterator belongs to the Session it was opened in: the
// one passed to Create or Open, or else the Session current in the calling
// thread (the one that thread made last and has not ended). Using one
// after its Session ended throws Error 222. Within one Session a file is
// open once: opening a file the Session holds open already (the same file,
// whatever the path) throws Error 208 naming both paths. Two Sessions that
// open the same file behave exactly as two programs do: the locks of one
// keep the other out (Error 229 from SharedChange after its timeout), and
// LoadKeyHeader/LoadDataHeader and SharedChange show each the other's
// changes.
//
// The classic calls of tarnix/tarnix.h work on the process's default
// library, which InitTARNIX starts and ExitTARNIX ends. The first Session
// made while the default library is not running is that library: a program
// may then make classic calls on the numbers that Session's files give
// (Number()). Every other Session has a library of its own, which the
// classic calls do not reach.
//
// Readers beside a writer: see tarnix/tarnix.h ("Reading without locks")
// for what a
// Session that reads a file another Session or program changes gets; in
// this layer the status 207 (changed underneath: reload) comes as Error
// 207.
#ifndef TARNIX_LIBRARY_TARNIX_HPP
#define TARNIX_LIBRARY_TARNIX_HPP

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include <tarnix/tarnix.h>   // the classic calls, which the iterators' inline step makes

namespace tarnix {
class Library;   // a running library (the Session's)
// RetrieveNext on a Session's library, which the iterators' inline step
// makes: the library last, so that the other arguments stay in the
// registers the call's own steps take them in.
std::int16_t RetrieveNext(std::int16_t kfile, std::string& Qkey, std::int32_t& Qurecno, Library& lib);
}  // namespace tarnix

namespace tnx {

struct Access;   // the layer's own reach into the objects below

namespace internal {

// Where a traversal begins: the smallest key, the smallest key >= a key, or
// the largest key.
enum class Start { kFirst, kKey, kLast };

// What an iterator holds of its key file's single position: the token it
// took when it last put the position on its own entry (see the layer's
// traversals, library/cxx/traversal.h). A copy holds none, so that it seeks
// its entry again before its first step, while the iterator it was copied
// from steps on straight; a move hands the token over.
struct PositionMark {
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};   // a token never handed out
  std::uint64_t token = kNone;

  PositionMark() = default;
  PositionMark(const PositionMark&) noexcept {}
  PositionMark(PositionMark&& other) noexcept : token(other.token) { other.token = kNone; }
  PositionMark& operator=(const PositionMark& other) noexcept {
    if (this != &other) token = kNone;
    return *this;
  }
  PositionMark& operator=(PositionMark&& other) noexcept {
    if (this != &other) {
      token = other.token;
      other.token = kNone;
    }
    return *this;
  }
};

// What the iterators' inline step reads of their Session (the rest of a
// Session's state is the layer's own, library/cxx/internal.h): its library,
// and for each key file's classic number the token of the traversal that
// the file's single position stands for, 0 for none (internal.h says who
// sets it). Every number the layer hands out is below 256 (a Session has at
// most 252 files); any other is taken modulo 256. A Session that ended has
// no library and every token 0.
struct SessionHead {
  tarnix::Library* library = nullptr;
  std::array<std::uint64_t, 256> positionOwner{};

  std::uint64_t& PositionOwner(std::int16_t number) noexcept {
    return positionOwner[static_cast<std::uint8_t>(number)];
  }
  std::uint64_t PositionOwner(std::int16_t number) const noexcept {
    return positionOwner[static_cast<std::uint8_t>(number)];
  }
};
using SessionRef = std::shared_ptr<SessionHead>;

}  // namespace internal

// A status the call cannot answer in its return value, or a failure of the
// host. what() names the call and the file's path and gives the status's
// text (or the host's message).
class Error : public std::system_error {
 public:
  // A status of the library: code() is {status, StatusCategory()}.
  Error(std::int16_t status, std::string call, std::string path);
  // The same, with what the call found added to what().
  Error(std::int16_t status, std::string call, std::string path, std::string_view detail);
  // A failure of the host: status() 0, code() the system's error code; or,
  // with a code of StatusCategory(), that status with a message of its own.
  Error(std::error_code code, std::string call, std::string path, std::string message);

  std::int16_t status() const noexcept { return status_; }   // for example 222; 0 for a host failure
  const std::string& call() const noexcept { return call_; }  // the classic call that failed ("StoreKey")
  const std::string& path() const noexcept { return path_; }  // the file's path; "" when the call names none
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::int16_t status_;
  std::string call_;
  std::string path_;
  std::string what_;
};

// The category of the library's statuses: name "tarnix"; message() is the
// status text (tarnix::StatusText).
const std::error_category& StatusCategory() noexcept;

// A running library (see "Sessions and threads" above): InitTARNIX on
// construction, ExitTARNIX on destruction, on the default library or on one
// of its own. It becomes the Session current in the thread that made it. The
// arguments say how many key files and data files may be open at once
// through it (together at most 252, or 251 when one count is 0; a negative
// count or more throws std::invalid_argument). The layer hands out the classic numbers 0 to
// count - 1 of each kind itself; Create and Open throw Error 219 when every
// number of the kind is in use.
// What a Session starts with: how many files of each kind it may hold open
// at once, and its journal, which transactions need (see Transaction).
struct SessionOptions {
  int maxKeyFiles = 16;
  int maxDataFiles = 16;
  std::string journal;        // the journal's path; empty: no journal, no transactions
  // false: Commit returns without its sync. Its blocks wait in the
  // Session, their files locked, until one sync of the journal (at the
  // latest a few milliseconds later) makes the waiting commits durable,
  // and only then reach the files. A kill of the program loses nothing
  // committed; a machine crash may lose the last commits, never part of
  // one.
  bool syncCommits = true;
};

class Session {
 public:
  explicit Session(int maxKeyFiles = 16, int maxDataFiles = 16);
  // With a journal: opens it (creating it when missing) and first brings
  // every committed transaction it holds into its files. A journal that
  // cannot be read (damaged, cut short, another kind of file) or opened,
  // or whose path made absolute is longer than 383 bytes, throws Error
  // (215, 216) naming it, with nothing applied.
  explicit Session(const SessionOptions& options);
  // Closes every file still open through it, then ExitTARNIX, and restores
  // the fatal-error handler it replaced. Never throws. Ends it in the
  // thread that made it.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Whether this Session is the default library, the one the classic calls
  // reach.
  [[nodiscard]] bool IsDefault() const noexcept;

 private:
  friend struct Access;
  internal::SessionRef state_;
};

// One entry of a key file: the key without its padding spaces, and its
// record number.
struct Entry {
  std::string key;
  std::int32_t recno = 0;
  bool operator==(const Entry&) const = default;
};

// One entry as a scan without copies gives it (KeyFile::EntryViews): the
// key without its padding spaces, viewed in the iterator's buffer, valid
// until the iterator steps on (as an LMDB cursor's or a LevelDB
// iterator's keys are), and its record number.
struct EntryView {
  std::string_view key;
  std::int32_t recno = 0;
  bool operator==(const EntryView&) const = default;
};

class KeyFile;

namespace internal {

// What both kinds of KeyFile iterator hold, and their steps but the inline
// one (library/cxx/key_file.cc).
class KeyTraversal {
 protected:
  // Whether the next step is the inline one: forward, not at the end, from
  // a position that is still this traversal's own. Owning the position
  // says all that the general step's checks and seeking would: the file is
  // the one this traversal began on, still open and not failed, and stands
  // on this traversal's entry. One comparison tells it: straight_ holds
  // the traversal's token only while it goes forward, short of the end and
  // not failed.
  bool StepsInline() const noexcept { return *inline_.owner == straight_.token; }
  // A step into key and recno: the inline one, one RetrieveNext, when it
  // may be, else the general one. Whether it found an entry (atEnd_ when
  // not).
  bool Step(std::string& keyBuffer, std::int32_t& recno) {
    if (!StepsInline()) {
      StepAfresh(keyBuffer, recno);
      return !atEnd_;
    }
    std::int16_t status = tarnix::kOk;
    try {
      status = tarnix::RetrieveNext(number_, keyBuffer, recno, *inline_.library);
    } catch (const Error& e) {
      NextFailed(e);
    }
    if (status == tarnix::kOk) return true;
    NextEnded(status);
    return false;
  }
  // The first entry, into key and recno as the file gives them; atEnd_
  // when there is none.
  void Enter(const KeyFile& file, Start from, const std::string& key, std::string& keyBuffer, std::int32_t& recno);
  // The general step: any direction, seeking again where needed; the Error
  // again when a step failed before. atEnd_ after the last entry.
  void StepAfresh(std::string& keyBuffer, std::int32_t& recno);
  // The inline step's ends: the Error of a host failure it threw (while
  // that is being handled), and the end or the Error of a status. An
  // Error leaves the traversal failed.
  [[noreturn]] void NextFailed(const Error& e);
  void NextEnded(std::int16_t status);
  // straight_ after the first step or a general one.
  void Settle() noexcept { straight_.token = atEnd_ || backward_ ? PositionMark::kNone : mark_.token; }
  static void DropTrailingSpaces(std::string& key) noexcept;
  bool SameTraversal(const KeyTraversal& other) const noexcept {
    return session_ == other.session_ && number_ == other.number_ && serial_ == other.serial_ &&
           backward_ == other.backward_;
  }

  // What the inline step reads, taken when the traversal enters its file:
  // the Session's owner of the file's position, and the Session's library.
  // Both live as long as the Session's head, which session_ holds, so a
  // copy keeps them and a move hands them over with it; the library is
  // used only while the position is this traversal's, so while the Session
  // runs (its end sets every owner to 0).
  struct InlineReach {
    static constexpr std::uint64_t kNoOwner = 0;   // the owner of no position
    const std::uint64_t* owner = &kNoOwner;
    tarnix::Library* library = nullptr;

    InlineReach() = default;
    InlineReach(const InlineReach&) = default;
    InlineReach& operator=(const InlineReach&) = default;
    InlineReach(InlineReach&& other) noexcept : owner(other.owner), library(other.library) { other.Drop(); }
    InlineReach& operator=(InlineReach&& other) noexcept {
      if (this != &other) {
        owner = other.owner;
        library = other.library;
        other.Drop();
      }
      return *this;
    }
    void Drop() noexcept {
      owner = &kNoOwner;
      library = nullptr;
    }
  };

  SessionRef session_;   // the Session of the file
  InlineReach inline_;
  std::int16_t number_ = -1;
  std::uint64_t serial_ = 0;
  bool backward_ = false;
  bool atEnd_ = true;
  PositionMark mark_;
  PositionMark straight_;        // mark_'s token while the next step may be the inline one
  std::exception_ptr failure_;   // the Error of the step that failed, once one has
};

// A traversal of a key file not yet begun: KeyFile::Range, whose begin()
// makes the first step.
template <typename It>
class KeyRange {
 public:
  It begin() const;
  auto end() const {
    if constexpr (std::is_same_v<typename It::value_type, EntryView>) {
      return std::default_sentinel;
    } else {
      return It();
    }
  }

 private:
  friend class tnx::KeyFile;
  KeyRange(const KeyFile& file, Start from, std::string key) : file_(&file), from_(from), key_(std::move(key)) {}
  const KeyFile* file_;
  Start from_;
  std::string key_;
};

}  // namespace internal

// A data file of fixed-length records. Objects are made by Create and Open,
// moved, never copied; a default-made or moved-from object is closed.
class DataFile {
 public:
  DataFile() = default;
  // Creates and opens a file of records of 3 to 2,048 bytes; Error 230 if it
  // exists, 220 for a record length out of bounds.
  [[nodiscard]] static DataFile Create(Session& session, const std::string& path, int recordLength);
  // Error 231 if it does not exist, 228 if it is not a data file, 208 if the
  // Session holds it open already.
  [[nodiscard]] static DataFile Open(Session& session, const std::string& path);
  // The same in the Session current in the calling thread (Error 233 when
  // it has none).
  [[nodiscard]] static DataFile Create(const std::string& path, int recordLength);
  [[nodiscard]] static DataFile Open(const std::string& path);
  // Opens the file, or creates it when it does not exist. Error 220 for a
  // record length out of bounds, and when the file exists with another
  // record length (nothing is left open).
  [[nodiscard]] static DataFile OpenOrCreate(const std::string& path, int recordLength);
  [[nodiscard]] static DataFile OpenOrCreate(Session& session, const std::string& path, int recordLength);
  DataFile(DataFile&& other) noexcept;
  DataFile& operator=(DataFile&& other) noexcept;  // closes what this object held
  ~DataFile();                          // closes (as Close does); never throws
  void Close();                         // idempotent; throws on a host failure only
  void Flush(bool commit = false);      // commit: the file's bytes reach the disk before it returns
  [[nodiscard]] bool IsOpen() const noexcept;
  [[nodiscard]] int RecordLength() const;
  [[nodiscard]] std::int32_t RecordCount() const;
  // The whole record; Error 224 when recno is not a record slot of the file
  // (0, or beyond its end). A released slot reads as it lies on disk.
  [[nodiscard]] std::string Read(std::int32_t recno) const;
  [[nodiscard]] std::int16_t Number() const;   // its classic file number
  [[nodiscard]] const std::string& Path() const;

 private:
  friend struct Access;
  DataFile(internal::SessionRef session, std::int16_t number, std::uint64_t serial)
      : session_(std::move(session)), number_(number), serial_(serial) {}
  internal::SessionRef session_;
  std::int16_t number_ = -1;
  std::uint64_t serial_ = 0;
};

// A key file: a sorted index of unique keys, each with a record number.
// Made, moved and closed as a DataFile is.
class KeyFile {
 public:
  KeyFile() = default;
  // Creates and opens a file of keys of 1 to 64 bytes; Error 230 if it
  // exists, 221 for a key length out of bounds.
  [[nodiscard]] static KeyFile Create(Session& session, const std::string& path, int keyLength);
  [[nodiscard]] static KeyFile Open(Session& session, const std::string& path);
  [[nodiscard]] static KeyFile Create(const std::string& path, int keyLength);
  [[nodiscard]] static KeyFile Open(const std::string& path);
  // Opens the file, or creates it when it does not exist. Error 221 for a
  // key length out of bounds, and when the file exists with another key
  // length (nothing is left open).
  [[nodiscard]] static KeyFile OpenOrCreate(const std::string& path, int keyLength);
  [[nodiscard]] static KeyFile OpenOrCreate(Session& session, const std::string& path, int keyLength);
  KeyFile(KeyFile&& other) noexcept;
  KeyFile& operator=(KeyFile&& other) noexcept;
  ~KeyFile();
  void Close();
  void Flush(bool commit = false);
  [[nodiscard]] bool IsOpen() const noexcept;
  [[nodiscard]] int KeyLength() const;
  [[nodiscard]] std::int32_t Size() const;   // keys stored by callers (the file's own first entry is not counted)
  [[nodiscard]] std::int16_t Number() const;
  [[nodiscard]] const std::string& Path() const;

  // The key file used alone, as an index of (key, record number) pairs.
  bool Insert(std::string_view key, std::int32_t recno);     // false when the key is stored already
  [[nodiscard]] std::optional<std::int32_t> Find(std::string_view key) const;
  bool Erase(std::string_view key);                           // false when it is not stored
  // Stores the key with this record number, whether or not it is stored
  // already: true when it was added, false when it was there (its number
  // is now recno). A changed number is made by erasing the key and
  // inserting it again: an Error between the two leaves it erased.
  bool Assign(std::string_view key, std::int32_t recno);

  // Ordered traversal, in the library's key order (unsigned bytes). Each
  // iterator remembers the last entry it gave: when anything else moved the
  // file's position through this layer since (another iterator, Insert,
  // Erase, Find, a Table's call), its next step seeks from that entry again,
  // so iterators behave as a sorted map's do across changes; one whose last
  // key was erased goes on with the next greater (backward: smaller) key.
  // A copy of an iterator seeks so at its first step too.
  // A step that throws leaves the iterator failed: where it stands is no
  // longer known, so every later step (of it or of a copy) throws that
  // Error again; a new traversal (EntriesFrom the last key seen) goes on.
  // Classic calls made directly on Number() between two steps are not seen:
  // make them between traversals.
  class Iterator : public internal::KeyTraversal {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    Iterator() = default;   // the end
    reference operator*() const { return entry_; }
    pointer operator->() const { return &entry_; }
    // Most steps of a scan are one RetrieveNext, made inline (see
    // KeyTraversal). RetrieveNext takes the key at any length (without its
    // padding it may be shorter than the key length) and fills it at the
    // key length.
    Iterator& operator++() {
      if (Step(entry_.key, entry_.recno)) DropPadding();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    // Equal when both are at the end, or both stand on the same entry of
    // the same file in the same direction.
    friend bool operator==(const Iterator& a, const Iterator& b) {
      if (a.atEnd_ || b.atEnd_) return a.atEnd_ == b.atEnd_;
      return a.SameTraversal(b) && a.entry_ == b.entry_;
    }

   private:
    template <typename>
    friend class internal::KeyRange;
    void Enter(const KeyFile& file, internal::Start from, const std::string& key) {
      KeyTraversal::Enter(file, from, key, entry_.key, entry_.recno);
      if (!atEnd_) DropPadding();
    }
    void DropPadding() noexcept {
      if (!entry_.key.empty() && entry_.key.back() == ' ') DropTrailingSpaces(entry_.key);
    }
    Entry entry_;
  };

  // The same traversal without a copy of each key: the entries are
  // EntryViews into the iterator's own buffer, which RetrieveNext fills in
  // place, so a scan costs what the classic calls' does. A view is valid
  // until the iterator steps on, is moved from or is destroyed; make a
  // std::string of it to keep it longer. Hence `it++` gives no copy: use
  // ++it. Otherwise as Iterator (copies, changes between steps, failed
  // steps, classic calls).
  class ViewIterator : public internal::KeyTraversal {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = EntryView;
    using difference_type = std::ptrdiff_t;
    using reference = EntryView;   // made from the buffer at each use
    struct pointer {
      EntryView view;
      const EntryView* operator->() const { return &view; }
    };

    ViewIterator() = default;   // the end
    reference operator*() const { return {std::string_view(buffer_.data(), length_), recno_}; }
    pointer operator->() const { return {**this}; }
    ViewIterator& operator++() {
      if (Step(buffer_, recno_)) Measure();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const ViewIterator& a, const ViewIterator& b) {
      if (a.atEnd_ || b.atEnd_) return a.atEnd_ == b.atEnd_;
      return a.SameTraversal(b) && *a == *b;
    }
    // The end of a ViewRange: one test of the iterator.
    friend bool operator==(const ViewIterator& a, std::default_sentinel_t) { return a.atEnd_; }

   private:
    template <typename>
    friend class internal::KeyRange;
    void Enter(const KeyFile& file, internal::Start from, const std::string& key) {
      KeyTraversal::Enter(file, from, key, buffer_, recno_);
      if (!atEnd_) Measure();
    }
    // The key's length without its padding spaces. After a step that
    // found an entry the buffer holds a key of at least one byte (the file
    // holds no empty key), mostly one without padding.
    void Measure() noexcept {
      length_ = buffer_.size();
      if (buffer_[length_ - 1] == ' ') Trim();
    }
    void Trim() noexcept;   // out of line, away from the scan's step
    std::string buffer_;   // the key as the file stores it, at the key length
    std::size_t length_ = 0;
    std::int32_t recno_ = 0;
  };

  // What Entries() and the others give: `for (const tnx::Entry& e :
  // file.Entries())`, and for views `for (tnx::EntryView e :
  // file.EntryViews())`. A ViewRange's end() is std::default_sentinel (a
  // C++20 range, for range-for and std::ranges).
  using Range = internal::KeyRange<Iterator>;
  using ViewRange = internal::KeyRange<ViewIterator>;
  [[nodiscard]] Range Entries() const;                          // every entry, smallest key first
  [[nodiscard]] Range EntriesFrom(std::string_view key) const;  // from the smallest key >= key
  [[nodiscard]] Range EntriesBackward() const;                  // every entry, largest key first
  [[nodiscard]] ViewRange EntryViews() const;                          // as Entries(), the keys as views
  [[nodiscard]] ViewRange EntryViewsFrom(std::string_view key) const;  // as EntriesFrom(key)
  [[nodiscard]] ViewRange EntryViewsBackward() const;                  // as EntriesBackward()

 private:
  friend struct Access;
  // A range of either kind from `from` (key: a key to be checked).
  template <typename R>
  R Traversal(internal::Start from, std::string_view key) const;
  KeyFile(internal::SessionRef session, std::int16_t number, std::uint64_t serial)
      : session_(std::move(session)), number_(number), serial_(serial) {}
  internal::SessionRef session_;
  std::int16_t number_ = -1;
  std::uint64_t serial_ = 0;
};

// Where an index's key lies inside each record.
struct KeyField {
  std::size_t offset;
  std::size_t length;   // must equal the key file's key length
};

// A data file and the key files that index it, kept in step: every change
// goes to the record and to each index's key, taken from the record at that
// index's field. The Table refers to the file objects given; they must
// outlive it. Its calls throw Error like the files' own.
class Table {
 public:
  struct Index {
    KeyFile* file;
    KeyField field;
  };
  // At least one index, each a different open key file of the data file's
  // Session whose field fits the record and has the key file's key length:
  // otherwise std::invalid_argument.
  Table(DataFile& data, std::vector<Index> indexes);

  // Adds the record under every index. When any index holds its key
  // already: false, and nothing is left changed in any file.
  bool Insert(std::string_view record);
  // The record whose key under that index is `key`.
  [[nodiscard]] std::optional<std::string> Get(std::size_t index, std::string_view key) const;
  // Replaces the record found under that index's key; an index whose key
  // field changed is moved to the new key. False when the key is not
  // stored, or when a new key is taken already (nothing changed).
  bool Update(std::size_t index, std::string_view key, std::string_view record);
  // Removes the record and its key in every index. False when not stored.
  bool Erase(std::size_t index, std::string_view key);

  // Records in an index's key order; the iterators follow the rules of
  // KeyFile's (they seek again after any other call moved that index, and
  // a step that threw leaves one failed).
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    Iterator() = default;
    reference operator*() const { return record_; }
    pointer operator->() const { return &record_; }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      if (a.atEnd_ || b.atEnd_) return a.atEnd_ == b.atEnd_;
      return a.table_ == b.table_ && a.index_ == b.index_ && a.key_ == b.key_;
    }

   private:
    friend struct Access;
    const Table* table_ = nullptr;
    std::size_t index_ = 0;
    bool atEnd_ = true;
    internal::PositionMark mark_;
    std::exception_ptr failure_;   // as KeyFile::Iterator's
    std::string key_;      // the index's key of the record, as the file gives it
    std::string record_;
  };
  class Range {
   public:
    Iterator begin() const;
    Iterator end() const { return Iterator(); }

   private:
    friend class Table;
    friend struct Access;
    Range(const Table& table, std::size_t index) : table_(&table), index_(index) {}
    const Table* table_;
    std::size_t index_;
  };
  [[nodiscard]] Range Records(std::size_t index) const;   // every record, in that index's key order

  [[nodiscard]] DataFile& Data() const { return *data_; }
  [[nodiscard]] std::size_t IndexCount() const { return indexes_.size(); }
  [[nodiscard]] KeyFile& IndexFile(std::size_t index) const;

 private:
  friend struct Access;
  DataFile* data_;
  std::vector<Index> indexes_;
};

// A change shared with other programs and Sessions (the sharing protocol as
// one object): locks every file in one fixed order (the key files in the
// order given, then the data files' headers), retrying while another
// program holds a lock, up to the timeout (then Error 229, with nothing
// left locked), and reloads each header once its lock is held. The changes
// made meanwhile reach the files within each call; the destructor unlocks
// in the reverse order. A Table's files are its indexes' key files in the
// table's order, then its data file. Every program that shares the files
// must list them in the same order.
class SharedChange {
 public:
  explicit SharedChange(Table& table, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  explicit SharedChange(KeyFile& file, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  explicit SharedChange(DataFile& file, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Several files: the key files, then the data files.
  SharedChange(std::vector<KeyFile*> keyFiles, std::vector<DataFile*> dataFiles,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Unlocks now and throws on a failure; the destructor then has nothing
  // left to do.
  void Finish();
  ~SharedChange();   // unlocks what Finish did not; never throws
  SharedChange(const SharedChange&) = delete;
  SharedChange& operator=(const SharedChange&) = delete;

 private:
  void Lock(std::chrono::milliseconds timeout);
  std::vector<KeyFile*> keys_;
  std::vector<DataFile*> data_;
  std::size_t keysLocked_ = 0;   // key files locked, in their order
  std::size_t dataLocked_ = 0;   // data file headers locked, in their order
};

// A transaction of a Session with a journal: the changes of every changing
// call the Session makes while it runs (the layer's and the classic calls'
// alike) reach their files together, all or none, after any kill of the
// program or loss of power, and are durable when Commit returns. The
// Session's own reads see them; other Sessions and programs see none until
// Commit. At its first change of a file it locks the file as SharedChange
// does (Error 229 when another holds it past 5 seconds; the transaction
// goes on without that change) and holds the lock to its end; a Table's
// change locks all the table's files first, in the table's order (its
// indexes, then its data file), as SharedChange does, so that programs
// whose transactions change the same tables do not wait on each other in
// turn. A file it
// changed cannot be closed while it runs (Error 213). The journal is
// written once and synced once by each Commit; the files themselves reach
// the disk at the checkpoints the library takes (by the journal's fill,
// and at ~Session).
//
// Memory: the changes are kept in 512-byte blocks until Commit, in memory
// the Session keeps for its next transaction.
class Transaction {
 public:
  explicit Transaction(Session& session);  // begins; Error 212 when the Session has no journal, 213 when one runs
  ~Transaction();                          // rolls back when neither Commit nor Rollback ran; never throws
  void Commit();                           // Error 217 when the journal's write or sync failed: rolled back
  void Rollback();                         // the files stay as they were when the transaction began
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  internal::SessionRef session_;
  bool running_ = false;
};

namespace internal {
extern template class KeyRange<KeyFile::Iterator>;
extern template class KeyRange<KeyFile::ViewIterator>;
}  // namespace internal

}  // namespace tnx

#endif  // TARNIX_LIBRARY_TARNIX_HPP
