// Test support for the core without R: a host that counts what it hands
// out and can be told to jump out of an allocation, as R's does, or to ask
// for an interrupt; read-only zero pages standing in for huge per-item
// arrays; and slow, obviously right models of the generator and the
// replicate procedure.
#ifndef QUORVEL_TEST_SUPPORT_H
#define QUORVEL_TEST_SUPPORT_H

#include <sys/mman.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "contract.h"
#include "host.h"
#include "ordering.h"
#include "resample.h"

namespace testing_support {

// Every block is handed out with its size in front and must come back.
struct HostLedger {
  std::size_t live_bytes = 0;
  std::size_t peak_bytes = 0;
  std::size_t live_blocks = 0;
  std::size_t requests = 0;
  std::size_t polls = 0;
};

// What the counting host is told to do besides counting.
struct HostScript {
  // From this request on (1 = the first), allocate jumps to `jump_target`
  // instead of returning; 0: never.
  std::size_t jump_from_request = 0;
  // From this poll on (1 = the first), an interrupt is requested; 0: never.
  std::size_t interrupt_from_poll = 0;
};

inline HostLedger& ledger() {
  static HostLedger the_ledger;
  return the_ledger;
}

inline HostScript& script() {
  static HostScript the_script;
  return the_script;
}

// Where a jumping allocation lands; set by jumped_out().
inline std::jmp_buf& jump_target() {
  static std::jmp_buf target;
  return target;
}

inline void* counting_allocate(std::size_t count, std::size_t size) {
  HostLedger& l = ledger();
  ++l.requests;
  if (script().jump_from_request != 0 && l.requests >= script().jump_from_request) {
    std::longjmp(jump_target(), 1);
  }
  const std::size_t bytes = count * size;
  auto* block = static_cast<std::size_t*>(std::calloc(1, bytes + 16));
  if (block == nullptr) std::abort();
  block[0] = bytes;
  l.live_bytes += bytes;
  l.peak_bytes = std::max(l.peak_bytes, l.live_bytes);
  ++l.live_blocks;
  return block + 2;
}

inline void counting_release(void* pointer) {
  auto* block = static_cast<std::size_t*>(pointer) - 2;
  HostLedger& l = ledger();
  l.live_bytes -= block[0];
  --l.live_blocks;
  std::free(block);
}

inline bool counting_interrupt_requested() {
  const std::size_t poll = ++ledger().polls;
  return script().interrupt_from_poll != 0 && poll >= script().interrupt_from_poll;
}

inline const quorvel::Host& counting_host() {
  static const quorvel::Host host = {counting_allocate, counting_release,
                                     counting_interrupt_requested};
  return host;
}

// Runs `call` and reports whether an allocation jumped out of it. Nothing
// in `call`'s frames may have a destructor, as with R's allocator.
template <class Call>
bool jumped_out(Call&& call) {
  if (setjmp(jump_target()) != 0) return true;
  call();
  return false;
}

inline void reset_ledger() {
  ledger() = HostLedger{};
  script() = HostScript{};
}

// `entries` read-only zero integers that take no memory until read, and
// little then: every page maps the kernel's shared zero page. Huge pages
// where the kernel offers them, so that reading spread-out items costs what
// reading spread-out memory costs rather than a fault per 4 KiB page.
// No entries, no mapping: data() is then null.
class ZeroArray {
 public:
  explicit ZeroArray(std::size_t entries) : bytes_(entries * 4), data_(nullptr) {
    if (bytes_ == 0) return;
    void* pages = mmap(nullptr, bytes_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (pages == MAP_FAILED) return;
#ifdef MADV_HUGEPAGE
    madvise(pages, bytes_, MADV_HUGEPAGE);
#endif
    data_ = static_cast<const int32_t*>(pages);
  }
  ~ZeroArray() {
    if (data_ != nullptr) munmap(const_cast<int32_t*>(data_), bytes_);
  }
  ZeroArray(const ZeroArray&) = delete;
  ZeroArray& operator=(const ZeroArray&) = delete;
  const int32_t* data() const { return data_; }

 private:
  std::size_t bytes_;
  const int32_t* data_;
};

// A small population with per-item arrays of exactly the length the source
// reads (N + 1 from the subtractive generator, N from rand()), so that the
// sanitizers catch a read past either end.
struct Layout {
  std::vector<int32_t> group, start, end;
};

inline Layout make_layout(int32_t n, quorvel::DrawSource source, unsigned salt) {
  const std::size_t entries = static_cast<std::size_t>(n) + (source == quorvel::DrawSource::subtractive);
  Layout layout{std::vector<int32_t>(entries), std::vector<int32_t>(entries),
                std::vector<int32_t>(entries)};
  unsigned state = salt * 2654435761u + 1u;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  int32_t position = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    layout.group[i] = static_cast<int32_t>(next() % 3);
    position += static_cast<int32_t>(next() % 20);
    layout.start[i] = position;
    layout.end[i] = position + static_cast<int32_t>(next() % 15);
  }
  return layout;
}

inline quorvel::ResampleRequest make_request(const Layout& layout, int32_t n, int32_t k, int32_t replicates,
                             int32_t gap_limit, std::vector<int32_t>& counts) {
  counts.assign(static_cast<std::size_t>(std::max(replicates, 1)), -9);
  return quorvel::ResampleRequest{{n, layout.group.data(), layout.start.data(), layout.end.data()},
                         k, replicates, gap_limit, counts.data()};
}

// The subtractive generator transcribed step by step, with its own state.
struct GeneratorModel {
  int64_t table[56] = {};
  int next_pos = 0;
  int lag_pos = 0;
  bool seeded = false;

  int32_t call(int32_t* seed, int32_t upper) {
    const int64_t big = 1000000000;
    if (*seed < 0 || !seeded) {
      seeded = true;
      int64_t magnitude = *seed;
      if (magnitude < 0) magnitude = -magnitude;
      int64_t x = 161803398 - magnitude;
      if (x < 0) x = -x;
      x %= big;
      table[55] = x;
      int64_t y = 1;
      for (int i = 1; i <= 54; ++i) {
        const int j = (21 * i) % 55;
        table[j] = y;
        y = x - y;
        if (y < 0) y += big;
        x = table[j];
      }
      for (int pass = 1; pass <= 4; ++pass) {
        for (int i = 1; i <= 55; ++i) {
          table[i] -= table[1 + (i + 30) % 55];
          if (table[i] < 0) table[i] += big;
        }
      }
      next_pos = 0;
      lag_pos = 31;
      *seed = 1;
    }
    if (++next_pos == 56) next_pos = 1;
    if (++lag_pos == 56) lag_pos = 1;
    int64_t d = table[next_pos] - table[lag_pos];
    if (d < 0) d += big;
    table[next_pos] = d;
    const double unit = static_cast<double>(d) * 1.0e-9;
    return static_cast<int32_t>(unit * static_cast<double>(upper) + 1.0);
  }
};

// The replicate procedure as first described: a linear scan over the items
// accepted so far, qsort, and the count with the gap taken exactly.
template <class Draw>
void model_replicates(const quorvel::ResampleRequest& request, Draw draw) {
  const int32_t k = request.sample_size;
  std::vector<int32_t> drawn(static_cast<std::size_t>(std::max(k, 0)));
  for (int32_t r = 0; r < request.replicates; ++r) {
    int32_t filled = 0;
    while (filled < k) {
      const int32_t item = draw();
      if (std::find(drawn.begin(), drawn.begin() + filled, item) == drawn.begin() + filled) {
        drawn[static_cast<std::size_t>(filled++)] = item;
      }
    }
    if (k > 1) std::qsort(drawn.data(), drawn.size(), 4, quorvel::compare_items);
    int32_t hits = 0;
    const quorvel::Population& p = request.population;
    for (int32_t j = 0; j + 1 < k; ++j) {
      const int32_t a = drawn[static_cast<std::size_t>(j)];
      const int32_t b = drawn[static_cast<std::size_t>(j + 1)];
      if (p.group[b] == p.group[a] &&
          static_cast<int64_t>(p.start[b]) - static_cast<int64_t>(p.end[a]) < request.gap_limit) {
        ++hits;
      }
    }
    request.counts[r] = hits;
  }
}

// The number of distinct item numbers the seeded draw yields for n >= 1:
// every table value 0..10^9-1 scaled as the generator scales it, the steps
// of that non-decreasing sequence counted. About a second per population;
// remembered.
inline int64_t model_reachable(int32_t n) {
  static std::map<int32_t, int64_t> known;
  const auto found = known.find(n);
  if (found != known.end()) return found->second;
  int64_t distinct = 1;
  int32_t previous = 1;  // table value 0 gives item 1
  for (int32_t d = 1; d < 1000000000; ++d) {
    const double unit = static_cast<double>(d) * 1.0e-9;
    const auto item = static_cast<int32_t>(unit * static_cast<double>(n) + 1.0);
    distinct += item != previous;
    previous = item;
  }
  return known[n] = distinct;
}

// Whether a request can be honoured, worked out independently of the core.
// Populations below 5 * 10^8 are taken as whole: checked against the count
// in the core's tests.
inline bool model_accepts(quorvel::DrawSource source, int32_t k, int32_t n, int32_t replicates) {
  if (k < 0) return false;
  if (!quorvel::draws_due(k, replicates)) return true;
  if (n < 1) return false;
  if (source == quorvel::DrawSource::clock) {
    return k <= std::min<int64_t>(n, static_cast<int64_t>(RAND_MAX) + 1);
  }
  if (k > std::min<int32_t>(n, 1000000000)) return false;
  return n <= 500000000 || k <= model_reachable(n);
}

}  // namespace testing_support

#endif
