// SPDX-License-Identifier: MIT
// Steps 1 to 5 of the demonstration: step 1 starts the library for both
// tests; steps 2 to 5 (test I) use "KEYONE.I" as an index of (key, record
// number) pairs: store KeyCount random 9-byte keys, list them in key order,
// delete every other key, list the rest, close the file.
#ifndef TARNIX_DEMO_INDEX_ONLY_STEPS_H
#define TARNIX_DEMO_INDEX_ONLY_STEPS_H

#include <string>

namespace tarnix::demo {

inline constexpr const char* kIndexFile = "KEYONE.I";

// A random capital letter, then two random 4-digit numbers (1000 to 9998).
std::string IndexKey();

void InitStep();            // step 1, menu row 9
void CreateOpenStepOne();   // step 2, menu row 10
void StoreReadStep();       // step 3, menu row 11
void DeleteReadStepOne();   // step 4, menu row 12
void CloseStepOne();        // step 5, menu row 13

// Deletes a file left by an earlier run, so that it can be created anew.
void RemoveOldFile(const char* name);

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_INDEX_ONLY_STEPS_H
