// SPDX-License-Identifier: MIT
// The ten information pages shown over the main screen after the start
// prompt: page 0 the contents, pages 1 to 9 one group of the library's
// calls each. The page window is rows 2-22, columns 4-77, grey border and
// black inside; what it covers is saved first and restored afterwards.
#ifndef TARNIX_DEMO_INFO_PAGES_H
#define TARNIX_DEMO_INFO_PAGES_H

namespace tarnix::demo {

inline constexpr int kPageCount = 10;

// Runs the page loop; on return LastKey is 27 (Esc on the contents page) or
// 66 (the B key).
void ShowInfoPages();

// Draws page n (0 to 9) afresh, reads one key (waiting), stores it in
// LastKey and returns it.
int ShowPage(int page);

// The page that follows `page` after `key`; Esc leaves it unchanged.
int NextPage(int page, int key);

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_INFO_PAGES_H
