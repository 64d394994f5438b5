// The engine's scan-null kernels without R: the generator against R's
// figures and its own one-step matrices, the draw rule against a plain
// model, prefix counts against counting every prefix, the read-off into
// profiles, a job that stops, splits and tallies as it should, and the
// same job on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "draws.h"
#include "lecuyer.h"
#include "prefix_counts.h"
#include "profile_tables.h"
#include "scan_job.h"

namespace e = quorvel::engine;

namespace {

e::LecuyerState state_of(std::vector<uint32_t> words) {
  e::LecuyerState s{};
  for (int i = 0; i < 6; ++i) s.word[i] = words[static_cast<std::size_t>(i)];
  return s;
}

std::vector<uint32_t> words_of(const e::LecuyerState& s) {
  return std::vector<uint32_t>(s.word, s.word + 6);
}

// One step of each component as a matrix: the generator's recurrences.
e::LecuyerJump one_step() {
  e::LecuyerJump j{};
  j.matrix[0][0][1] = 1;
  j.matrix[0][1][2] = 1;
  j.matrix[0][2][0] = e::kM1 - 810728;
  j.matrix[0][2][1] = 1403580;
  j.matrix[1][0][1] = 1;
  j.matrix[1][1][2] = 1;
  j.matrix[1][2][0] = e::kM2 - 1370589;
  j.matrix[1][2][2] = 527612;
  return j;
}

bool same_jump(const e::LecuyerJump& a, const e::LecuyerJump& b) {
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k)
        if (a.matrix[c][i][k] != b.matrix[c][i][k]) return false;
  return true;
}

}  // namespace

TEST(Lecuyer, SeedsAndStepsAsR) {
  // set.seed(s, kind = "L'Ecuyer-CMRG"); .Random.seed[-1] %% 2^32, and
  // round(runif(5) / 2.328306549295727688e-10) after seed 1, from R 4.2.
  struct Case {
    int32_t seed;
    std::vector<uint32_t> words;
  };
  const Case cases[] = {
      {1, {1280795612u, 4125696813u, 3852956682u, 3691408899u, 4072619880u, 1489374793u}},
      {-2147483647,
       {3428279260u, 1978213165u, 1705473034u, 1543925251u, 1925136232u, 3636858441u}}};
  for (const Case& c : cases) EXPECT_EQ(words_of(e::seeded_state(c.seed)), c.words) << c.seed;
  e::LecuyerState s = e::seeded_state(1);
  const uint32_t want[] = {2909981200u, 1835435815u, 3910054416u, 4104821157u, 3610600956u};
  for (uint32_t z : want) EXPECT_EQ(e::lecuyer_step(s), z);
}

TEST(Lecuyer, StepsBelowBothModuliAndAtTheirEdges) {
  // Words at 0 and at m - 1 in both components, and the z of each step
  // within 1..m1.
  const std::vector<std::vector<uint32_t>> states = {
      {0, 0, 1, 0, 0, 1},
      {4294967086u, 4294967086u, 4294967086u, 4294944442u, 4294944442u, 4294944442u},
      {4294967086u, 0, 0, 0, 4294944442u, 0}};
  for (const auto& words : states) {
    e::LecuyerState s = state_of(words);
    e::LecuyerState by_matrix = s;
    for (int t = 0; t < 200; ++t) {
      const uint32_t z = e::lecuyer_step(s);
      EXPECT_GE(z, 1u);
      EXPECT_LE(z, e::kM1);
      by_matrix = e::apply(one_step(), by_matrix);
      ASSERT_EQ(words_of(s), words_of(by_matrix)) << "step " << t;
    }
  }
}

TEST(Lecuyer, JumpsArePowersOfTheStep) {
  e::LecuyerJump power = one_step();
  for (int i = 0; i < 76; ++i) power = e::compose(power, power);
  EXPECT_TRUE(same_jump(power, e::substream_jump()));
  for (int i = 76; i < 127; ++i) power = e::compose(power, power);
  EXPECT_TRUE(same_jump(power, e::stream_jump()));
  // jump_power(j, n) is n jumps of j, for n on both sides of powers of two.
  const e::LecuyerState s = e::seeded_state(77);
  for (uint64_t n : {0u, 1u, 2u, 3u, 8u, 13u}) {
    e::LecuyerState stepped = s;
    for (uint64_t i = 0; i < n; ++i) stepped = e::apply(e::substream_jump(), stepped);
    EXPECT_EQ(words_of(e::apply(e::jump_power(e::substream_jump(), n), s)), words_of(stepped))
        << n;
  }
}

namespace {

// The draw rule one z at a time, with a std::set for repeats.
std::vector<int32_t> model_draw(e::LecuyerState s, uint32_t size, uint32_t count) {
  const uint64_t limit = e::kM1 / size * size;
  std::vector<int32_t> out;
  std::set<int32_t> seen;
  while (out.size() < count) {
    const uint64_t z = e::lecuyer_step(s);
    if (z > limit) continue;
    const auto item = static_cast<int32_t>((z - 1) % size);
    if (seen.insert(item).second) out.push_back(item);
  }
  return out;
}

}  // namespace

TEST(Draws, FollowTheRuleKeepTheirPrefixAndLeaveTheBitmapClear) {
  struct Case {
    uint32_t size, count;
  };
  // A single item, every item of a few (many repeats), few of many, and
  // sizes across a word boundary of the bitmap.
  const Case cases[] = {{1, 1}, {2, 2}, {7, 7}, {64, 64}, {65, 40}, {19282, 500}, {100000, 3}};
  int seed = 3;
  for (const Case& c : cases) {
    const e::LecuyerState start = e::seeded_state(seed++);
    std::vector<uint64_t> bitmap(e::bitmap_words(c.size));
    std::vector<int32_t> items(c.count);
    e::LecuyerState s = start;
    e::draw_distinct(s, c.size, c.count, items.data(), bitmap.data());
    EXPECT_EQ(items, model_draw(start, c.size, c.count)) << c.size;
    std::size_t bits = 0;
    for (uint64_t w : bitmap) bits += static_cast<std::size_t>(__builtin_popcountll(w));
    EXPECT_EQ(bits, c.count);
    e::clear_drawn(items.data(), c.count, bitmap.data());
    EXPECT_TRUE(std::all_of(bitmap.begin(), bitmap.end(), [](uint64_t w) { return w == 0; }));
    // Fewer from the same stream: the first items of the longer draw.
    const uint32_t fewer = c.count / 2;
    std::vector<int32_t> part(fewer + 1);
    s = start;
    e::draw_distinct(s, c.size, fewer, part.data(), bitmap.data());
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + fewer, items.begin())) << c.size;
    e::clear_drawn(part.data(), fewer, bitmap.data());
  }
}

namespace {

// Close neighbouring pairs of the first j items, by sorting each prefix.
std::vector<int32_t> model_prefix_counts(const std::vector<int32_t>& items,
                                         const std::vector<int32_t>& last) {
  std::vector<int32_t> out;
  for (std::size_t j = 1; j <= items.size(); ++j) {
    std::vector<int32_t> prefix(items.begin(), items.begin() + static_cast<long>(j));
    std::sort(prefix.begin(), prefix.end());
    int32_t pairs = 0;
    for (std::size_t i = 1; i < prefix.size(); ++i) pairs += prefix[i] <= last[prefix[i - 1]];
    out.push_back(pairs);
  }
  return out;
}

}  // namespace

TEST(PrefixCounts, AreTheCountsOfEveryPrefixOnBothSidesOfTheSortSwitch) {
  // Sizes where the bitmap is read off (many items per word) and where the
  // items are sorted instead (a few items in a long bitmap); close
  // successors from none to far.
  struct Case {
    uint32_t size, count, longest_step;
  };
  const Case cases[] = {{9, 9, 3}, {50, 30, 5}, {500, 400, 0}, {640, 70, 8},
                        {100000, 30, 20000}, {100000, 2, 100000}};
  std::mt19937 random(5);
  int seed = 40;
  for (const Case& c : cases) {
    std::vector<int32_t> last(c.size);
    for (uint32_t i = 0; i < c.size; ++i) {
      const auto step = static_cast<uint32_t>(random() % (c.longest_step + 1));
      last[i] = static_cast<int32_t>(std::min<uint32_t>(c.size - 1, i + step));
    }
    std::vector<uint64_t> bitmap(e::bitmap_words(c.size));
    std::vector<int32_t> items(c.count), rank(c.size), sorted(c.count), sorted_last(c.count),
        before(c.count), after(c.count), counts(c.count);
    e::LecuyerState s = e::seeded_state(seed++);
    e::draw_distinct(s, c.size, c.count, items.data(), bitmap.data());
    e::prefix_counts(items.data(), c.count, bitmap.data(), c.size, last.data(),
                     {rank.data(), sorted.data(), sorted_last.data(), before.data(), after.data()},
                     counts.data());
    EXPECT_EQ(counts, model_prefix_counts(items, last)) << c.size << " " << c.count;
  }
}

namespace {

// The close pairs of the longest run of close neighbours among the first j
// items, by sorting each prefix.
std::vector<int32_t> model_prefix_runs(const std::vector<int32_t>& items,
                                       const std::vector<int32_t>& last) {
  std::vector<int32_t> out;
  for (std::size_t j = 1; j <= items.size(); ++j) {
    std::vector<int32_t> prefix(items.begin(), items.begin() + static_cast<long>(j));
    std::sort(prefix.begin(), prefix.end());
    int32_t run = 0, longest = 0;
    for (std::size_t i = 1; i < prefix.size(); ++i) {
      run = prefix[i] <= last[prefix[i - 1]] ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    out.push_back(longest);
  }
  return out;
}

}  // namespace

TEST(PrefixCounts, LongestRunsOfEveryPrefixWhereClosenessNestsAndWhereItDoesNot) {
  // Close successors that grow with the item (closeness nests: a take-out
  // only shortens or splits a run), and ones where an item reaches past
  // its successors' reach (a long item), so that taking out the item
  // between p and s can join what is left of p's run to s's. Dense
  // closeness makes long runs, so splits and joins relabel long parts.
  struct Case {
    uint32_t size, count, longest_step;
    bool nested;
  };
  const Case cases[] = {{9, 9, 3, false},     {12, 12, 11, false},  {50, 30, 5, false},
                        {60, 60, 4, true},    {500, 400, 0, false}, {500, 400, 12, false},
                        {640, 70, 8, true},   {640, 300, 40, false},
                        {100000, 30, 20000, false}, {100000, 2, 100000, false},
                        {1, 1, 0, false}};
  std::mt19937 random(7);
  int seed = 90;
  for (const Case& c : cases) {
    std::vector<int32_t> last(c.size);
    int32_t reach = 0;
    for (uint32_t i = 0; i < c.size; ++i) {
      const auto step = static_cast<uint32_t>(random() % (c.longest_step + 1));
      const auto mine = static_cast<int32_t>(std::min<uint32_t>(c.size - 1, i + step));
      reach = std::max(reach, mine);
      last[i] = c.nested ? reach : mine;
    }
    // The table of run sizes is kept from draw to draw, as a job keeps it:
    // each call must leave it as clear as it found it.
    std::vector<int32_t> runs_of_size(c.count + 1);
    for (int draw = 0; draw < 20; ++draw) {
      std::vector<uint64_t> bitmap(e::bitmap_words(c.size));
      std::vector<int32_t> items(c.count), rank(c.size), sorted(c.count), sorted_last(c.count),
          before(c.count), after(c.count), counts(c.count), longest(c.count), run_of(c.count),
          run_size(2 * c.count);
      e::LecuyerState s = e::seeded_state(seed++);
      e::draw_distinct(s, c.size, c.count, items.data(), bitmap.data());
      e::prefix_counts(items.data(), c.count, bitmap.data(), c.size, last.data(),
                       {rank.data(), sorted.data(), sorted_last.data(), before.data(),
                        after.data()},
                       {run_of.data(), run_size.data(), runs_of_size.data()}, counts.data(),
                       longest.data());
      EXPECT_EQ(counts, model_prefix_counts(items, last)) << c.size << " " << c.count;
      EXPECT_EQ(longest, model_prefix_runs(items, last)) << c.size << " " << c.count;
      EXPECT_EQ(runs_of_size, std::vector<int32_t>(c.count + 1)) << c.size << " " << c.count;
    }
  }
}

TEST(ProfileTables, SumStrataAtTheirSizesAndCountZerosAtTheEnd) {
  // Two strata; profile 0 takes stratum 0 at size 2, profile 1 stratum 0
  // at size 3 and stratum 1 at size 2, profile 2 stratum 1 at size 2.
  const int32_t size_start[] = {0, 2, 3};
  const int32_t used_size[] = {2, 3, 2};
  const int32_t profile_start[] = {0, 1, 2, 4};
  const int32_t profile_of[] = {0, 1, 1, 2};
  const int32_t offset[] = {0, 2, 6};
  const e::ProfileMap map = {2, 3, size_start, used_size, profile_start, profile_of, offset};
  std::vector<int32_t> sum(3), touched(3);
  std::vector<double> nonzero(3), frequencies(8);
  e::ProfileScratch scratch = {sum.data(), touched.data(), nonzero.data(), 0, nullptr};
  // Replicate 1: stratum 0 counts (0, 1, 2), stratum 1 (0, 1). Replicate 2:
  // all zero. Replicate 3: stratum 0 (0, 0, 1), stratum 1 (0, 0).
  const int32_t counts[3][2][3] = {{{0, 1, 2}, {0, 1, 0}}, {{0, 0, 0}, {0, 0, 0}},
                                   {{0, 0, 1}, {0, 0, 0}}};
  for (const auto& replicate : counts) {
    e::add_stratum(map, 0, replicate[0], scratch);
    e::add_stratum(map, 1, replicate[1], scratch);
    e::end_replicate(map, scratch, frequencies.data());
  }
  e::end_job(map, scratch, 3, frequencies.data());
  // Profile 0: counts 1, 0, 0; profile 1: 3, 0, 1; profile 2: 1, 0, 0.
  EXPECT_EQ(frequencies, (std::vector<double>{2, 1, 1, 1, 0, 1, 2, 1}));
}

TEST(ProfileTables, TabulateTheLongestRunOverAProfilesStrata) {
  // Profile 0 takes stratum 0 at size 3 and stratum 1 at size 2; profile 1
  // stratum 1 at size 2. Its longest run is the longest of its strata's,
  // where its count is their sum.
  const int32_t size_start[] = {0, 1, 2};
  const int32_t used_size[] = {3, 2};
  const int32_t profile_start[] = {0, 1, 3};
  const int32_t profile_of[] = {0, 0, 1};
  const int32_t offset[] = {0, 4};
  const e::ProfileMap map = {2, 2, size_start, used_size, profile_start, profile_of, offset};
  std::vector<int32_t> sum(2), touched(2), longest(2);
  std::vector<double> nonzero(2), frequencies(6), runs(6);
  e::ProfileScratch scratch = {sum.data(), touched.data(), nonzero.data(), 0, longest.data()};
  // Per replicate, each stratum's counts and longest runs by prefix: a
  // run of 3 items and 1 pair; none; 1 pair and 1 pair.
  struct Stratum {
    int32_t counts[3], longest[3];
  };
  const Stratum replicates[3][2] = {{{{0, 1, 2}, {0, 1, 2}}, {{0, 1, 0}, {0, 1, 0}}},
                                    {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}},
                                    {{{0, 1, 1}, {0, 1, 1}}, {{0, 1, 0}, {0, 1, 0}}}};
  for (const auto& replicate : replicates) {
    e::add_stratum(map, 0, replicate[0].counts, scratch, replicate[0].longest);
    e::add_stratum(map, 1, replicate[1].counts, scratch, replicate[1].longest);
    e::end_replicate(map, scratch, frequencies.data(), runs.data());
  }
  e::end_job(map, scratch, 3, frequencies.data());
  // Profile 0: counts 3, 0, 2 and runs 2, 0, 1 (the longer stratum's, not
  // their sum); profile 1: counts and runs 1, 0, 1. Runs of two pairs or
  // more only are tabulated: profile 0's of replicate 1.
  EXPECT_EQ(frequencies, (std::vector<double>{1, 0, 1, 1, 1, 2}));
  EXPECT_EQ(runs, (std::vector<double>{0, 0, 1, 0, 0, 0}));
}

namespace {

struct JobFixture {
  // 40 items in two groups of 25 and 15, each close to the next two;
  // profile 0 takes 4 items of the first, profile 1 ten, profile 2 all of
  // the second.
  std::vector<int32_t> last;
  std::vector<int32_t> size{25, 15}, first{0, 25}, substream{1, 2}, draws{10, 15};
  std::vector<int32_t> size_start{0, 2, 3}, used_size{4, 10, 15}, profile_start{0, 1, 2, 3},
      profile_of{0, 1, 2}, offset{0, 4, 14};
  e::ScanNullPlan plan{};
  JobFixture() {
    for (int32_t i = 0; i < 40; ++i) last.push_back(std::min(i + 2, i < 25 ? 24 : 39));
    plan = {40,
            last.data(),
            2,
            size.data(),
            first.data(),
            substream.data(),
            draws.data(),
            {2, 3, size_start.data(), used_size.data(), profile_start.data(), profile_of.data(),
             offset.data()},
            29,
            0};
  }
};

struct Counted {
  int polls = 0;
  int stop_at = 0;
};

bool stop_when_counted(void* context) {
  auto* c = static_cast<Counted*>(context);
  return ++c->polls >= c->stop_at;
}

std::vector<double> run(const e::ScanNullPlan& plan, std::vector<int64_t> pieces) {
  const std::size_t bytes = e::job_scratch_bytes(plan);
  void* block = std::calloc(bytes, 1);
  e::JobScratch scratch = e::prepare_job(plan, block);
  std::vector<double> frequencies(static_cast<std::size_t>(e::table_entries(plan)));
  e::LecuyerState stream = e::replicate_stream(12, 1);
  int64_t total = 0;
  for (int64_t piece : pieces) {
    total += e::run_job_replicates(plan, scratch, stream, piece, frequencies.data(),
                                   {nullptr, nullptr});
  }
  e::finish_job(plan, scratch, static_cast<double>(total), frequencies.data());
  std::free(block);
  return frequencies;
}

}  // namespace

TEST(ScanJob, TalliesEveryReplicateOnceWhateverTheBlocks) {
  JobFixture f;
  const std::vector<double> whole = run(f.plan, {300});
  for (int p = 0; p < 3; ++p) {
    const int from = f.offset[static_cast<std::size_t>(p)];
    const int to = p < 2 ? f.offset[static_cast<std::size_t>(p) + 1] : f.plan.bins;
    double sum = 0;
    for (int i = from; i < to; ++i) sum += whole[static_cast<std::size_t>(i)];
    EXPECT_EQ(sum, 300) << "profile " << p;
  }
  // Profile 2 takes all 15 items of the second group: always 14 pairs.
  EXPECT_EQ(whole[14 + 14], 300);
  EXPECT_EQ(run(f.plan, {1, 99, 200}), whole);
  // Two jobs, the second from replicate 101's stream, add up to the whole.
  const std::size_t bytes = e::job_scratch_bytes(f.plan);
  void* block = std::calloc(bytes, 1);
  e::JobScratch scratch = e::prepare_job(f.plan, block);
  std::vector<double> first_job(29), second_job(29);
  e::LecuyerState stream = e::replicate_stream(12, 1);
  e::run_job_replicates(f.plan, scratch, stream, 100, first_job.data(), {nullptr, nullptr});
  e::finish_job(f.plan, scratch, 100, first_job.data());
  std::free(block);
  block = std::calloc(bytes, 1);
  scratch = e::prepare_job(f.plan, block);
  stream = e::replicate_stream(12, 101);
  e::run_job_replicates(f.plan, scratch, stream, 200, second_job.data(), {nullptr, nullptr});
  e::finish_job(f.plan, scratch, 200, second_job.data());
  std::free(block);
  for (std::size_t i = 0; i < 29; ++i) EXPECT_EQ(first_job[i] + second_job[i], whole[i]) << i;
}

TEST(ScanJob, StopsWhenAskedAndSaysHowFarItGot) {
  JobFixture f;
  void* block = std::calloc(e::job_scratch_bytes(f.plan), 1);
  e::JobScratch scratch = e::prepare_job(f.plan, block);
  std::vector<double> frequencies(29);
  e::LecuyerState stream = e::replicate_stream(12, 1);
  Counted counted;
  counted.stop_at = 2;
  const int64_t ran = e::run_job_replicates(f.plan, scratch, stream, 1000000,
                                            frequencies.data(), {stop_when_counted, &counted});
  EXPECT_EQ(counted.polls, 2);
  EXPECT_GT(ran, 0);
  EXPECT_LT(ran, 1000000);
  std::free(block);
  // The scratch does not grow with replicates: it is sized by the plan.
  EXPECT_LT(e::job_scratch_bytes(f.plan), 4096u);
}

namespace {

// A job of `count` replicates on `threads` threads in chunks of `chunk`,
// run to the end; the replicates each advance() reported add up in
// `reported`.
std::vector<double> run_threaded(const e::ScanNullPlan& plan, int threads, int64_t count,
                                 int64_t chunk, int64_t* reported = nullptr,
                                 int* used = nullptr) {
  void* block = std::calloc(e::ThreadedJob::bytes(plan, threads), 1);
  std::vector<double> frequencies(static_cast<std::size_t>(e::table_entries(plan)));
  int64_t sum = 0;
  {
    e::ThreadedJob job(plan, block, threads, e::replicate_stream(12, 1), count, chunk);
    if (used != nullptr) *used = job.threads();
    while (!job.finished()) {
      EXPECT_FALSE(job.stopped());
      sum += job.advance({nullptr, nullptr});
    }
    job.add_tables(frequencies.data());
  }
  std::free(block);
  if (reported != nullptr) *reported = sum;
  return frequencies;
}

// A stop check that says stop at its `stop_at`-th call and notes whether
// any call came from another thread than the one that made it.
struct OnOneThread {
  std::thread::id owner = std::this_thread::get_id();
  int polls = 0;
  int stop_at = 0;
  bool elsewhere = false;
};

bool stop_on_owner(void* context) {
  auto* c = static_cast<OnOneThread*>(context);
  if (std::this_thread::get_id() != c->owner) c->elsewhere = true;
  return ++c->polls >= c->stop_at;
}

}  // namespace

TEST(ThreadedJob, GivesTheSameTablesAtAnyThreadCountAndChunk) {
  JobFixture f;
  const std::vector<double> whole = run(f.plan, {300});
  // Chunks of one replicate, of a few (the last one short), of more than
  // the job, and threads beyond the chunks.
  for (int64_t chunk : {int64_t{1}, int64_t{7}, int64_t{64}, int64_t{1000}}) {
    for (int threads : {1, 2, 3, 4}) {
      int64_t reported = 0;
      int used = 0;
      EXPECT_EQ(run_threaded(f.plan, threads, 300, chunk, &reported, &used), whole)
          << threads << " threads, chunks of " << chunk;
      EXPECT_EQ(reported, 300) << threads << " threads, chunks of " << chunk;
      const int64_t chunks = (300 + chunk - 1) / chunk;
      EXPECT_EQ(used, std::min<int64_t>(threads, chunks)) << "chunks of " << chunk;
    }
  }
  // A job that starts later in the streams: its tables are the single
  // thread's over the same replicates.
  void* block = std::calloc(e::job_scratch_bytes(f.plan), 1);
  e::JobScratch scratch = e::prepare_job(f.plan, block);
  std::vector<double> alone(29);
  e::LecuyerState stream = e::replicate_stream(12, 41);
  e::run_job_replicates(f.plan, scratch, stream, 250, alone.data(), {nullptr, nullptr});
  e::finish_job(f.plan, scratch, 250, alone.data());
  std::free(block);
  for (int threads : {2, 4}) {
    void* shared = std::calloc(e::ThreadedJob::bytes(f.plan, threads), 1);
    std::vector<double> got(29);
    {
      e::ThreadedJob job(f.plan, shared, threads, e::replicate_stream(12, 41), 250, 9);
      while (!job.finished()) job.advance({nullptr, nullptr});
      job.add_tables(got.data());
    }
    std::free(shared);
    EXPECT_EQ(got, alone) << threads << " threads from replicate 41";
  }
}

TEST(ThreadedJob, LongestRunsFollowTheCountsAndAreTheSameAtAnyThreadCount) {
  JobFixture f;
  const std::vector<double> counts = run(f.plan, {300});
  e::ScanNullPlan with_runs = f.plan;
  with_runs.longest_runs = 1;
  const std::vector<double> whole = run_threaded(with_runs, 1, 300, 300);
  ASSERT_EQ(whole.size(), 58u);
  // The counts' tables come first, unchanged; then each profile's longest
  // runs of two pairs or more, a replicate at most once, and none where
  // the count is below two. Profile 2 takes all 15 items of the second
  // group, one run of 14 pairs.
  EXPECT_EQ(std::vector<double>(whole.begin(), whole.begin() + 29), counts);
  for (int p = 0; p < 3; ++p) {
    const int from = f.offset[static_cast<std::size_t>(p)];
    const int to = p < 2 ? f.offset[static_cast<std::size_t>(p) + 1] : 29;
    double runs = 0, counted = 0;
    for (int i = from; i < to; ++i) {
      runs += whole[29 + static_cast<std::size_t>(i)];
      if (i >= from + 2) counted += whole[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(whole[29 + static_cast<std::size_t>(from)], 0) << "profile " << p;
    EXPECT_EQ(whole[29 + static_cast<std::size_t>(from) + 1], 0) << "profile " << p;
    EXPECT_LE(runs, counted) << "profile " << p;
  }
  EXPECT_EQ(whole[29 + 14 + 14], 300);
  for (int threads : {2, 4}) {
    EXPECT_EQ(run_threaded(with_runs, threads, 300, 7), whole) << threads << " threads";
  }
}

TEST(ThreadedJob, AnEmptyJobFinishesAtOnceWithEmptyTables) {
  JobFixture f;
  int64_t reported = -1;
  int used = 0;
  EXPECT_EQ(run_threaded(f.plan, 4, 0, 16, &reported, &used), std::vector<double>(29));
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(used, 1);
}

TEST(ThreadedJob, StopsOnTheCallingThreadsCheckAndJoinsItsWorkers) {
  JobFixture f;
  for (int threads : {1, 2, 4}) {
    // Polled inside a chunk, or while waiting for the workers' chunks.
    for (int stop_at : {1, 3}) {
      void* block = std::calloc(e::ThreadedJob::bytes(f.plan, threads), 1);
      OnOneThread check;
      check.stop_at = stop_at;
      int64_t reported = 0;
      bool stopped = false;
      {
        e::ThreadedJob job(f.plan, block, threads, e::replicate_stream(12, 1), 100000000, 4096);
        while (!job.finished() && !job.stopped()) {
          reported += job.advance({stop_on_owner, &check});
        }
        stopped = job.stopped();
        EXPECT_EQ(job.advance({stop_on_owner, &check}), 0);
        job.stop();  // a second stop, and the destructor's, do nothing
      }  // every worker joined here, or the test would hang
      std::free(block);
      EXPECT_TRUE(stopped) << threads << " threads";
      EXPECT_EQ(check.polls, stop_at) << threads << " threads";
      EXPECT_FALSE(check.elsewhere) << threads << " threads";
      EXPECT_LT(reported, 100000000);
    }
  }
}
