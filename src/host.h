// What the core needs from its host: scratch memory, and a way to learn that
// the user asked to stop. The R binding fills this with R's allocator and
// interrupt check; the standalone tests fill it with their own.
#ifndef QUORVEL_HOST_H
#define QUORVEL_HOST_H

#include <cstddef>

namespace quorvel {

struct Host {
  // Returns zero-filled storage for `count` elements of `size` bytes. For a
  // non-zero count it returns usable storage or does not return at all (R's
  // allocator raises an error, a long jump that runs no destructor), so the
  // core holds nothing else from the host while it asks for a block.
  void* (*allocate)(std::size_t count, std::size_t size);
  void (*release)(void* block);
  // Polled every few milliseconds of work; returns true when the call should
  // stop. It must return, not jump: the core then releases its memory and
  // reports the interruption to its caller. May be null: never interrupted.
  bool (*interrupt_requested)();
};

}  // namespace quorvel

#endif
