// SPDX-License-Identifier: MIT
#include "demo/error_report.h"

#include <string>

#include "demo/console.h"
#include "demo/screen.h"
#include "tarnix/tarnix.h"

namespace tarnix::demo {

// Writes the drive figures and the fatal-error notice to the current console. Both lean on the
// number format, which puts a blank or minus sign before a number and a blank after it, so most
// neighbouring texts bring no blanks of their own. ReportFatalError leaves by the exception that
// End throws, so code after a call to it does not run.
void ShowDiskInfo() {
  Console& c = Con();
  const char letter = static_cast<char>(CurrentDrive());
  c.WriteChar(static_cast<std::uint8_t>(letter));
  c.Write(": has");
  std::uint16_t freeClusters = 0, totalClusters = 0, bytesPerSector = 0, sectorsPerCluster = 0;
  std::int32_t freeBytes = 0;
  DiskFreeSpace(std::string(1, letter), freeClusters, totalClusters, bytesPerSector, sectorsPerCluster, freeBytes);
  // Byte totals in 64 bits: a drive of large clusters holds more than a
  // 32-bit count, and the line shows it as it is rather than wrapped.
  const std::uint64_t cluster = std::uint64_t{bytesPerSector} * sectorsPerCluster;
  c.WriteNumber(static_cast<std::int64_t>(cluster * freeClusters));
  c.Write("of");
  c.WriteNumber(static_cast<std::int64_t>(cluster * totalClusters));
  c.Write("bytes free using");
  c.WriteNumber(bytesPerSector);
  // Steps back over the number's trailing blank, so that 512 reads "512-byte".
  c.Locate(c.CursorRow(), c.CursorColumn() - 1);
  c.Write("-byte");
  c.Locate(25, 22);
  // Whole kilobytes only: 8 sectors of 512 bytes show as 4, while a cluster below 1024 bytes gives
  // 0 and takes the one-half glyph.
  const std::uint64_t clusterK = cluster / 1024;
  if (clusterK >= 1) {
    c.Write("sectors and");
    c.WriteNumber(static_cast<std::int64_t>(clusterK));
    c.Locate(c.CursorRow(), c.CursorColumn() - 1);
  } else {
    c.Write("sectors and ");
    c.WriteChar(kOneHalf);
    c.Write(" ");
  }
  c.Write("K clusters with");
  c.WriteNumber(freeClusters);
  c.Write("of");
  c.WriteNumber(totalClusters);
  c.Write("clusters free");
}

void ReportFatalError(std::int16_t status) {
  Console& c = Con();
  c.SetColours(kWhite, kBlack);
  c.Locate(25, 22);
  c.Write("TARNIX error:");
  c.WriteNumber(status);
  c.Bell();
  // The pause comes before the next line feed, which scrolls the screen because the cursor is on
  // row 25.
  PauseSeconds(4);
  c.WriteLine();
  c.Locate(c.CursorRow(), 22);
  c.Write("This demo has met with fatal error");
  c.WriteNumber(status);
  c.WriteLine("and is quitting.");
  c.WriteLine();
  c.End(1);
}

}  // namespace tarnix::demo
