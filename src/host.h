// What the core needs from its host: scratch memory. The R binding fills this
// with R's allocator; the standalone tests fill it with their own.
#ifndef QUORVEL_HOST_H
#define QUORVEL_HOST_H

#include <cstddef>

namespace quorvel {

struct Host {
  // Returns zero-filled storage for `count` elements of `size` bytes. For a
  // non-zero count it returns usable storage or does not return at all.
  void* (*allocate)(std::size_t count, std::size_t size);
  void (*release)(void* block);
};

}  // namespace quorvel

#endif
