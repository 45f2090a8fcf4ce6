// Code page 437, the character set of the text screen, as Unicode: the
// terminal backend shows cells with it and tests compare screens with it.
#ifndef TARNIX_DEMO_CP437_H
#define TARNIX_DEMO_CP437_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix::demo {

char32_t Cp437ToUnicode(std::uint8_t ch);
// A string of code page 437 bytes in UTF-8.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace tarnix::demo

#endif  // TARNIX_DEMO_CP437_H
