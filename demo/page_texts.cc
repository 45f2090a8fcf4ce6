// SPDX-License-Identifier: MIT
#include "demo/page_texts.h"

namespace tarnix::demo {

namespace {

// Holds the wording of the nine information pages as constant tables. Each line carries its screen
// row, a kind that selects column and colours, and its text; skipped row numbers separate the
// blocks. Page joins a table with its title and line count, and kPages puts the results in page
// order for the code that draws them. Sentences are broken into lines by hand, so an edit must
// keep each piece within 80 columns. On page 1 the key limit is 84 times the node limit: 84 x
// 65,535 = 5,504,940.
constexpr PageLine kPage1[] = {
    {7, LineKind::kLabel, "Max keys/keyfile : ", " 5,504,940 keys (65,535 nodes)"},
    {8, LineKind::kLabel, "Max recs/datafile: ", "16,384,000 records"},
    {10, LineKind::kLabel, "Max key length : ", "    64 bytes"},
    {11, LineKind::kLabel, "Max rec length : ", "32,767 bytes"},
    {13, LineKind::kLabel, "Max open key files : ", "250 files at one time"},
    {14, LineKind::kLabel, "Max open data files: ", "250 files at one time"},
    {16, LineKind::kLabel, "Indexing algorithm: ", "proprietary B-TREE, ASCII sort"},
    {18, LineKind::kDescription, "Complete specs and file formats are listed in the manual.", nullptr},
};

// The 250 files named here repeat the open file limits of page 1, so the two pages have to change
// together. The last member is null because only label lines use it.
constexpr PageLine kPage2[] = {
    {7, LineKind::kDescription, "Allocate buffer areas (in far memory at runtime) and setup extended", nullptr},
    {8, LineKind::kDescription, "file table to allow for up to 250 files to be opened at once. Also,", nullptr},
    {9, LineKind::kDescription, "close all TARNIX files and release allocated memory.", nullptr},
    {11, LineKind::kCall, "status = InitTARNIX(MaxKeyFiles,MaxDataFiles)", nullptr},
    {12, LineKind::kCall, "status = ExitTARNIX()", nullptr},
    {14, LineKind::kDescription, "Create new key and data files.", nullptr},
    {16, LineKind::kCall, "status = CreateDataFile(pathname$,recordlength)", nullptr},
    {17, LineKind::kCall, "status = CreateKeyFile(pathname$,keylength)", nullptr},
};

// The open calls tie a path name to a file number; the close and flush calls then identify the
// file by that number alone.
constexpr PageLine kPage3[] = {
    {7, LineKind::kDescription, "Open and close TARNIX files.", nullptr},
    {9, LineKind::kCall, "status = OpenDataFile(pathname$,dfileno)", nullptr},
    {10, LineKind::kCall, "status = OpenKeyFile(pathname$,kfileno)", nullptr},
    {11, LineKind::kCall, "status = CloseDataFile(dfileno)", nullptr},
    {12, LineKind::kCall, "status = CloseKeyFile(kfileno)", nullptr},
    {14, LineKind::kDescription, "Physically write buffered data to disk and update the directory", nullptr},
    {15, LineKind::kDescription, "entry without having to close and then reopen the files.", nullptr},
    {17, LineKind::kCall, "status = FlushDataFile(dfileno,dup)", nullptr},
    {18, LineKind::kCall, "status = FlushKeyFile(kfileno,dup)", nullptr},
};

// In BASIC notation a trailing $ marks a string and & a long integer. Counts and record numbers
// carry the & because a limit such as 16,384,000 records goes far beyond the 32,767 of a 16-bit
// integer.
constexpr PageLine kPage4[] = {
    {7, LineKind::kDescription, "Get information on an opened TARNIX file including the record or", nullptr},
    {8, LineKind::kDescription, "key length, the number of records or keys in a file, and the BASIC", nullptr},
    {9, LineKind::kDescription, "file number being used to access that file.", nullptr},
    {11, LineKind::kCall, "status = StatDataFile(dfileno,reclength,recs&,bfileno)", nullptr},
    {12, LineKind::kCall, "status = StatKeyFile(kfileno,keylength,keys&,bfileno)", nullptr},
    {14, LineKind::kDescription, "Get the last found key's data record pointer (record number).", nullptr},
    {16, LineKind::kCall, "status = GetPosition(kfileno,recno&)", nullptr},
};

// AddKey uses the currently active record, so it is listed after AddKeyRecord, the order in which
// AddReadStep calls them to give one record two keys.
constexpr PageLine kPage5[] = {
    {7, LineKind::kDescription, "Add (insert) a new key and data record to the key and data files.", nullptr},
    {8, LineKind::kDescription, "Also, add a key to a keyfile using the currently active data record", nullptr},
    {9, LineKind::kDescription, "as its data pointer (record number).", nullptr},
    {11, LineKind::kCall, "status = AddKeyRecord(kfile,dfile,Qkey$,Qrec$)", nullptr},
    {12, LineKind::kCall, "status = AddKey(kfile,dfile,Qkey$)", nullptr},
    {14, LineKind::kDescription, "Update the currently active data record.", nullptr},
    {16, LineKind::kCall, "status = UpdateRecord(dfile,Qrec$)", nullptr},
};

// GetDirect is set apart by empty rows because it takes a record number and no key file. Row 20 is
// the lowest row used in these tables.
constexpr PageLine kPage6[] = {
    {7, LineKind::kDescription, "Get the key equal to Qkey$ (or if not found the one following) and", nullptr},
    {8, LineKind::kDescription, "return its data record, or, having already found a key, get either", nullptr},
    {9, LineKind::kDescription, "the previous or next and return its key and data record. Also, get", nullptr},
    {10, LineKind::kDescription, "the very first or very last key and data record.", nullptr},
    {12, LineKind::kCall, "status = GetEqual(kfile,dfile,Qkey$,Qrec$)", nullptr},
    {13, LineKind::kCall, "status = GetPrev(kfile,dfile,Qkey$,Qrec$)", nullptr},
    {14, LineKind::kCall, "status = GetNext(kfile,dfile,Qkey$,Qrec$)", nullptr},
    {15, LineKind::kCall, "status = GetFirst(kfile,dfile,Qkey$,Qrec$)", nullptr},
    {16, LineKind::kCall, "status = GetLast(kfile,dfile,Qkey$,Qrec$)", nullptr},
    {18, LineKind::kDescription, "Access a data record directly by record number.", nullptr},
    {20, LineKind::kCall, "status = GetDirect(dfileno,drecno&,Qrec$)", nullptr},
};

// The five retrieve calls mirror the five get calls of page 6, with a record number in place of
// the data file and record.
constexpr PageLine kPage7[] = {
    {7, LineKind::kDescription, "Store the key and record number in kfile.", nullptr},
    {9, LineKind::kCall, "status = StoreKey(kfile,Qkey$,Qurecno&)", nullptr},
    {11, LineKind::kDescription, "Get the key equal to Qkey$ (or if not found the one following) and", nullptr},
    {12, LineKind::kDescription, "return its record number, or, having already found a key, get either", nullptr},
    {13, LineKind::kDescription, "the previous or next and return its key and record number. Also, get", nullptr},
    {14, LineKind::kDescription, "the very first or very last key and record number.", nullptr},
    {16, LineKind::kCall, "status = RetrieveEqual(kfile,Qkey$,Qurecno&)", nullptr},
    {17, LineKind::kCall, "status = RetrievePrev(kfile,Qkey$,Qurecno&)", nullptr},
    {18, LineKind::kCall, "status = RetrieveNext(kfile,Qkey$,Qurecno&)", nullptr},
    {19, LineKind::kCall, "status = RetrieveFirst(kfile,Qkey$,Qurecno&)", nullptr},
    {20, LineKind::kCall, "status = RetrieveLast(kfile,Qkey$,Qurecno&)", nullptr},
};

// The dfile argument marks the difference: DeleteKey works on the key file alone, while
// DeleteKeyRecord needs the data file too.
constexpr PageLine kPage8[] = {
    {7, LineKind::kDescription, "Delete the key from the key file.", nullptr},
    {9, LineKind::kCall, "status = DeleteKey(kfile,Qkey$)", nullptr},
    {11, LineKind::kDescription, "Delete the key from the key file and also the data record that it", nullptr},
    {12, LineKind::kDescription, "points to from the data file.", nullptr},
    {14, LineKind::kCall, "status = DeleteKeyRecord(kfile,dfile,Qkey$)", nullptr},
};

// Only the two record calls take a record number; the others need just the file number.
constexpr PageLine kPage9[] = {
    {7, LineKind::kDescription, "Load key and data file headers.", nullptr},
    {8, LineKind::kDescription, "Lock and unlock key and data files and records.", nullptr},
    {10, LineKind::kCall, "stat = LoadDataHeader(dfile)", nullptr},
    {11, LineKind::kCall, "stat = LoadKeyHeader(kfile)", nullptr},
    {12, LineKind::kCall, "stat = LockDataHeader(dfile)", nullptr},
    {13, LineKind::kCall, "stat = LockKeyFile(kfile)", nullptr},
    {14, LineKind::kCall, "stat = LockRecord(dfile,recno&)", nullptr},
    {15, LineKind::kCall, "stat = UnlockDataHeader(dfile)", nullptr},
    {16, LineKind::kCall, "stat = UnlockKeyFile(kfile)", nullptr},
    {17, LineKind::kCall, "stat = UnlockRecord(dfile,recno&)", nullptr},
};

// Taking the array by reference lets the compiler deduce N, so the line count follows the table
// when lines come or go. The result keeps a pointer to the table, which must therefore have static
// storage.
template <int N>
constexpr PageText Page(const char* title, const PageLine (&lines)[N]) { return PageText{title, lines, N}; }

}  // namespace

// The position in this list is the page number, so the empty entry at 0 has to stay: without it,
// index 1 would hold page 2. Its title is null and must not be read as a string.
const PageText kPages[10] = {
    PageText{nullptr, nullptr, 0},
    Page("Technical Specifications", kPage1),
    Page("Initializing TARNIX and Creating Files", kPage2),
    Page("Opening, Closing and Flushing Files", kPage3),
    Page("Get Information About Key and Data Files", kPage4),
    Page("Adding to Key and Data Files", kPage5),
    Page("Getting from Key and Data Files", kPage6),
    Page("Storing and Retrieving from Key Files (Index-Only Manager)", kPage7),
    Page("Deleting from Key and Data Files", kPage8),
    Page("Network Support Routines", kPage9),
};

}  // namespace tarnix::demo
