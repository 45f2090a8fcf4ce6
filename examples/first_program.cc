// SPDX-License-Identifier: MIT
// The README's first program: a key file used alone, as a sorted index of
// keys with numbers.
#include <cstdio>
#include <tarnix/tarnix.hpp>

int main() {
  tnx::Session session;                                    // starts the library
  tnx::KeyFile fruit = tnx::KeyFile::OpenOrCreate("FRUIT.KEY", 12);   // keys of up to 12 bytes
  fruit.Insert("pear", 3);
  fruit.Insert("apple", 1);
  fruit.Insert("fig", 2);
  if (std::optional<std::int32_t> fig = fruit.Find("fig")) std::printf("fig is %d\n", *fig);
  for (const tnx::Entry& e : fruit.Entries()) std::printf("%s %d\n", e.key.c_str(), e.recno);
}
