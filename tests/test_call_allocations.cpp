// How many mxMalloc blocks a transfer call obtains: its buffers and work memory once per call,
// sized for the largest block and the capacity, whatever the number of blocks.
#include <gtest/gtest.h>

#include <vector>

#include "argument_calls.h"
#include "fixture.h"
#include "mexhost.h"

namespace {

// The same atoms and grid cut into blocks of edge 4 and of edge 2: the call obtains as many
// blocks either way (their sizes follow E^3 and the longest block list).
TEST(CallAllocations, CountDoesNotDependOnTheNumberOfBlocks) {
  fixture::options small_blocks;
  small_blocks.E = 2;
  const fixture::system coarse = fixture::make_system();
  const fixture::system fine = fixture::make_system(small_blocks);
  ASSERT_GT(fine.n_blocks(), 4 * coarse.n_blocks());
  for (int p = 0; p < 7; ++p) {
    const char* plugin = argument_calls::plugins[p].name;
    SCOPED_TRACE(plugin);
    std::vector<size_t> count;
    for (const fixture::system* s : {&coarse, &fine}) {
      const argument_calls::argument_list args = argument_calls::valid_call(plugin, *s);
      const mexhost::call_result r = mexhost::call(plugin, argument_calls::inputs_of(args));
      ASSERT_FALSE(r.error) << r.message;
      EXPECT_EQ(r.blocks_left, 0u);
      count.push_back(r.blocks_obtained);
    }
    EXPECT_EQ(count[0], count[1]) << coarse.n_blocks() << " blocks against " << fine.n_blocks();
  }
}

}  // namespace
