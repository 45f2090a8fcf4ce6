// The console in a real terminal, on ncursesw. The screen is taken over only
// when the program first waits (a key or the clock), so a usage text printed
// before that goes to the terminal as plain lines. Finish() gives the
// terminal back in its normal mode and prints the program's last screen as
// text, so that what it showed last (an error report, say) stays readable.
#ifndef TARNIX_DEMO_TERMINAL_CONSOLE_H
#define TARNIX_DEMO_TERMINAL_CONSOLE_H

#include "demo/console.h"

namespace tarnix::demo {

class TerminalConsole : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;

  bool ReadKey(Keystroke& key) override;
  host::TimeOfDay Clock() override;
  void Bell() override;

  // Restores the terminal and prints the last screen; safe to call twice.
  void Finish();

 private:
  void Start();
  void Render();
  bool FitsTerminal();
  void WaitForRoom();
  void CheckInterrupt();

  bool started_ = false;
  bool finished_ = false;
  bool wide_ = false;  // 16 colours; else 8 colours with bold for bright
  bool colour_ = false;
  std::uint64_t shown_ = ~std::uint64_t{0};
};

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_TERMINAL_CONSOLE_H
