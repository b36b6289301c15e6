// Work memory that a test lends to a kernel, evaluation or plan it calls directly, as the frame
// lends it in a plug-in call: 64-byte aligned, of the size the level's table states (at least one
// line, so that even a size of 0 gives a valid pointer).  A temporary lives to the end of the
// full expression, so `kernel(..., lent_work(bytes))` lends it for exactly one call.
#ifndef TESTS_SUPPORT_LENT_WORK_H
#define TESTS_SUPPORT_LENT_WORK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

class lent_work {
 public:
  // The block is 64 bytes larger than the lent memory, which starts at its first 64-byte boundary
  // (std::aligned_alloc is not in every C library: Windows' has none).
  explicit lent_work(size_t bytes) : bytes_((bytes + 63) / 64 * 64 + 64) {
    block_ = std::malloc(bytes_ + 64);
    const uintptr_t start = reinterpret_cast<uintptr_t>(block_);
    memory_ = static_cast<char*>(block_) + ((start + 63) / 64 * 64 - start);
    // Garbage, not zeros: whoever borrows the memory must write what it reads.
    std::memset(memory_, 0xA7, bytes_);
  }
  ~lent_work() { std::free(block_); }
  lent_work(const lent_work&) = delete;
  lent_work& operator=(const lent_work&) = delete;
  operator void*() const { return memory_; }
  void* get() const { return memory_; }

 private:
  size_t bytes_;
  void* block_;
  void* memory_;
};

#endif
