// Work memory that the frame lends to the kernels: one mxMalloc block per request, the work 64-byte aligned inside it
// whatever the block's own alignment, and mxFree of exactly that block on release.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mexhost.h"
#include "plugin_frame.h"
#include "work_blocks.h"

using namespace mexhost;

TEST(KernelWorkMemory, AlignedWorkInsideOneMxMallocBlockReleasedExactly) {
  reset_tracking();
  const size_t live_before = live_block_count();
  // Requests of many sizes, held together, so that the blocks start at many offsets from a line.
  std::vector<void*> held;
  std::vector<size_t> expected_log;
  for (size_t bytes = 0; bytes <= 1200; bytes += 37) {
    void* work = obtain_kernel_work(bytes);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(work) % 64, 0u) << bytes << " bytes";
    std::memset(work, 0xA5, work_blocks::lines(bytes));  // the whole request, in whole lines, is usable
    held.push_back(work);
    expected_log.push_back(work_blocks::block(bytes));
  }
  EXPECT_EQ(allocation_log(), expected_log);
  EXPECT_EQ(live_block_count(), live_before + held.size());
  for (void* work : held) release_kernel_work(work);
  release_kernel_work(nullptr);  // nothing to release
  EXPECT_EQ(live_block_count(), live_before) << "every block went back to mxFree";
  EXPECT_TRUE(violations().empty()) << violations().front();
}
