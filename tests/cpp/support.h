// Test support for the core without R: a host that counts and checks what
// it hands out, read-only zero pages standing in for huge per-item arrays,
// and slow, obviously right models of the generator and the replicate
// procedure.
#ifndef QUORVEL_TEST_SUPPORT_H
#define QUORVEL_TEST_SUPPORT_H

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host.h"
#include "resample.h"

namespace testing_support {

// Every block is handed out with its size in front and must come back.
struct HostLedger {
  std::size_t live_bytes = 0;
  std::size_t peak_bytes = 0;
  std::size_t live_blocks = 0;
  std::size_t requests = 0;
};

inline HostLedger& ledger() {
  static HostLedger the_ledger;
  return the_ledger;
}

inline void* counting_allocate(std::size_t count, std::size_t size) {
  const std::size_t bytes = count * size;
  auto* block = static_cast<std::size_t*>(std::calloc(1, bytes + 16));
  if (block == nullptr) std::abort();
  block[0] = bytes;
  HostLedger& l = ledger();
  l.live_bytes += bytes;
  l.peak_bytes = std::max(l.peak_bytes, l.live_bytes);
  ++l.live_blocks;
  ++l.requests;
  return block + 2;
}

inline void counting_release(void* pointer) {
  auto* block = static_cast<std::size_t*>(pointer) - 2;
  HostLedger& l = ledger();
  l.live_bytes -= block[0];
  --l.live_blocks;
  std::free(block);
}

inline const quorvel::Host& counting_host() {
  static const quorvel::Host host = {counting_allocate, counting_release};
  return host;
}

inline void reset_ledger() { ledger() = HostLedger{}; }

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

// Whether a request can be honoured, worked out independently of the core.
inline bool model_accepts(quorvel::DrawSource source, int32_t k, int32_t n, int32_t replicates) {
  if (k < 0) return false;
  if (replicates < 1 || k == 0) return true;
  if (n < 1) return false;
  const int64_t limit = source == quorvel::DrawSource::subtractive
                            ? int64_t{1000000000}
                            : static_cast<int64_t>(RAND_MAX) + 1;
  return k <= std::min<int64_t>(n, limit);
}

}  // namespace testing_support

#endif
