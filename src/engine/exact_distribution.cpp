// One run of the exact distribution's programme (exact_programme.h), in
// steps: its storage sized from the line and the layers, then allocated;
// the threads of the wavefront (exact_wavefront.h) started; each block
// planned by the calling thread and run by every thread on its layers;
// and the end, checked. The design of the programme is in
// exact_programme.h. No R here.
#include "exact_distribution.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>

#include "exact_programme.h"
#include "exact_wavefront.h"

namespace quorvel {
namespace exact {

// The programme's parts, as this file's own.
using namespace detail;

namespace {

// ---- One run, in steps ------------------------------------------------------------

// The sizes of a run's storage, from the line and the layers alone.
struct Shape {
  int blocks = 0;
  int ring = 1;       // plans of blocks in flight
  int row_width = 0;  // the widest layer, lump included: a row of the block's vectors
  int live_cap = 0;   // refs a block may list, bounded by the vectors live at once
  int slots = 1;      // vectors kept whole
};

// The most vectors live at once: item i's from its own step until the step
// after its last close successor.
bool count_live(const Programme& p, int* live_most, double* bytes) {
  auto change = zeroed<int>(static_cast<std::size_t>(p.items) + 2, bytes);
  if (!change) return false;
  for (int i = 0; i < p.items; ++i) {
    ++change[i];
    --change[p.last[i] + 1];
  }
  *live_most = 0;
  for (int i = 0, running = 0; i < p.items; ++i) {
    running += change[i];
    *live_most = std::max(*live_most, running);
  }
  return true;
}

// Only vectors that outlive their block are kept whole, in slots; the
// others live in two rows per item of the block, for the layer read and
// the layer made. A slot freed in block B is handed out again once every
// thread has left B: on one thread from block B + 1 on (the block's later
// layers still read it). On T threads the last is usually T - 1 blocks
// behind the first, and the pool holds enough for it to be T: slot
// vectors made up to a block, less those freed `delay` blocks before it.
// Further behind, the first thread waits for slots (a pool for the whole
// ring was 25% larger in the GO scan and no faster).
bool count_slots(const Programme& p, int threads, int blocks, int* slots, double* bytes) {
  const int delay = threads == 1 ? 1 : threads + 1;
  auto held = zeroed<int>(static_cast<std::size_t>(blocks) + delay + 1, bytes);
  if (!held) return false;
  for (int b = 0; b < p.items; ++b) {
    const int first = b / kBlock * kBlock;
    const int end = std::min(first + kBlock, p.items);
    const int past = end + (end == p.items ? 1 : 0);  // past the block's last step
    if (p.last[b] + 1 < past) continue;
    ++held[b / kBlock];
    --held[block_of_step(p.last[b] + 1, p.items) + delay];
  }
  *slots = 1;
  for (int B = 0, running = 0; B < blocks + delay; ++B) {
    running += held[B];
    *slots = std::max(*slots, running);
  }
  return true;
}

// Set-up: the programme's tables (offsets, tilt factors, log2 t) and the
// run's shape. False when memory can't be had.
bool set_up(Programme& p, int threads, Shape* shape, double* bytes) {
  const int layers = p.layers;
  const int* kept = p.kept;
  p.offset = zeroed<std::size_t>(layers, bytes);
  p.exponent = zeroed<int>(layers, bytes);
  p.log2_subsets = zeroed<double>(layers, bytes);
  p.log2_of = zeroed<double>(static_cast<std::size_t>(p.items) + 1, bytes);
  p.lump_shift = zeroed<double>(layers, bytes);
  int kept_most = 0;
  for (int j = 1; j <= layers; ++j) kept_most = std::max(kept_most, kept[j - 1]);
  p.down = zeroed<double>(static_cast<std::size_t>(kept_most) + 2, bytes);
  if (!p.offset || !p.exponent || !p.log2_subsets || !p.log2_of || !p.down || !p.lump_shift) {
    return false;
  }
  for (int d = 0; d <= kept_most + 1; ++d) p.down[d] = tilt_power(-p.scale, d);
  for (int j = 1; j < layers; ++j) {
    p.lump_shift[j - 1] = tilt_power(p.scale, kept[j] - kept[j - 1]);
  }
  fill_log2(p.log2_of.get(), p.items);
  for (int j = 1; j <= layers; ++j) {
    p.offset[j - 1] = layer_offset(kept, j);
    shape->row_width = std::max(shape->row_width, kept[j - 1] + kLumpFigures);
  }
  int live_most = 0;
  if (!count_live(p, &live_most, bytes)) return false;
  shape->blocks = p.items / kBlock + 1;
  // One plan on one thread; on more, enough for each thread to be a block
  // or so behind the one below with room to spare.
  shape->ring = threads == 1 ? 1 : 2 * threads + 2;
  shape->live_cap = live_most + kBlock + 1;
  return count_slots(p, threads, shape->blocks, &shape->slots, bytes);
}

// The run's storage beyond the programme's tables: the slots' vectors, the
// ring of plans, the threads' lanes and progress, and the calling thread's
// books of the vectors live and the slots free.
struct Workspace {
  std::unique_ptr<double[]> pool, rows;
  std::unique_ptr<int[]> free_slots;
  std::unique_ptr<int[]> pending_slot;   // freed, not yet handed out again
  std::unique_ptr<int[]> pending_block;  // the block that freed it
  std::unique_ptr<Ref[]> live_ref;
  std::unique_ptr<int[]> live_last;
  std::unique_ptr<Ref[]> expiring, open, own;
  std::unique_ptr<Step[]> steps;
  std::unique_ptr<int[]> top_below;
  std::unique_ptr<Plan[]> plans;
  std::unique_ptr<Lane[]> lanes;
  std::unique_ptr<int[]> ends;
  std::unique_ptr<Progress[]> progress;
};

// Allocates the workspace, points each plan at its share and gives each
// thread its layers. False when memory can't be had.
bool allocate(const Programme& p, const Shape& shape, int threads, Workspace* w,
              double* bytes) {
  const std::size_t row_size = static_cast<std::size_t>(shape.row_width);
  const std::size_t ring_size = static_cast<std::size_t>(shape.ring);
  const std::size_t live_size = static_cast<std::size_t>(shape.live_cap) + kBlock;
  const std::size_t expiring_size = static_cast<std::size_t>(shape.live_cap) * (kBlock + 1);
  const std::size_t open_size = static_cast<std::size_t>(shape.live_cap) * kBlock;
  w->pool = zeroed<double>(static_cast<std::size_t>(shape.slots) * p.width, bytes);
  w->rows = zeroed<double>(ring_size * 2 * kBlock * row_size, bytes);
  w->free_slots = zeroed<int>(shape.slots, bytes);
  w->pending_slot = zeroed<int>(shape.slots, bytes);
  w->pending_block = zeroed<int>(shape.slots, bytes);
  w->live_ref = zeroed<Ref>(live_size, bytes);
  w->live_last = zeroed<int>(live_size, bytes);
  w->expiring = zeroed<Ref>(ring_size * expiring_size, bytes);
  w->open = zeroed<Ref>(ring_size * open_size, bytes);
  w->steps = zeroed<Step>(ring_size * (kBlock + 1), bytes);
  w->own = zeroed<Ref>(ring_size * (kBlock + 1), bytes);
  w->top_below = zeroed<int>(ring_size * threads, bytes);
  w->plans = zeroed<Plan>(ring_size, bytes);
  w->lanes = zeroed<Lane>(threads, bytes);
  w->ends = zeroed<int>(threads, bytes);
  w->progress = zeroed<Progress>(threads, bytes);
  if (!w->pool || !w->rows || !w->free_slots || !w->pending_slot || !w->pending_block ||
      !w->live_ref || !w->live_last || !w->expiring || !w->open || !w->steps || !w->own ||
      !w->top_below || !w->plans || !w->lanes || !w->ends || !w->progress) {
    return false;
  }
  for (std::size_t r = 0; r < ring_size; ++r) {
    Plan& plan = w->plans[r];
    plan.steps = w->steps.get() + r * (kBlock + 1);
    plan.own = w->own.get() + r * (kBlock + 1);
    plan.expiring = w->expiring.get() + r * expiring_size;
    plan.open = w->open.get() + r * open_size;
    plan.rows = w->rows.get() + r * 2 * kBlock * row_size;
    plan.top_below = w->top_below.get() + r * static_cast<std::size_t>(threads);
  }
  cut_layers(p.kept, p.layers, threads, w->ends.get());
  for (int t = 0; t < threads; ++t) {
    Lane& lane = w->lanes[t];
    lane.from = t == 0 ? 1 : w->ends[t - 1] + 1;
    lane.to = w->ends[t];
    lane.top = zeroed<int>(p.layers, bytes);
    lane.exponent = zeroed<int>(p.layers, bytes);
    lane.factor = zeroed<double>(p.layers, bytes);
    lane.log2_subsets = zeroed<double>(p.layers, bytes);
    lane.open_layer = zeroed<const double*>(live_size, bytes);
    if (!lane.top || !lane.exponent || !lane.factor || !lane.log2_subsets || !lane.open_layer) {
      return false;
    }
    lane.top[0] = 1;
    std::fill(lane.factor.get(), lane.factor.get() + p.layers, tilt_power(p.scale, 1.0));
  }
  return true;
}

// The threads started for a run, stopped and joined on every way out.
struct Crew {
  std::atomic<bool> stop{false};
  std::unique_ptr<std::thread[]> threads;
  int started = 0;
  ~Crew() {
    stop.store(true, std::memory_order_relaxed);
    for (int t = 0; t < started; ++t) threads[t].join();
  }
};

// Thread t > 0: its lane of every block, each once thread t - 1 has left it.
void follow(const Programme& p, const Shape& shape, Workspace& w, int t, int threads,
            double* far, BlockRunner run_block, const std::atomic<bool>* stop) {
  Lane& lane = w.lanes[t];
  for (int B = 0; B < shape.blocks; ++B) {
    if (!wait_for(w.progress[t - 1].blocks, B + 1, stop)) return;
    const Plan& plan = w.plans[static_cast<std::size_t>(B % shape.ring)];
    lane.top[lane.from - 1] = plan.top_below[t - 1];
    run_block(p, lane, plan, far, static_cast<std::size_t>(shape.row_width));
    if (t + 1 < threads) plan.top_below[t] = lane.top[lane.to];
    w.progress[t].blocks.store(B + 1, std::memory_order_release);
  }
}

// Starts threads 1 .. threads - 1 on their lanes; false when the system
// gives no more threads.
bool start_crew(const Programme& p, const Shape& shape, Workspace& w, int threads, double* far,
                BlockRunner run_block, Crew* crew) {
  crew->threads.reset(new (std::nothrow) std::thread[static_cast<std::size_t>(threads - 1)]);
  if (!crew->threads) return false;
  try {
    for (int t = 1; t < threads; ++t) {
      crew->threads[t - 1] = std::thread(follow, std::cref(p), std::cref(shape), std::ref(w), t,
                                         threads, far, run_block, &crew->stop);
      ++crew->started;
    }
  } catch (...) {
    return false;
  }
  return true;
}

// The calling thread's books: the vectors live (their refs and last close
// successors), the free slots, and the slots freed but not yet handed out
// again (a queue, in the order freed), each with the block that freed it.
struct Books {
  Workspace& w;
  int slots;
  int live = 0;
  int free_count;
  int pending_from = 0, pending_count = 0;
  Books(Workspace& workspace, int slot_count)
      : w(workspace), slots(slot_count), free_count(slot_count) {
    for (int s = 0; s < slots; ++s) w.free_slots[s] = slots - 1 - s;
  }
  // Hands back the slots freed in blocks before `left`, which the last
  // thread has left.
  void release(int left) {
    while (pending_count > 0 && w.pending_block[pending_from] < left) {
      w.free_slots[free_count++] = w.pending_slot[pending_from];
      pending_from = (pending_from + 1) % slots;
      --pending_count;
    }
  }
  void free_in(int slot, int block) {
    const int at = (pending_from + pending_count++) % slots;
    w.pending_slot[at] = slot;
    w.pending_block[at] = block;
  }
  // A free slot; only when the threads behind hold every slot does it wait
  // for them, and they free them without this thread.
  int take(const std::atomic<int>& behind) {
    while (free_count == 0) {
      const int left = behind.load(std::memory_order_acquire);
      release(left);
      if (free_count == 0) wait_for(behind, left + 1, nullptr);
    }
    return w.free_slots[--free_count];
  }
};

// A block's plan: for each of its items, and a last step past the last item
// that only gathers what is still live into the far sum, the vectors that
// expire before it and those still open, and its own vector's place, whole
// in a slot only if it outlives the block. Returns the refs listed.
int plan_block(const Programme& p, int B, Plan& plan, Books& books,
               const std::atomic<int>& behind) {
  Workspace& w = books.w;
  const int first = B * kBlock;
  const int end = std::min(first + kBlock, p.items);
  const int count = end - first + (end == p.items ? 1 : 0);
  plan.first = first;
  plan.count = count;
  int expiring_count = 0;
  int open_count = 0;
  for (int i = 0; i < count; ++i) {
    const int b = first + i;
    Step& step = plan.steps[i];
    step.expiring_from = expiring_count;
    step.open_from = open_count;
    for (int s = 0; s < books.live;) {
      const Ref ref = w.live_ref[s];
      if (b == p.items || w.live_last[s] < b) {
        plan.expiring[expiring_count++] = ref;
        if (ref.full != nullptr) books.free_in(ref.slot, B);
        const int moved = --books.live;
        w.live_ref[s] = w.live_ref[moved];
        w.live_last[s] = w.live_last[moved];
      } else {
        plan.open[open_count++] = ref;
        ++s;
      }
    }
    step.expiring_to = expiring_count;
    step.open_to = open_count;
    step.slot = -1;
    if (b == p.items) continue;
    Ref ref{nullptr, i, -1};
    if (p.last[b] + 1 >= first + count) {
      ref.slot = books.take(behind);
      ref.full = slot_vector(p, ref.slot);
    }
    step.slot = i;
    plan.own[i] = ref;
    w.live_ref[books.live] = ref;
    w.live_last[books.live] = p.last[b];
    ++books.live;
  }
  return count + open_count + expiring_count;
}

// The end of a run: every thread has left the last block, and their lanes
// hold the final exponents and bounds of their layers.
void collect_exponents(Programme& p, const Workspace& w, int threads) {
  for (int t = 0; t < threads; ++t) {
    const Lane& lane = w.lanes[t];
    for (int j = lane.from; j <= lane.to; ++j) {
      p.exponent[j - 1] = lane.exponent[j - 1];
      p.log2_subsets[j - 1] = lane.log2_subsets[j - 1];
    }
  }
}

// run() on `threads` threads (at most one a layer); `no_threads` is set
// when the system would not start them, and nothing is computed.
Outcome run_on(int items, const int* last, int layers, const int* kept, double scale,
               double* result, bool (*poll)(void*), void* context, int threads,
               BlockRunner run_block, bool* no_threads) {
  *no_threads = false;
  const std::size_t width = result_length(kept, layers);
  std::fill(result, result + width, 0.0);
  double bytes = 0.0;
  Programme p{};
  p.items = items;
  p.last = last;
  p.layers = layers;
  p.kept = kept;
  p.width = width;
  p.scale = scale;
  p.join = tilt_power(-scale, 1.0);
  Shape shape;
  if (!set_up(p, threads, &shape, &bytes)) return {Status::out_of_memory, bytes};
  Workspace w;
  if (!allocate(p, shape, threads, &w, &bytes)) return {Status::out_of_memory, bytes};
  p.pool = w.pool.get();
  // The far sum is built in the result itself.
  double* far = result;
  // Declared after the workspace, so that its threads are joined before
  // the workspace goes.
  Crew crew;
  if (threads > 1 && !start_crew(p, shape, w, threads, far, run_block, &crew)) {
    *no_threads = true;
    return {Status::done, 0.0};
  }
  const std::atomic<int>& behind = w.progress[threads - 1].blocks;
  Books books(w, shape.slots);
  Lane& lane = w.lanes[0];
  double since_poll = 0.0;
  for (int B = 0; B < shape.blocks; ++B) {
    Plan& plan = w.plans[static_cast<std::size_t>(B % shape.ring)];
    if (threads > 1) wait_for(behind, B - shape.ring + 1, nullptr);
    books.release(behind.load(std::memory_order_acquire));
    const int listed = plan_block(p, B, plan, books, behind);
    run_block(p, lane, plan, far, static_cast<std::size_t>(shape.row_width));
    if (threads > 1) plan.top_below[0] = lane.top[lane.to];
    w.progress[0].blocks.store(B + 1, std::memory_order_release);
    since_poll += static_cast<double>(width) * listed;
    if (since_poll > kPollEvery) {
      since_poll = 0.0;
      if (poll != nullptr && poll(context)) return {Status::interrupted, 0.0};
    }
  }
  if (threads > 1) wait_for(behind, shape.blocks, nullptr);
  collect_exponents(p, w, threads);
  return finish(p, result, bytes);
}


}  // namespace

Outcome run(int items, const int* last, int layers, const int* kept, double scale,
            double* result, bool (*poll)(void*), void* context, int threads,
            bool wide_vectors) {
  if (items < 1 || layers < 1) {
    std::fill(result, result + result_length(kept, layers), 0.0);
    return {Status::done, 0.0};
  }
  bool no_threads = false;
  // Each thread needs a layer of its own.
  const int used = std::max(1, std::min(threads, layers));
  const BlockRunner runner = block_runner(wide_vectors);
  Outcome outcome = run_on(items, last, layers, kept, scale, result, poll, context, used,
                           runner, &no_threads);
  // Threads hold back more slots and plans than one thread needs: when the
  // system gives no more threads or not that memory, one thread runs it.
  if (used > 1 && (no_threads || outcome.status == Status::out_of_memory)) {
    outcome = run_on(items, last, layers, kept, scale, result, poll, context, 1, runner,
                     &no_threads);
  }
  return outcome;
}

}  // namespace exact
}  // namespace quorvel
