// SPDX-License-Identifier: MIT
//
// Counts the words of a text with a key file used alone, as an index of
// (key, number) pairs: each word is a key, and the number stored with it is
// how often it occurs. Prints every word with its count in alphabetical
// order, then the totals. Usage: word_count FILE (or the text on standard
// input). It leaves WORDS.KEY in the current directory.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tarnix/tarnix.hpp"

namespace {

constexpr int kLongestWord = 24;

// Adds one to the count of `word`.
void Count(tnx::KeyFile& words, const std::string& word) {
  words.Assign(word, words.Find(word).value_or(0) + 1);
}

// Every word with its count, in alphabetical order; read only, so the file
// is taken as const.
void Print(const tnx::KeyFile& words) {
  for (const tnx::Entry& entry : words.Entries()) std::printf("%-*s %d\n", kLongestWord, entry.key.c_str(), entry.recno);
}

}  // namespace

int main(int argc, char** argv) {
  std::ifstream file;
  if (argc > 1) {
    file.open(argv[1]);
    if (!file) {
      std::fprintf(stderr, "word_count: cannot read %s\n", argv[1]);
      return 2;
    }
  }
  std::istream& in = argc > 1 ? file : std::cin;
  try {
    tnx::Session session(1, 0);
    tnx::KeyFile words = tnx::KeyFile::Create("WORDS.KEY", kLongestWord);
    long total = 0, tooLong = 0;
    std::string word;
    for (int c; (c = in.get()) != EOF || !word.empty();) {
      if (c != EOF && std::isalpha(c)) {
        word += static_cast<char>(std::tolower(c));
        continue;
      }
      if (word.empty()) continue;
      ++total;
      try {
        Count(words, word);
      } catch (const std::length_error&) {
        ++tooLong;   // the layer refuses a key longer than the key length; it never cuts one
      }
      word.clear();
    }
    Print(words);
    std::printf("%ld words, %d different, %ld longer than %d letters\n", total, words.Size(), tooLong, kLongestWord);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "word_count: %s\n", e.what());
    return 1;
  }
}
