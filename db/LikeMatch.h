#pragma once
// The LIKE matching loop over already case-folded characters, shared by the
// Unicode path (UTF-16 code units) and the SQLite fast path (ASCII bytes), so
// both give the same answer for the same folded input.
#include <cstddef>

namespace fv::detail {

// '%' any run, '_' one character, `esc` (when hasEscape) makes the next
// character literal; an escape as the last character stands for itself.
// '%' backtracks to the last star only (linear in practice).
template <typename Char>
bool likeMatchFolded(const Char *p, std::ptrdiff_t pn, const Char *s, std::ptrdiff_t sn, bool hasEscape, Char esc) {
  std::ptrdiff_t pi = 0, si = 0, starP = -1, starS = 0;
  while (si < sn) {
    if (pi < pn) {
      Char ch = p[pi];
      bool literal = false;
      std::ptrdiff_t width = 1;
      if (hasEscape && ch == esc && pi + 1 < pn) {
        literal = true;
        ch = p[pi + 1];
        width = 2;
      }
      if (!literal && ch == Char('%')) {
        starP = pi++;
        starS = si;
        continue;
      }
      if ((!literal && ch == Char('_')) || ch == s[si]) {
        pi += width;
        ++si;
        continue;
      }
    }
    if (starP < 0) return false;
    pi = starP + 1;
    si = ++starS;
  }
  while (pi < pn && p[pi] == Char('%') && (!hasEscape || p[pi] != esc)) ++pi;
  return pi == pn;
}

} // namespace fv::detail
