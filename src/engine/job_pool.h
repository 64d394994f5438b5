// Many independent programmes on a few threads: the largest-cluster
// programmes of a scan and the region null's sets. Plain C++, no R.
#ifndef QUORVEL_ENGINE_JOB_POOL_H
#define QUORVEL_ENGINE_JOB_POOL_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvel {
namespace engine {

namespace pool {

// What the threads share: the next job to take, how many have finished,
// and the stop the caller's poll asked for.
struct State {
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  std::atomic<bool> stop{false};
};

// The other threads' poll: whether the caller's thread asked to stop.
inline bool stop_asked(void* state) {
  return static_cast<State*>(state)->stop.load(std::memory_order_relaxed);
}

// The caller's poll, which also tells the other threads to stop.
struct CallerPoll {
  State* state;
  bool (*poll)(void*);
  void* context;
};

inline bool caller_poll(void* data) {
  CallerPoll* caller = static_cast<CallerPoll*>(data);
  if (caller->state->stop.load(std::memory_order_relaxed)) return true;
  if (caller->poll != nullptr && caller->poll(caller->context)) {
    caller->state->stop.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

}  // namespace pool

// Runs jobs order[0..count-1], in that order (costliest first, so that no
// thread is left with a long one at the end), on up to `threads` threads,
// the calling one among them. Each thread makes its own runner,
// make_runner() (its scratch), and calls runner(job, poll, poll_context)
// for the jobs it takes; each job runs whole on one thread, so the results
// do not depend on the thread count. Only the calling thread calls `poll`
// (may be null); once it asks to stop, the jobs not yet taken get
// skip(job) and the running ones see their poll return true. Runners must
// not throw. Fewer threads start when the system has none to give, with the
// same results.
template <class MakeRunner, class Skip>
void run_pool(const int* order, int count, int threads, bool (*poll)(void*), void* context,
              MakeRunner make_runner, Skip skip) {
  if (count <= 0) return;
  pool::State state;
  pool::CallerPoll caller{&state, poll, context};
  const auto take = [&state, order, count, &make_runner, &skip](bool (*own_poll)(void*),
                                                                void* own_context) {
    auto runner = make_runner();
    for (;;) {
      const int at = state.next.fetch_add(1);
      if (at >= count) return;
      if (state.stop.load(std::memory_order_relaxed)) {
        skip(order[at]);
      } else {
        runner(order[at], own_poll, own_context);
      }
      state.finished.fetch_add(1, std::memory_order_release);
    }
  };
  const int wanted = std::max(1, std::min(threads, count)) - 1;
  // Reserved before any thread starts, so that no allocation fails while
  // threads run; emplace_back() below then throws only for the threads.
  std::vector<std::thread> workers;
  try {
    workers.reserve(static_cast<std::size_t>(wanted));
    for (int t = 0; t < wanted; ++t) workers.emplace_back(take, pool::stop_asked, &state);
  } catch (const std::bad_alloc&) {
    // fewer threads, the same results
  } catch (const std::system_error&) {
    // fewer threads, the same results
  }
  take(pool::caller_poll, &caller);
  // Jobs may still run on other threads: poll for them until all are done.
  while (state.finished.load(std::memory_order_acquire) < count) {
    if (!state.stop.load(std::memory_order_relaxed) && poll != nullptr && poll(context)) {
      state.stop.store(true, std::memory_order_relaxed);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace engine
}  // namespace quorvel

#endif  // QUORVEL_ENGINE_JOB_POOL_H
