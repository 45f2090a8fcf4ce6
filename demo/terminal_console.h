// SPDX-License-Identifier: MIT
// The console in a real terminal, on ncursesw. The screen is taken over only
// when the program first waits (a key or the clock), so a usage text printed
// before that goes to the terminal as plain lines. Finish() gives the
// terminal back in its normal mode and prints the program's last screen as
// text, so that what it showed last (an error report, say) stays readable.
//
// A terminal that cannot be used (standard input or output is not one, or
// its type cannot place the cursor) ends the program at that first wait
// with exit code 2 and the reason in Refusal(); nothing is drawn. Glyphs
// that the locale cannot show are drawn from the terminal's line-drawing
// set or as ASCII, and the last screen is printed the same way. SIGINT,
// SIGTERM and SIGHUP end the program at its next wait with 128 plus the
// signal's number (130, 143, 129), the terminal restored.
#ifndef TARNIX_DEMO_TERMINAL_CONSOLE_H
#define TARNIX_DEMO_TERMINAL_CONSOLE_H

#include <array>
#include <cstdint>
#include <string>

#include "demo/console.h"

namespace tarnix::demo {

class TerminalConsole : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;

  bool ReadKey(Keystroke& key) override;
  TimeOfDay Clock() override;
  void Bell() override;

  // Restores the terminal and prints the last screen; safe to call twice.
  void Finish();
  // Why the terminal could not be used; empty when it could.
  const std::string& Refusal() const { return refusal_; }

 private:
  void Start();
  void Render();
  bool FitsTerminal();
  void WaitForRoom();
  void CheckInterrupt();

  // A cell's glyph as text in the locale's encoding, or its ASCII stand-in.
  std::string GlyphText(std::uint8_t ch) const;

  bool started_ = false;
  bool finished_ = false;
  bool wide_ = false;  // 16 colours; else 8 colours with bold for bright
  bool colour_ = false;
  std::uint64_t shown_ = ~std::uint64_t{0};
  std::string refusal_;
  // Whether the locale can encode each code page 437 glyph.
  std::array<bool, 256> showable_{};
};

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_TERMINAL_CONSOLE_H
