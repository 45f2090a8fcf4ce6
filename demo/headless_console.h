// SPDX-License-Identifier: MIT
// The console for tests: the cells stay in memory, keys come from a script
// and the clock is the test's.
//
// Keys: TypeAhead() puts keystrokes in the keyboard buffer at once, as if
// typed before the program asks (GetKey discards those). Script() queues
// keystrokes typed later: one of them reaches the keyboard each time the
// program has found the keyboard empty, so a waiting GetKey receives the
// script in order. A program that waits on an empty keyboard with an empty
// script ends with exit code 99 (the test forgot a key).
//
// Clock: starts at 10:00:00 and moves on by Tick() seconds (default 1) at
// every reading, so pauses end after a few readings.
#ifndef TARNIX_DEMO_HEADLESS_CONSOLE_H
#define TARNIX_DEMO_HEADLESS_CONSOLE_H

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "demo/console.h"

namespace tarnix::demo {

// Keystrokes for the script: an ordinary key, and an extended key (0 and a
// scan code).
Keystroke Key(char ch);
Keystroke Extended(std::uint8_t scan);
inline constexpr std::uint8_t kScanHome = 71, kScanUp = 72, kScanPgUp = 73, kScanEnd = 79,
                              kScanDown = 80, kScanPgDn = 81;

class HeadlessConsole : public Console {
 public:
  HeadlessConsole();
  ~HeadlessConsole() override;

  void TypeAhead(const std::vector<Keystroke>& keys);
  void Script(const std::vector<Keystroke>& keys);
  // Ordinary keys, one per character.
  void Script(const std::string& keys);
  std::size_t ScriptLeft() const { return script_.size(); }

  void SetTime(int hours, int minutes, int seconds);
  void SetTick(int seconds) { tick_ = seconds; }
  // Seconds since midnight, and how often the clock was read.
  long Seconds() const { return now_; }
  long ClockReads() const { return clockReads_; }
  // Called at every reading of the clock, before the time moves on: the
  // program is pausing there, with the screen as the user would see it.
  void OnClock(std::function<void()> hook) { onClock_ = std::move(hook); }
  // Called when a waiting program is about to receive the next scripted
  // key: the screen is what the user sees before pressing it.
  void OnKeyWait(std::function<void()> hook) { onKeyWait_ = std::move(hook); }

  int Bells() const { return bells_; }

  // Text of `length` cells from (row, column), the characters as they are.
  std::string Text(int row, int column, int length) const;
  // A whole row, trailing blanks removed.
  std::string RowText(int row) const;
  // Every cell, row by row.
  using Screen = std::array<Cell, kScreenRows * kScreenColumns>;
  Screen Cells() const;

  bool ReadKey(Keystroke& key) override;
  TimeOfDay Clock() override;
  void Bell() override { ++bells_; }

 private:
  std::deque<Keystroke> buffer_;
  std::deque<Keystroke> script_;
  int emptyReads_ = 0;
  long now_ = 10 * 3600;
  int tick_ = 1;
  long clockReads_ = 0;
  std::function<void()> onClock_;
  std::function<void()> onKeyWait_;
  int bells_ = 0;
};

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_HEADLESS_CONSOLE_H
