// SPDX-License-Identifier: MIT
// Steps 6 to 9 of the demonstration (test II): one data file of 16-byte
// records, "DATA.II", indexed by two key files, "KEYONE.II" (7-byte keys)
// and "KEYTWO.II" (8-byte keys). Adds KeyCount records with a key in
// either index, reads them in the order of each index, deletes every third
// key of the second index with its record, reads the rest in reverse order
// and closes the three files.
#ifndef TARNIX_DEMO_KEY_RECORD_STEPS_H
#define TARNIX_DEMO_KEY_RECORD_STEPS_H

#include <string>

namespace tarnix::demo {

inline constexpr const char* kKeyFileOne = "KEYONE.II";
inline constexpr const char* kKeyFileTwo = "KEYTWO.II";
inline constexpr const char* kDataFile = "DATA.II";

// Key one: a random capital letter and two random 3-digit numbers (100 to
// 998). Key two: the same shape, then "*".
std::string KeyOne();
std::string KeyTwo();

void CreateOpenStepTwo();   // step 6, menu row 14
void AddReadStep();         // step 7, menu row 15
void DeleteReadStepTwo();   // step 8, menu row 16
void CloseStepTwo();        // step 9, menu row 17

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_KEY_RECORD_STEPS_H
