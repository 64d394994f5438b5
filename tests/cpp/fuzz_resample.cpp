// libFuzzer target over the core's generator and resamplers. Arbitrary bytes
// become arguments, inside and outside the preconditions: arguments the
// checks accept must give the straightforward model's counts and seed cell;
// the ones they refuse must be exactly those the model says cannot be
// honoured. Per-item arrays are heap blocks of exactly the length the source
// reads, so AddressSanitizer reports any read past them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "contract.h"
#include "draw_sources.h"
#include "resample.h"
#include "subtractive_generator.h"
#include "support.h"

namespace {

using quorvel::DrawSource;

class Bytes {
 public:
  Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t int32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
    int32_t out;
    std::memcpy(&out, &value, 4);
    return out;
  }
  // Cycles through what is left, so that any input fills any array.
  int32_t coordinate(std::size_t i) {
    if (at_ >= size_) return static_cast<int32_t>(i * 7 % 23);
    const std::size_t left = size_ - at_;
    return static_cast<int8_t>(data_[at_ + i % left]) * 3;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Work above these bounds is only checked for refusal, not run: draws, and
// comparisons of the model's linear scan.
constexpr int64_t kMaxDraws = 200000;
constexpr int64_t kMaxModelComparisons = 20000000;

// In step with the core's process-wide generator: the same calls, in the
// same order, from the same unseeded start.
testing_support::GeneratorModel& shared_model() {
  static testing_support::GeneratorModel model;
  return model;
}

const int32_t* zero_pages() {
  static testing_support::ZeroArray zeros(static_cast<std::size_t>(INT32_MAX) + 1);
  return zeros.data();
}

void fuzz_generator(Bytes& in) {
  int32_t core_seed = in.int32();
  int32_t model_seed = core_seed;
  const int32_t upper = in.int32();
  quorvel::SubtractiveGenerator generator{};
  testing_support::GeneratorModel model;
  for (int i = 0; i < 60; ++i) {
    if (generator.draw(&core_seed, upper) != model.call(&model_seed, upper)) std::abort();
  }
  if (core_seed != model_seed) std::abort();
}

void fuzz_resampler(Bytes& in, uint8_t flags) {
  const DrawSource source = (flags & 2) ? DrawSource::clock : DrawSource::subtractive;
  const bool huge = (flags & 4) != 0;
  int32_t seed = in.int32();
  int32_t n = huge ? in.int32() : static_cast<int32_t>(in.byte() * 3) - 6;
  int32_t k = (flags & 8) ? in.int32() : static_cast<int32_t>(in.byte() % 72) - 3;
  const int32_t replicates = static_cast<int32_t>(in.byte() % 14) - 3;
  const int32_t gap_limit = (flags & 16) ? in.int32() : static_cast<int32_t>(in.byte()) - 40;

  char message[256];
  const bool accepted = quorvel::check_resample(source, k, n, replicates, message, sizeof message);
  // The model counts a large population's items by scaling all 10^9 table
  // values, a second's work; it is asked only about samples within 2^20 of
  // the largest possible: rounding has cost no population measured more
  // than a few dozen items.
  const int64_t top = std::min(n, 1000000000);
  const bool near_the_top = k > top - (int64_t{1} << 20);
  const bool model_says =
      source == DrawSource::subtractive && n > 500000000 && !near_the_top
          ? k >= 0 && (!quorvel::draws_due(k, replicates) || k <= top)
          : testing_support::model_accepts(source, k, n, replicates);
  if (accepted != model_says) std::abort();
  if (!accepted) return;
  // The model holds a sample of k items even when no replicate runs.
  if (k > kMaxDraws) return;
  const int64_t draws = static_cast<int64_t>(std::max(k, 0)) * std::max(replicates, 0);
  if (draws > kMaxDraws || draws * std::max(k, 0) > kMaxModelComparisons) return;
  // Rejection sampling near the whole of a large population takes long.
  if (k > 0 && replicates > 0 && n > 2048 && k > n / 2) return;

  const bool draws_due = quorvel::draws_due(k, replicates);
  std::vector<int32_t> group, start, end;
  const int32_t* g = nullptr;
  const int32_t* s = nullptr;
  const int32_t* e = nullptr;
  if (draws_due && n > 4096) {
    g = s = e = zero_pages();
  } else if (draws_due) {
    const std::size_t entries = static_cast<std::size_t>(n) + (source == DrawSource::subtractive);
    group.resize(entries);
    start.resize(entries);
    end.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) {
      group[i] = in.coordinate(3 * i) & 3;
      start[i] = in.coordinate(3 * i + 1) + static_cast<int32_t>(i) * 50;
      end[i] = start[i] + (in.coordinate(3 * i + 2) & 63);
    }
    g = group.data();
    s = start.data();
    e = end.data();
  }

  const std::size_t slots = static_cast<std::size_t>(std::max(replicates, 1));
  std::vector<int32_t> got(slots, -9), expected(slots, -9);
  const quorvel::ResampleRequest request{{n, g, s, e}, k, replicates, gap_limit, got.data()};
  quorvel::ResampleRequest reference = request;
  reference.counts = expected.data();

  testing_support::reset_ledger();
  if (source == DrawSource::subtractive) {
    int32_t model_seed = seed;
    if (quorvel::resample_subtractive(testing_support::counting_host(), &seed, request) !=
        quorvel::ResampleEnd::finished) {
      std::abort();
    }
    testing_support::model_replicates(reference,
                                      [&] { return shared_model().call(&model_seed, n); });
    if (seed != model_seed) std::abort();
  } else {
    const std::time_t before = std::time(nullptr);
    if (quorvel::resample_clock(testing_support::counting_host(), request) !=
        quorvel::ResampleEnd::finished) {
      std::abort();
    }
    if (std::time(nullptr) != before) return;  // reseeded in another second
    std::srand(static_cast<unsigned>(before));
    testing_support::model_replicates(reference, [&] { return std::rand() % n; });
  }
  if (got != expected) std::abort();
  if (testing_support::ledger().live_blocks != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const uint8_t flags = in.byte();
  if (flags & 1) {
    fuzz_generator(in);
  } else {
    fuzz_resampler(in, flags);
  }
  return 0;
}
