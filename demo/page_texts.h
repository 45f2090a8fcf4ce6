// SPDX-License-Identifier: MIT
// The fixed texts of the information pages 1 to 9.
#ifndef TARNIX_DEMO_PAGE_TEXTS_H
#define TARNIX_DEMO_PAGE_TEXTS_H

namespace tarnix::demo {

// A body line: a description (column 8, 15 on 0), a call (column 11, 7 on
// 0), or, on page 1, a label (column 8, 15 on 0) with its value after it
// (7 on 0).
enum class LineKind { kDescription, kCall, kLabel };

struct PageLine {
  int row;
  LineKind kind;
  const char* text;
  const char* value;  // labels only
};

struct PageText {
  const char* title;
  const PageLine* lines;
  int lineCount;
};

// Pages 1 to 9 at index 1 to 9; index 0 is unused (the contents page is
// drawn on its own).
extern const PageText kPages[10];

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_PAGE_TEXTS_H
