// SPDX-License-Identifier: MIT
// tnx tree: a key file's B-tree as a text outline, or as Graphviz DOT.
#include <cstdio>
#include <string>

#include "tarnix/tarnix_files.h"
#include "tools/tnx/text.h"
#include "tools/tnx/tool.h"

namespace tnxtool {

namespace {

// A key for people; the file's own first entry, all zero bytes, by name.
std::string Shown(const std::uint8_t* key, std::size_t n) {
  bool zero = true;
  for (std::size_t i = 0; i < n && zero; ++i) zero = key[i] == 0;
  return zero ? "(first entry)" : Readable(key, n);
}

// Text in a DOT string: quotes and backslashes escaped.
std::string DotText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int RunTree(const TreeOptions& options) {
  tarnix::files::KeyFile key;
  if (const int read = ReadWhole(options.file, key); read != kDone) return read;
  if (RefusedCutShort(key)) return kRefused;
  const std::size_t keyLength = key.header().keyLength;
  if (keyLength < 1 || keyLength > 64) {
    Complain(options.file, "the key length " + std::to_string(keyLength) + " is impossible");
    return kRefused;
  }
  const int depth = options.depth;
  if (options.dot) {
    std::printf("digraph \"%s\" {\n", DotText(options.file).c_str());
    std::printf("  node [shape=box, fontname=\"monospace\", fontsize=10];\n");
  }
  tarnix::files::ForEachNode(key, [&](const tarnix::files::TreeNode& node) {
    if (depth > 0 && node.level > depth) return;
    const std::string first = Shown(node.firstKey, keyLength);
    const std::string last = Shown(node.lastKey, keyLength);
    if (!options.dot) {
      std::printf("%*snode %u: %d entries, %s .. %s\n", 2 * (node.level - 1), "", node.number, node.entries,
                  first.c_str(), last.c_str());
      return;
    }
    std::printf("  n%u [label=\"node %u, %d entries\\n%s .. %s\"];\n", node.number, node.number, node.entries,
                DotText(first).c_str(), DotText(last).c_str());
    if (depth > 0 && node.level == depth) return;
    for (const std::uint16_t child : node.children) std::printf("  n%u -> n%u;\n", node.number, child);
  });
  if (options.dot) std::printf("}\n");
  return kDone;
}

}  // namespace tnxtool
