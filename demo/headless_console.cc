// SPDX-License-Identifier: MIT
#include "demo/headless_console.h"

namespace tarnix::demo {

namespace {
// Empty keyboard readings in a row after which a waiting program is taken to
// wait for a key the script does not have.
constexpr int kMaxEmptyReads = 100000;
}  // namespace

Keystroke Key(char ch) { return Keystroke{static_cast<std::uint8_t>(ch), 0}; }
Keystroke Extended(std::uint8_t scan) { return Keystroke{0, scan}; }

HeadlessConsole::HeadlessConsole() { SetConsole(this); }

HeadlessConsole::~HeadlessConsole() {
  // Only if this console is still the current one; another that was set later stays in place.
  if (CurrentConsole() == this) SetConsole(nullptr);
}

void HeadlessConsole::TypeAhead(const std::vector<Keystroke>& keys) {
  buffer_.insert(buffer_.end(), keys.begin(), keys.end());
}

void HeadlessConsole::Script(const std::vector<Keystroke>& keys) {
  script_.insert(script_.end(), keys.begin(), keys.end());
}

void HeadlessConsole::Script(const std::string& keys) {
  for (char c : keys) script_.push_back(Key(c));
}

void HeadlessConsole::SetTime(int hours, int minutes, int seconds) {
  now_ = hours * 3600L + minutes * 60L + seconds;
}

bool HeadlessConsole::ReadKey(Keystroke& key) {
  if (buffer_.empty()) {
    // The keyboard was found empty; the next scripted key is typed now.
    if (emptyReads_ > 0 && !script_.empty()) {
      // Called before the key is moved, so ScriptLeft() still counts it.
      if (onKeyWait_) onKeyWait_();
      buffer_.push_back(script_.front());
      script_.pop_front();
    } else {
      if (++emptyReads_ > kMaxEmptyReads) End(99);
      return false;
    }
  }
  emptyReads_ = 0;
  key = buffer_.front();
  buffer_.pop_front();
  return true;
}

TimeOfDay HeadlessConsole::Clock() {
  ++clockReads_;
  if (onClock_) onClock_();
  // Only the reported time wraps at midnight; now_ runs on, so Seconds() can exceed 86399. The
  // tick is added afterwards, so a reading returns the time before it moves.
  const long t = now_ % 86400;
  now_ += tick_;
  return TimeOfDay{static_cast<int>(t / 3600), static_cast<int>(t / 60 % 60), static_cast<int>(t % 60)};
}

std::string HeadlessConsole::Text(int row, int column, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(ReadCell(row, column + i).ch);
  return text;
}

std::string HeadlessConsole::RowText(int row) const {
  std::string text = Text(row, 1, kScreenColumns);
  // On a blank row the search gives npos, and adding 1 wraps it to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

HeadlessConsole::Screen HeadlessConsole::Cells() const {
  Screen screen;
  for (int row = 1; row <= kScreenRows; ++row) {
    // Row 2, column 1 lands at index 80.
    for (int col = 1; col <= kScreenColumns; ++col) screen[(row - 1) * kScreenColumns + col - 1] = ReadCell(row, col);
  }
  return screen;
}

}  // namespace tarnix::demo
