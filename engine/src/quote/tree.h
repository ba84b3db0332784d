// The tree that large expansions group their members into: runs of at most eight members under
// nodes of at most eight children, so that no generated type, call or pattern names more than
// eight things and the tree is log8(N) deep.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::quote {

inline constexpr size_t kFanOut = 8;

// Whether the members' numbers, 0 to `members` - 1, fit in a byte: then the order in which a
// poll visits them is an array of bytes, which the shuffle moves less of.
[[nodiscard]] constexpr bool numbers_fit_a_byte(size_t members) { return members <= 256; }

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

// The number of nodes of the tree over `members` members, the root included: what a vector of
// every node's record reserves, so that records pointing into it never move.
[[nodiscard]] inline size_t node_count(TreeNode n) {
  if (n.leaf()) return 1;
  size_t count = 1;
  for (size_t j = 0; j < n.children(); ++j) count += node_count(n.child(j));
  return count;
}
[[nodiscard]] inline size_t node_count(size_t members) { return node_count(TreeNode{0, members}); }

}  // namespace vantrel::quote
