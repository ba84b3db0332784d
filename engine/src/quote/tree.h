// The tree that large expansions group their members into: runs of at most eight members under
// nodes of at most eight children, so that no generated type, call or pattern names more than
// eight things and the tree is log8(N) deep. A node travels through a nested argument (quote.h)
// as one number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quote/quote.h"

namespace vantrel::quote {

inline constexpr size_t kFanOut = 8;

// The members [first, last). Up to kFanOut of them the node is a leaf; otherwise its children
// hold consecutive runs of the largest power of kFanOut below its size (the last run what is
// left), so a node never has more than kFanOut children and the tree is as full as can be, with
// few distinct node sizes.
struct TreeNode {
  size_t first = 0;
  size_t last = 0;
  [[nodiscard]] size_t size() const { return last - first; }
  [[nodiscard]] bool leaf() const { return size() <= kFanOut; }
  [[nodiscard]] size_t child_size() const {
    size_t run = kFanOut;
    while (run * kFanOut < size()) run *= kFanOut;
    return run;
  }
  // A leaf's members, or an inner node's children.
  [[nodiscard]] size_t children() const {
    return leaf() ? size() : (size() + child_size() - 1) / child_size();
  }
  [[nodiscard]] TreeNode child(size_t j) const {
    const size_t from = first + j * child_size();
    const size_t to = from + child_size();
    return {from, to < last ? to : last};
  }
};

// A node as a nested argument's number, and back: its first and last member (inputs have fewer
// than 2^32 tokens).
[[nodiscard]] inline uint64_t pack(TreeNode n) {
  return (static_cast<uint64_t>(n.first) << 32) | n.last;
}
[[nodiscard]] inline TreeNode unpack(uint64_t v) {
  return {static_cast<size_t>(v >> 32), static_cast<size_t>(v & 0xffffffffU)};
}

// The children of inner node `n` as nested arguments, each written by `write` from `context`.
[[nodiscard]] inline Vec<Arg> nested_children(TreeNode n,
                                              void (*write)(Out&, const void*, uint64_t),
                                              const void* context) {
  Vec<Arg> children;
  children.reserve(n.children());
  for (size_t j = 0; j < n.children(); ++j) {
    children.emplace_back(Nested{write, context, pack(n.child(j))});
  }
  return children;
}

}  // namespace vantrel::quote
