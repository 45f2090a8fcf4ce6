// SPDX-License-Identifier: MIT
// The screen helpers every part of DEMOTNX draws with, and the main screen:
// the menu panel (rows 1-22, columns 1-20, 15 on 5) with its foot, the list
// panel (rows 1-22, columns 21-80, 15 on 1) holding three list windows with
// headings and rules, its foot on row 23, and the status area (rows 24-25,
// columns 21-80, 15 on 0).
#ifndef TARNIX_DEMO_SCREEN_H
#define TARNIX_DEMO_SCREEN_H

#include <cstdint>
#include <string_view>

namespace tarnix::demo {

// Colours of the 16-colour text palette that the program uses.
inline constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kMagenta = 5, kGrey = 7, kWhite = 15;

// Characters of code page 437 that the program uses.
inline constexpr std::uint8_t kRunningMark = 16, kDoneMark = 251, kHorizontal = 196, kVertical = 179,
                              kUpperHalf = 223, kOneHalf = 171;

// Step marks in column 2 of the menu panel.
enum class Mark { kRunning, kDone };
inline constexpr int kAboutRow = 5;
inline constexpr int StepRow(int step) { return 8 + step; }

// The three list windows: rows 4-19, 18 columns from columns 22, 42, 62;
// entries are written one column further in.
inline constexpr int kListTop = 4, kListHeight = 16, kListWidth = 18;
inline int ListLeft(int window) { return 2 + 20 * window; }
inline int ListColumn(int window) { return ListLeft(window) + 1; }

int CenterColumn(std::string_view text, int left, int width);
void ClearStatusLines();
// Status line: cleared status area, cursor at row 24 column 22, 15 on 0.
void StartStatus();
void PauseSeconds(int n);
// What GetKey does with the keys typed before it was called: it discards
// them, except at the start prompt, where the keys typed while the start
// screen drew and paused answer it.
enum class TypedAhead { kDiscard, kKeep };
int GetKey(int wait, TypedAhead typedAhead = TypedAhead::kDiscard);
void SaveRegion(int top, int left, int height, int width);
void RestoreRegion(int top, int left);
void FillBox(int top, int left, int height, int width, int colour);
void ScrollWindow(int top, int left, int height, int width, int lines, int direction);
int PromptBox(std::string_view text, int wait, TypedAhead typedAhead = TypedAhead::kDiscard);
void MarkStep(int row, Mark mark);
void DrawMainScreen();

// The list cursor over the windows in `windows` (a bit per window: 1, 2, 4).
// Forward: starts at 3; each entry goes one row down, and past row 19 the
// windows scroll up and the entry stays on row 19. Reverse: starts at 20;
// each entry goes one row up, and above row 4 the windows scroll down.
inline constexpr int kWindow1 = 1, kWindow2 = 2, kWindow3 = 4;
inline constexpr int kForwardStart = 3, kReverseStart = 20;
void ListForward(int& counter, int windows);
void ListReverse(int& counter, int windows);
void ClearListWindow(int window);

// A file name between double quotes, as status texts show it.
void WriteQuoted(std::string_view name);

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_SCREEN_H
