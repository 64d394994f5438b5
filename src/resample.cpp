// The replicate procedure, written once and run by both resamplers with their
// own source of draws.
//
// One replicate draws k distinct item numbers by rejection, orders them and
// counts the neighbouring pairs that share a group and lie closer than the
// gap limit. Every generator call is made in the same order as a plain
// "scan the accepted items, then qsort" procedure would make it, and a draw is
// accepted exactly when it is new in the replicate, so the counts and the
// generator's stream are the same; only the bookkeeping around the draws is
// faster:
//   - membership is a bitset over the item numbers while the population is
//     at most about a thousand times the sample, and an open-addressing hash
//     set sized to the sample beyond that, so scratch memory follows the
//     smaller of the two;
//   - a sample that is dense in the population is read off the bitset in
//     order, and its pairs counted on the way; otherwise it is bucket
//     sorted: the draws are spread evenly over the item numbers, so about one
//     lands in each of 2k buckets, and an insertion sort that moves items
//     only within their bucket finishes it.
#include "resample.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "subtractive_generator.h"

namespace quorvel {

namespace {

constexpr int32_t kSubtractiveDistinct = SubtractiveGenerator::kModulus;

// Population-to-sample ratio up to which membership uses a bitset.
constexpr int64_t kBitsetMaxRatio = 1000;
// A bitset is read off in order, instead of sorting the sample, while it has
// at most this many 64-bit words per sampled item.
constexpr int64_t kReadOffMaxWordsPerItem = 4;
// A bucket holding more items than this is handed to std::sort, so that
// no input makes the finishing pass quadratic.
constexpr std::size_t kInsertionSortMax = 16;
// Buckets per sampled item: with few items per bucket the finishing pass
// rarely has to move anything.
constexpr std::size_t kBucketsPerItem = 2;

int bit_width(uint32_t value) { return value == 0 ? 0 : 32 - __builtin_clz(value); }

// Where the scratch memory of one call goes. Sizes are in elements.
struct ScratchPlan {
  std::size_t sample_size = 0;
  bool use_bitset = false;
  bool read_off = false;
  std::size_t bitset_words = 0;
  std::size_t hash_slots = 0;  // a power of two, or 0
  int hash_shift = 0;
  std::size_t bucket_count = 0;  // a power of two, or 0 when reading off
  int bucket_shift = 0;          // bucket of item i: (i * bucket_count) >> shift
};

ScratchPlan plan_scratch(int32_t sample_size, int32_t max_item) {
  ScratchPlan plan;
  const int64_t k = sample_size;
  const int64_t items = static_cast<int64_t>(max_item) + 1;  // numbers 0..max_item
  if (k == 0) return plan;
  plan.sample_size = static_cast<std::size_t>(k);

  if (items <= kBitsetMaxRatio * k) {
    plan.use_bitset = true;
    plan.bitset_words = static_cast<std::size_t>((items + 63) / 64);
    plan.read_off = static_cast<int64_t>(plan.bitset_words) <= kReadOffMaxWordsPerItem * k;
  } else {
    // Load factor between 1/4 and 1/2 keeps probe sequences short.
    std::size_t slots = 16;
    int bits = 4;
    while (slots < static_cast<std::size_t>(2 * k)) {
      slots <<= 1;
      ++bits;
    }
    plan.hash_slots = slots;
    plan.hash_shift = 32 - bits;
  }

  if (!plan.read_off) {
    std::size_t buckets = 1;
    while (buckets < kBucketsPerItem * static_cast<std::size_t>(k)) buckets <<= 1;
    plan.bucket_count = buckets;
    plan.bucket_shift = bit_width(static_cast<uint32_t>(max_item));
  }
  return plan;
}

// Scratch storage beyond the sample itself, one block from the host.
struct Scratch {
  uint64_t* bitset;
  int32_t* hash_table;  // kEmptySlot marks a free slot
  int32_t* sort_buffer;     // k items
  uint32_t* bucket_starts;  // bucket_count offsets
  void* block;
};

constexpr int32_t kEmptySlot = -1;  // item numbers are never negative

std::size_t scratch_bytes(const ScratchPlan& plan) {
  const std::size_t sort_bytes =
      plan.bucket_count == 0 ? 0 : 4 * (plan.sample_size + plan.bucket_count);
  return 8 * plan.bitset_words + 4 * plan.hash_slots + sort_bytes;
}

Scratch obtain_scratch(const Host& host, const ScratchPlan& plan) {
  Scratch scratch{};
  const std::size_t words = (scratch_bytes(plan) + 7) / 8;
  if (words == 0) return scratch;
  scratch.block = host.allocate(words, 8);
  // 8-byte parts first, so every part stays aligned.
  char* cursor = static_cast<char*>(scratch.block);
  if (plan.bitset_words > 0) {
    scratch.bitset = reinterpret_cast<uint64_t*>(cursor);
    cursor += 8 * plan.bitset_words;
  }
  if (plan.hash_slots > 0) {
    scratch.hash_table = reinterpret_cast<int32_t*>(cursor);
    cursor += 4 * plan.hash_slots;
    std::memset(scratch.hash_table, 0xff, 4 * plan.hash_slots);
  }
  if (plan.bucket_count > 0) {
    scratch.sort_buffer = reinterpret_cast<int32_t*>(cursor);
    cursor += 4 * plan.sample_size;
    scratch.bucket_starts = reinterpret_cast<uint32_t*>(cursor);
  }
  return scratch;
}

// Inserts `item` unless it is present; returns whether it was new.
inline bool insert_bit(uint64_t* bitset, int32_t item) {
  uint64_t& word = bitset[static_cast<uint32_t>(item) >> 6];
  const uint64_t bit = uint64_t{1} << (item & 63);
  if (word & bit) return false;
  word |= bit;
  return true;
}

inline bool insert_hashed(int32_t* table, std::size_t slots, int shift, int32_t item) {
  const std::size_t mask = slots - 1;
  std::size_t slot = (static_cast<uint32_t>(item) * 0x9E3779B1u) >> shift;
  for (;;) {
    const int32_t held = table[slot];
    if (held == item) return false;
    if (held == kEmptySlot) {
      table[slot] = item;
      return true;
    }
    slot = (slot + 1) & mask;
  }
}

// Sorts n distinct non-negative items below 2^plan.bucket_shift: one counting
// pass scatters them into buckets by their leading bits, then an insertion
// sort finishes the job. Items never move past a bucket boundary, so while
// every bucket is small that pass costs O(n); a large bucket, which evenly
// spread draws make rare, is given to std::sort instead. The result goes back
// into `items`.
void bucket_sort(int32_t* items, std::size_t n, const ScratchPlan& plan, int32_t* buffer,
                 uint32_t* starts) {
  const std::size_t buckets = plan.bucket_count;
  const int shift = plan.bucket_shift;
  auto bucket_of = [&](int32_t item) {
    return static_cast<std::size_t>((static_cast<uint64_t>(item) * buckets) >> shift);
  };
  std::memset(starts, 0, 4 * buckets);
  for (std::size_t i = 0; i < n; ++i) ++starts[bucket_of(items[i])];
  // Running total in a register: summing in place would make each step wait
  // for the store of the step before.
  uint32_t total = 0;
  uint32_t largest = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const uint32_t size = starts[b];
    largest = std::max(largest, size);
    starts[b] = total;
    total += size;
  }
  // starts[b] is where bucket b begins; the scatter advances it to its end.
  for (std::size_t i = 0; i < n; ++i) buffer[starts[bucket_of(items[i])]++] = items[i];

  if (largest <= kInsertionSortMax) {
    for (std::size_t i = 1; i < n; ++i) {
      const int32_t value = buffer[i];
      std::size_t j = i;
      for (; j > 0 && buffer[j - 1] > value; --j) buffer[j] = buffer[j - 1];
      buffer[j] = value;
    }
  } else {
    std::size_t begin = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
      std::sort(buffer + begin, buffer + starts[b]);
      begin = starts[b];
    }
  }
  std::memcpy(items, buffer, 4 * n);
}

// Whether neighbours a < b of the ordered sample make a close pair.
inline int32_t is_close_pair(const Population& population, int32_t a, int32_t b,
                             int32_t gap_limit) {
  // The gap is taken in 64 bits: the difference of two 32-bit coordinates
  // can exceed the 32-bit range, and wrapping it would turn far into close.
  const int64_t gap = static_cast<int64_t>(population.start[b]) - population.end[a];
  return (population.group[b] == population.group[a]) & (gap < gap_limit);
}

int32_t count_close_pairs(const int32_t* sorted, int32_t k, const Population& population,
                          int32_t gap_limit) {
  int32_t hits = 0;
  for (int32_t j = 0; j + 1 < k; ++j) {
    hits += is_close_pair(population, sorted[j], sorted[j + 1], gap_limit);
  }
  return hits;
}

// Counts the close pairs of the sample held in a bitset, reading its items
// off in ascending order and clearing the bitset as it goes.
int32_t read_off_and_count(uint64_t* bitset, std::size_t words, const Population& population,
                           int32_t gap_limit) {
  int32_t hits = 0;
  int32_t previous = -1;
  for (std::size_t w = 0; w < words; ++w) {
    uint64_t bits = bitset[w];
    if (bits == 0) continue;
    bitset[w] = 0;
    const int32_t base = static_cast<int32_t>(w * 64);
    if (previous < 0) {
      previous = base + __builtin_ctzll(bits);
      bits &= bits - 1;
    }
    for (; bits != 0; bits &= bits - 1) {
      const int32_t item = base + __builtin_ctzll(bits);
      hits += is_close_pair(population, previous, item, gap_limit);
      previous = item;
    }
  }
  return hits;
}

// The replicate procedure. `source.next()` returns one draw; it is called
// exactly k plus the number of duplicates met times per replicate.
template <class Source>
void run_replicates(const ResampleRequest& request, int32_t* drawn, int32_t* draw_cell,
                    const ScratchPlan& plan, const Scratch& scratch, Source& source) {
  const int32_t k = request.sample_size;
  for (int32_t r = 0; r < request.replicates; ++r) {
    if (plan.read_off) {
      // The bitset alone holds the sample, in order.
      for (int32_t filled = 0; filled < k;) {
        filled += insert_bit(scratch.bitset, *draw_cell = source.next());
      }
      request.counts[r] = read_off_and_count(scratch.bitset, plan.bitset_words,
                                             request.population, request.gap_limit);
      continue;
    }
    if (plan.use_bitset) {
      for (int32_t filled = 0; filled < k;) {
        const int32_t item = *draw_cell = source.next();
        if (insert_bit(scratch.bitset, item)) drawn[filled++] = item;
      }
      // Every set bit belongs to a drawn item, so whole words can go.
      for (int32_t j = 0; j < k; ++j) {
        scratch.bitset[static_cast<uint32_t>(drawn[j]) >> 6] = 0;
      }
    } else if (k > 0) {
      for (int32_t filled = 0; filled < k;) {
        const int32_t item = *draw_cell = source.next();
        if (insert_hashed(scratch.hash_table, plan.hash_slots, plan.hash_shift, item)) {
          // A population this much larger than the sample rarely sits in
          // cache: start fetching what the count will read.
          __builtin_prefetch(request.population.group + item);
          __builtin_prefetch(request.population.start + item);
          __builtin_prefetch(request.population.end + item);
          drawn[filled++] = item;
        }
      }
      std::memset(scratch.hash_table, 0xff, 4 * plan.hash_slots);
    }
    if (k > 1) {
      bucket_sort(drawn, static_cast<std::size_t>(k), plan, scratch.sort_buffer,
                  scratch.bucket_starts);
    }
    request.counts[r] = count_close_pairs(drawn, k, request.population, request.gap_limit);
  }
}

// Obtains the scratch memory of one call, runs the replicates and releases
// it. `max_item` is the largest item number the source can return.
template <class Source>
void resample_with(const Host& host, const ResampleRequest& request, int32_t max_item,
                   Source& source) {
  const int32_t k = request.sample_size;
  const ScratchPlan plan = plan_scratch(request.replicates > 0 ? k : 0, max_item);
  int32_t* drawn = static_cast<int32_t*>(host.allocate(static_cast<std::size_t>(k), 4));
  int32_t* draw_cell = static_cast<int32_t*>(host.allocate(1, 4));
  const Scratch scratch = obtain_scratch(host, plan);
  source.begin();
  run_replicates(request, drawn, draw_cell, plan, scratch, source);
  source.finish();
  if (scratch.block != nullptr) host.release(scratch.block);
  host.release(drawn);
  host.release(draw_cell);
}

// Draws 1..N from the process-wide subtractive generator.
class SubtractiveSource {
 public:
  SubtractiveSource(int32_t* seed, const ResampleRequest& request)
      : seed_(seed),
        upper_(request.population.size),
        draws_due_(request.replicates >= 1 && request.sample_size >= 1) {}

  // Only the first draw of a call can reseed: that writes 1 into the seed
  // cell, so every later draw continues the stream. Drawing from a local
  // copy lets the compiler keep the cursors in registers; nothing else can
  // touch the shared state during the call. No draw, no change.
  void begin() {
    if (!draws_due_) return;
    process_generator().reseed_if_due(seed_);
    local_ = process_generator();
  }
  int32_t next() { return local_.draw(upper_); }
  void finish() {
    if (draws_due_) process_generator() = local_;
  }

 private:
  int32_t* seed_;
  int32_t upper_;
  bool draws_due_;
  SubtractiveGenerator local_{};
};

// Draws 0..N-1 from rand(), reseeded from the clock at every call.
class ClockSource {
 public:
  explicit ClockSource(int32_t upper) : upper_(upper) {}
  void begin() { std::srand(static_cast<unsigned>(std::time(nullptr))); }
  int32_t next() { return modulo_draw(upper_); }
  void finish() {}

 private:
  int32_t upper_;
};

}  // namespace

int64_t distinct_draws(DrawSource source, int32_t population) {
  if (population < 1) return 0;
  const int64_t limit = source == DrawSource::subtractive
                            ? int64_t{kSubtractiveDistinct}
                            : static_cast<int64_t>(RAND_MAX) + 1;
  return std::min<int64_t>(population, limit);
}

bool check_resample(DrawSource source, int32_t sample_size, int32_t population,
                    int32_t replicates, char* message, std::size_t length) {
  if (sample_size < 0) {
    std::snprintf(message, length, "`sample_size` must be zero or positive, not %d.",
                  static_cast<int>(sample_size));
    return false;
  }
  const bool draws_due = replicates >= 1 && sample_size >= 1;
  if (!draws_due) return true;
  if (population < 1) {
    std::snprintf(message, length,
                  "`population` must be at least 1 when items are drawn, not %d.",
                  static_cast<int>(population));
    return false;
  }
  const int64_t distinct = distinct_draws(source, population);
  if (sample_size > distinct) {
    if (distinct == population) {
      std::snprintf(message, length,
                    "`sample_size` must be at most the population size (%d), not %d.",
                    static_cast<int>(population), static_cast<int>(sample_size));
    } else {
      std::snprintf(message, length,
                    "`sample_size` must be at most %lld, the number of distinct items the "
                    "generator can draw from a population of %d, not %d.",
                    static_cast<long long>(distinct), static_cast<int>(population),
                    static_cast<int>(sample_size));
    }
    return false;
  }
  return true;
}

bool check_modulo_draw(int32_t upper, char* message, std::size_t length) {
  if (upper >= 1) return true;
  std::snprintf(message, length, "`upper` must be at least 1, not %d.",
                static_cast<int>(upper));
  return false;
}

int32_t modulo_draw(int32_t upper) { return static_cast<int32_t>(std::rand() % upper); }

int compare_items(const void* x, const void* y) {
  const int32_t a = *static_cast<const int32_t*>(x);
  const int32_t b = *static_cast<const int32_t*>(y);
  return (a > b) - (a < b);
}

void resample_subtractive(const Host& host, int32_t* seed, const ResampleRequest& request) {
  SubtractiveSource source(seed, request);
  resample_with(host, request, request.population.size, source);
}

void resample_clock(const Host& host, const ResampleRequest& request) {
  const int32_t upper = request.population.size;
  ClockSource source(upper);
  resample_with(host, request, upper > 0 ? upper - 1 : 0, source);
}

}  // namespace quorvel
