// Prefix counts and longest runs of a draw by taking its items out in
// reverse; see prefix_counts.h.
#include "prefix_counts.h"

#include <algorithm>

#include "draws.h"

namespace quorvel {
namespace engine {

namespace {

// The draw's items in ascending order, into `sorted`: read off the bitmap
// while it has few words per item drawn (2,000 genes drawn of 20,000 read
// 313 words), else sorted directly.
void sort_items(const int32_t* items, uint32_t count, const uint64_t* bitmap, uint32_t size,
                int32_t* sorted) {
  const std::size_t words = bitmap_words(size);
  if (words <= std::size_t{8} * count) {
    uint32_t at = 0;
    for (std::size_t w = 0; w < words && at < count; ++w) {
      uint64_t bits = bitmap[w];
      while (bits != 0) {
        sorted[at++] = static_cast<int32_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
        bits &= bits - 1;
      }
    }
    return;
  }
  std::copy(items, items + count, sorted);
  std::sort(sorted, sorted + count);
}

// Labels `n` ranks from `from` on, stepping through `next` (before or
// after), as run `label`.
void relabel(int32_t from, int32_t n, const int32_t* next, int32_t label, int32_t* run_of) {
  for (int32_t i = 0; i < n; ++i) {
    run_of[from] = label;
    from = next[from];
  }
}

// The runs of two or more items among the ranks still in the draw, and
// the size of the longest (1 when there is none). An item close to neither
// neighbour is no run's: most items of a sparse draw are such, and cost
// nothing here. Only ranks in runs of two or more have a valid label; a
// rank left alone keeps a stale one, which is never read, because an item
// can only come to a run again by a join, which labels it.
class Runs {
 public:
  Runs(RunScratch scratch, const int32_t* sorted, const int32_t* sorted_last,
       const int32_t* before, const int32_t* after, int32_t top)
      : s_(scratch), sorted_(sorted), sorted_last_(sorted_last), before_(before),
        after_(after), top_(top) {}

  // The runs of the whole draw, from the ranks close to the rank before
  // them (`close_ranks`, `n` of them, ascending): consecutive ranks there
  // make one run, with the rank before the first.
  void start(const int32_t* close_ranks, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t r = close_ranks[i];
      if (i == 0 || close_ranks[i - 1] != r - 1) {
        s_.run_size[labels_] = 1;
        s_.run_of[r - 1] = labels_++;
      }
      s_.run_of[r] = labels_ - 1;
      ++s_.run_size[labels_ - 1];
    }
    for (int32_t l = 0; l < labels_; ++l) {
      const int32_t size = s_.run_size[l];
      ++s_.runs_of_size[size];
      if (size > longest_) longest_ = size;
    }
  }

  // Items of the longest run.
  int32_t longest() const { return longest_; }

  // Takes rank x, in a run (close to p or to s), out from between p and s
  // (-1 and top + 1: none), its links to them already cut, and returns the
  // longest run's size. close_px, close_xs and close_ps say which of the
  // three pairs are close; close_ps implies close_px. Out of line: it runs
  // for a few items of a sparse draw, and the loop that calls it keeps its
  // registers.
  __attribute__((noinline)) int32_t take_out(int32_t x, int32_t p, int32_t s, bool close_px,
                                             bool close_xs, bool close_ps) {
    const int32_t label = s_.run_of[x];
    const int32_t n = s_.run_size[label];
    --s_.runs_of_size[n];
    if (close_px && close_xs && !close_ps) {
      split(label, n - 1, p, s);
    } else if (close_ps && !close_xs) {
      join(label, n - 1, p, s);
    } else {
      // x ends its run or sits inside it (p and s stay close).
      s_.run_size[label] = n - 1;
      count(n - 1);
    }
    while (longest_ > 1 && s_.runs_of_size[longest_] == 0) --longest_;
    return longest_;
  }

 private:
  bool close_to_next(int32_t r, int32_t next) const {
    return sorted_[next] <= sorted_last_[r];
  }

  // A run of n items, counted when it is a run of two or more.
  void count(int32_t n) {
    if (n > 1) ++s_.runs_of_size[n];
  }

  // The run of `left` items up to p and `right` from s, n in all, after
  // x between them is gone: whichever part a walk outwards from both ends
  // in step finishes first gets a new label.
  void split(int32_t label, int32_t n, int32_t p, int32_t s) {
    int32_t l = p, r = s, left = 1, right = 1;
    bool left_first;
    for (;;) {
      const int32_t lp = before_[l];
      if (lp < 0 || !close_to_next(lp, l)) {
        left_first = true;
        break;
      }
      l = lp;
      ++left;
      const int32_t rn = after_[r];
      if (rn > top_ || !close_to_next(r, rn)) {
        left_first = false;
        break;
      }
      r = rn;
      ++right;
    }
    const int32_t part = left_first ? left : right;
    if (part > 1) {
      const int32_t fresh = labels_++;
      if (left_first) {
        relabel(p, part, before_, fresh, s_.run_of);
      } else {
        relabel(s, part, after_, fresh, s_.run_of);
      }
      s_.run_size[fresh] = part;
      count(part);
    }
    s_.run_size[label] = n - part;
    count(n - part);
  }

  // The n items left of x's run, ending at p, join s's run of m; the
  // smaller part takes the other's label, and s alone takes x's run's.
  void join(int32_t label, int32_t n, int32_t p, int32_t s) {
    const int32_t next = after_[s];
    const bool s_alone = next > top_ || !close_to_next(s, next);
    if (s_alone) {
      s_.run_of[s] = label;
      s_.run_size[label] = n + 1;
      count(n + 1);
    } else {
      const int32_t other = s_.run_of[s];
      const int32_t m = s_.run_size[other];
      --s_.runs_of_size[m];
      if (n <= m) {
        relabel(p, n, before_, other, s_.run_of);
        s_.run_size[other] = n + m;
      } else {
        relabel(s, m, after_, label, s_.run_of);
        s_.run_size[label] = n + m;
      }
      count(n + m);
    }
    if (s_.run_size[s_.run_of[s]] > longest_) longest_ = s_.run_size[s_.run_of[s]];
  }

  RunScratch s_;
  const int32_t* sorted_;
  const int32_t* sorted_last_;
  const int32_t* before_;
  const int32_t* after_;
  int32_t top_;
  int32_t labels_ = 0;
  int32_t longest_ = 1;
};

// Both forms of prefix_counts(); with_runs fills `longest` as well.
template <bool with_runs>
void count_prefixes(const int32_t* items, uint32_t count, const uint64_t* bitmap, uint32_t size,
                    const int32_t* last, PrefixScratch scratch, RunScratch run_scratch,
                    int32_t* counts, int32_t* longest) {
  if (count == 0) return;
  int32_t* sorted = scratch.sorted;
  int32_t* sorted_last = scratch.sorted_last;
  int32_t* before = scratch.before;
  int32_t* after = scratch.after;
  sort_items(items, count, bitmap, size, sorted);
  const auto top = static_cast<int32_t>(count) - 1;
  Runs runs(run_scratch, sorted, sorted_last, before, after, top);
  int32_t pairs = 0;
  // The ranks close to the rank before them, listed without a branch on
  // `close` (which waits for the load of `last` it depends on), in
  // `longest` until its own values are written.
  int32_t* close_ranks = longest;
  for (int32_t r = 0; r <= top; ++r) {
    scratch.rank[sorted[r]] = r;
    sorted_last[r] = last[sorted[r]];
    before[r] = r - 1;
    after[r] = r + 1;
    const bool close = r > 0 && sorted[r] <= sorted_last[r - 1];
    if constexpr (with_runs) close_ranks[pairs] = r;
    pairs += close;
  }
  if (with_runs) runs.start(close_ranks, pairs);
  int32_t run = runs.longest();
  // Ranks -1 and count stand for no neighbour.
  for (int32_t j = top; j > 0; --j) {
    counts[j] = pairs;
    const int32_t x = scratch.rank[items[j]];
    const int32_t p = before[x];
    const int32_t s = after[x];
    if constexpr (!with_runs) {
      if (p >= 0) {
        pairs -= sorted[x] <= sorted_last[p];
        after[p] = s;
      }
      if (s <= top) {
        pairs -= sorted[s] <= sorted_last[x];
        before[s] = p;
      }
      if (p >= 0 && s <= top) pairs += sorted[s] <= sorted_last[p];
    } else {
      const bool close_px = p >= 0 && sorted[x] <= sorted_last[p];
      const bool close_xs = s <= top && sorted[s] <= sorted_last[x];
      const bool close_ps = p >= 0 && s <= top && sorted[s] <= sorted_last[p];
      pairs += static_cast<int32_t>(close_ps) - close_px - close_xs;
      if (p >= 0) after[p] = s;
      if (s <= top) before[s] = p;
      longest[j] = run - 1;
      // An item close to neither neighbour was in no run.
      if (close_px || close_xs) run = runs.take_out(x, p, s, close_px, close_xs, close_ps);
    }
  }
  counts[0] = 0;
  if (with_runs) longest[0] = 0;
}

}  // namespace

void prefix_counts(const int32_t* items, uint32_t count, const uint64_t* bitmap, uint32_t size,
                   const int32_t* last, PrefixScratch scratch, int32_t* counts) {
  count_prefixes<false>(items, count, bitmap, size, last, scratch, RunScratch{}, counts,
                        nullptr);
}

void prefix_counts(const int32_t* items, uint32_t count, const uint64_t* bitmap, uint32_t size,
                   const int32_t* last, PrefixScratch scratch, RunScratch runs,
                   int32_t* counts, int32_t* longest) {
  count_prefixes<true>(items, count, bitmap, size, last, scratch, runs, counts, longest);
}

}  // namespace engine
}  // namespace quorvel
