// The transfer plug-in frame, exercised through a test-only plug-in whose orbital evaluation is a
// substitute that needs as many rows as the first entry of a block's atom list.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "mexhost.h"
#include "plugin_frame.h"

using namespace mexhost;

namespace {

// The probe's log exports have this shape: they fill at most the given number of records into the
// buffer and return how many they wrote. Event records are four int32 wide, as read in
// probe_events, and work records are three wide, as read in the work-memory test.
typedef int (*probe_log_fn)(int32_t*, int);
typedef void (*probe_reset_fn)();

// One evaluation the probe recorded: the block index, the capacity C in effect, a result and np. A
// result of 1 is followed in every expected log by the same block at the next capacity, so 1 marks
// a batch that did not fit.
struct event {
  int32_t block, capacity, result, np;
  // All four fields take part, so EXPECT_EQ on whole logs fails on any difference in block order,
  // capacity, retry or point count.
  bool operator==(const event& o) const {
    return block == o.block && capacity == o.capacity && result == o.result && np == o.np;
  }
};

// Lets gtest print mismatching events as readable tuples instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const event& e) {
  return os << "(block " << e.block << ", C " << e.capacity << ", result " << e.result << ", np " << e.np << ")";
}

// Reads the event log as flat quadruples into events. The buffer has room for the 4096 records
// passed as the limit, and only the count returned is converted.
std::vector<event> probe_events() {
  const plugin& p = load_plugin("frame_probe");
  auto log = reinterpret_cast<probe_log_fn>(plugin_symbol(p, "frame_probe_log"));
  std::vector<int32_t> raw(4 * 4096);
  int n = log(raw.data(), 4096);
  std::vector<event> out;
  for (int k = 0; k < n; ++k) out.push_back({raw[4 * k], raw[4 * k + 1], raw[4 * k + 2], raw[4 * k + 3]});
  return out;
}

// Clears the probe's logs; each test calls it right before the call it inspects, so events from
// earlier calls never mix in.
void reset_probe() {
  const plugin& p = load_plugin("frame_probe");
  reinterpret_cast<probe_reset_fn>(plugin_symbol(p, "frame_probe_reset"))();
}

// Inputs of the 9-argument layout: 1 outputs, 2 species, 3 per-spin, 4 grid, 5 flags,
// 6 block lists, 7 block edge, 8 atoms, 9 filter.
struct probe_call {
  // Owns all nine inputs for the lifetime of the probe_call; the pointers from inputs() are valid
  // only while it lives.
  std::vector<owned> args;
  // Only flags, block lists, filter and the spin count vary; everything else is the same small
  // system, so block shapes and point counts are fixed across tests.
  probe_call(std::vector<int32_t> flags, std::vector<mxArray*> block_lists, std::vector<int32_t> filter,
             int ns = 1) {
    args.emplace_back(make_cell_row({}));
    // Two species whose ell entries reach at most 3; the tests below count buffers with w = 4 from
    // this.
    owned species(make_struct(2, {"ell"}));
    set_field(species.get(), 0, "ell", make_int32_row({0, 1}));
    set_field(species.get(), 1, "ell", make_int32_row({2, 0, 3}));
    args.push_back(std::move(species));
    std::vector<mxArray*> spins;
    // One column of 6 * 5 * 4 = 120 ones per spin, one value per grid point.
    for (int s = 0; s < ns; ++s) spins.push_back(make_column(std::vector<double>(6 * 5 * 4, 1.0)));
    args.emplace_back(make_cell_row(spins));
    // A 6 x 5 x 4 grid at the origin with spacing 0.5 on each axis; with E = 4 it splits into 2 x
    // 2 x 1 blocks.
    owned g(make_struct(1, {"position", "gridBasisVector1", "gridBasisVector2", "gridBasisVector3",
                            "numberOfGrids1", "numberOfGrids2", "numberOfGrids3"}));
    set_field(g.get(), 0, "position", make_row({0, 0, 0}));
    set_field(g.get(), 0, "gridBasisVector1", make_row({0.5, 0, 0}));
    set_field(g.get(), 0, "gridBasisVector2", make_row({0, 0.5, 0}));
    set_field(g.get(), 0, "gridBasisVector3", make_row({0, 0, 0.5}));
    set_field(g.get(), 0, "numberOfGrids1", make_scalar(6));
    set_field(g.get(), 0, "numberOfGrids2", make_scalar(5));
    set_field(g.get(), 0, "numberOfGrids3", make_scalar(4));
    args.push_back(std::move(g));
    args.emplace_back(make_int32_row(flags));
    // One cell per block, in block order; the first entry of each list sets the rows that block's
    // evaluation needs.
    args.emplace_back(make_cell_row(block_lists));
    // Block edge E = 4, so a full block holds F = 4^3 = 64 points.
    args.emplace_back(make_int32_row({4}));
    owned atoms(make_struct(1, {"position", "basisindex"}));
    args.push_back(std::move(atoms));
    // An empty filter vector becomes an empty array, and then every block with a non-empty list is
    // evaluated.
    args.emplace_back(filter.empty() ? make_empty() : make_int32_row(filter));
  }
  std::vector<mxArray*> inputs() const {
    std::vector<mxArray*> v;
    for (const owned& a : args) v.push_back(a.get());
    return v;
  }
};

// An empty list becomes a 0 x 0 int32 array rather than a 1 x 0 row; blocks built this way are
// never evaluated in the logs below.
mxArray* list(std::vector<int32_t> v) { return v.empty() ? make_int32(v, 0, 0) : make_int32_row(v); }

}  // namespace

// Both numbers are compared as exact constants.
TEST(PluginFrame, ApiVersionOfTheTransferPlugins) {
  const plugin& p = load_plugin("frame_probe");
  ASSERT_NE(p.api_version, nullptr);
  uint32_t first = 0, second = 0;
  p.api_version(&first, &second);
  EXPECT_EQ(first, 131483u);
  EXPECT_EQ(second, 120586240u);
}

TEST(PluginFrame, WrongInputCountReportsTheMessageAndObtainsNothing) {
  probe_call c({1, 0, 0, 0}, {list({10})}, {});
  std::vector<mxArray*> in = c.inputs();
  // Dropping the filter leaves eight inputs instead of nine.
  in.pop_back();
  call_result r = call("frame_probe", in);
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.message, "The number of input parameters is not correct !!!");
  EXPECT_EQ(r.blocks_obtained, 0u);
}

TEST(PluginFrame, NothingRequestedReturnsBeforeReadingAnythingElse) {
  // Each flag set must lead to no evaluation. A violation means the frame read some other input,
  // even though all the other inputs here are empty arrays.
  const std::vector<std::vector<int32_t>> requests = {{0, 0, 0, 0}, {-1, -5, 0, -2147483647 - 1}, {1, -1}, {0, 0},
                                                      {-2147483647 - 1, -2147483647 - 1}};
  for (const auto& flags : requests) {
    std::vector<owned> args;
    for (int k = 0; k < 9; ++k) args.emplace_back(make_empty());
    args[4] = owned(make_int32_row(flags));
    std::vector<mxArray*> in;
    for (auto& a : args) in.push_back(a.get());
    reset_probe();
    call_result r = call("frame_probe", in);
    EXPECT_FALSE(r.error) << r.message;
    EXPECT_EQ(r.blocks_obtained, 0u);
    EXPECT_TRUE(r.violations.empty()) << "an input other than the flags was read";
    EXPECT_TRUE(probe_events().empty());
  }
}

TEST(PluginFrame, ForceFlagRule) {
  // Each two-entry flag set is paired with whether the single block is evaluated. A positive first
  // entry is not enough: {1, -1} and {2147483647, -2147483647} do not run, while {-2, 0} does.
  struct {
    std::vector<int32_t> flags;
    bool runs;
  } cases[] = {{{0, 5}, true}, {{-2, 0}, true}, {{3, 4}, true}, {{1, -1}, false}, {{0, 0}, false},
               {{2147483647, -2147483647}, false}, {{5, -4}, true}};
  for (const auto& c : cases) {
    probe_call pc(c.flags, {list({10})}, {});
    reset_probe();
    call_result r = call("frame_probe", pc.inputs());
    EXPECT_FALSE(r.error);
    EXPECT_EQ(probe_events().size(), c.runs ? 1u : 0u) << c.flags[0] << ", " << c.flags[1];
    // Buffers are released whether or not the block ran.
    EXPECT_EQ(r.blocks_left, 0u);
  }
}

TEST(PluginFrame, CapacityGrowsBy256AndStaysGrownForTheRestOfTheCall) {
  // Trace: block 0 needs 300 rows, fails at 256 and passes at 512. Block 1 is empty and is
  // skipped. Block 2 needs 600 rows, fails at 512 and passes at 768. Block 3 needs 10 rows but
  // stays at 768. Block 4 needs 768 rows, which fits exactly, and has np 0 because it lies past
  // the grid.
  probe_call c({1, 0, 0, 0}, {list({300}), list({}), list({600}), list({10}), list({768})}, {});
  reset_probe();
  call_result r = call("frame_probe", c.inputs());
  ASSERT_FALSE(r.error) << r.message;
  const std::vector<event> expected = {{0, 256, 1, 64}, {0, 512, 0, 64}, {2, 512, 1, 16},
                                       {2, 768, 0, 16}, {3, 768, 0, 8}, {4, 768, 0, 0}};
  EXPECT_EQ(probe_events(), expected);
  EXPECT_EQ(r.blocks_left, 0u) << "every buffer is released";
  EXPECT_TRUE(r.violations.empty());

  // The next call starts again at 256.
  probe_call again({1, 0, 0, 0}, {list({10})}, {});
  reset_probe();
  call_result r2 = call("frame_probe", again.inputs());
  ASSERT_FALSE(r2.error);
  EXPECT_EQ(probe_events(), (std::vector<event>{{0, 256, 0, 64}}));
}

TEST(PluginFrame, CapacitySizedBuffersAreObtainedAgainAfterEachGrowth) {
  // One spin, E = 4 (F = 64), w = 4: point scratch rows of 4*4 + 4 + 7 = 27 doubles.
  probe_call c({1, 0, 0, 0}, {list({300})}, {});
  reset_probe();
  call_result r = call("frame_probe", c.inputs());
  ASSERT_FALSE(r.error);
  const size_t F = 64;
  // Counts allocations of one exact byte size. Different buffers can share a size: 512 * 64 * 4 =
  // 256 * 64 * 8 = 131072, so one count can cover a mask and a batch matrix.
  auto count = [&](size_t bytes) {
    size_t n = 0;
    for (size_t b : r.allocations) n += b == bytes;
    return n;
  };
  EXPECT_EQ(count(F * 27 * 8), 1u) << "point scratch sized by w = 4 without gradients";
  EXPECT_EQ(count(3 * F * 8), 1u) << "coordinates";
  EXPECT_EQ(count(256 * F * 4), 1u) << "mask at C = 256";
  EXPECT_EQ(count(512 * F * 4), 2u) << "mask at C = 512 and one batch matrix at C = 256";
  EXPECT_EQ(count(512 * F * 8), 1u) << "one batch matrix at C = 512";
  EXPECT_EQ(count(256 * 4), 3u) << "three index lists at C = 256";
  EXPECT_EQ(count(256 * 8), 4u) << "three index lists at C = 512 and the plug-in's own buffer at C = 256";
  EXPECT_EQ(count(512 * 8), 1u) << "the plug-in's own capacity-sized buffer at C = 512";
  EXPECT_EQ(r.blocks_left, 0u);
}

// The probe's pipeline asks for 8 bytes of kernel work per row of capacity and 8 bytes of
// evaluation work per point and angular channel.  The frame obtains both with the capacity-sized
// buffers, before the first block, lends them 64-byte aligned to every evaluation (which writes
// all of both), and obtains them again only at a growth: every evaluation at one capacity sees
// the same number of mxMalloc calls made, and each growth adds the same number.
TEST(PluginFrame, WorkMemoryIsLentBeforeTheFirstBlockAndObtainedAgainOnlyAtAGrowth) {
  // Block 1 grows 256 to 512, and block 3 grows 512 to 768; blocks 0 and 2 fit the capacity
  // already set.
  probe_call c({1, 0, 0, 0}, {list({10}), list({300}), list({20}), list({600})}, {});
  reset_probe();
  call_result r = call("frame_probe", c.inputs());
  ASSERT_FALSE(r.error) << r.message;
  EXPECT_EQ(r.blocks_left, 0u);
  EXPECT_TRUE(r.violations.empty());
  const std::vector<event> expected = {{0, 256, 0, 64}, {1, 256, 1, 32}, {1, 512, 0, 32},
                                       {2, 512, 0, 16}, {3, 512, 1, 8},  {3, 768, 0, 8}};
  ASSERT_EQ(probe_events(), expected);
  const plugin& p = load_plugin("frame_probe");
  auto work_log = reinterpret_cast<probe_log_fn>(plugin_symbol(p, "frame_probe_work_log"));
  // Each work record holds the mxMalloc calls made so far, then flags for kernel work and
  // evaluation work being lent 64-byte aligned.
  std::vector<int32_t> raw(3 * expected.size());
  ASSERT_EQ(work_log(raw.data(), (int)expected.size()), (int)expected.size());
  std::vector<int32_t> made;
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(raw[3 * k + 1], 1) << "kernel work lent, aligned, at evaluation " << k;
    EXPECT_EQ(raw[3 * k + 2], 1) << "evaluation work lent, aligned, at evaluation " << k;
    made.push_back(raw[3 * k]);
  }
  // The growth step is measured across block 1's retry, events 1 and 2; the second growth must add
  // exactly the same amount.
  const int32_t before = made[0], growth = made[2] - made[1];
  EXPECT_GT(growth, 0);
  EXPECT_EQ(made, (std::vector<int32_t>{before, before, before + growth, before + growth, before + growth,
                                         before + 2 * growth}));
  EXPECT_EQ((int32_t)r.allocations.size(), before + 2 * growth) << "nothing is obtained after the last block";
  // The work memory at each capacity: w = 4 (species ell up to 3), F = 64.
  auto count = [&](size_t bytes) {
    size_t n = 0;
    for (size_t b : r.allocations) n += b == bytes;
    return n;
  };
  EXPECT_EQ(count(kernel_work_block_bytes(512 * 8)), 1u) << "kernel work at C = 512";
  EXPECT_EQ(count(kernel_work_block_bytes(768 * 8)), 1u) << "kernel work at C = 768";
  // 64 * 4 * 8 = 2048 = 256 * 8, so evaluation work obtained at each of the three capacities and
  // kernel work at 256 share one size: 3 + 1 = 4.
  EXPECT_EQ(count(kernel_work_block_bytes(64 * 4 * 8)), 4u)
      << "evaluation work with each capacity set, and kernel work at C = 256, of the same size";
}

TEST(PluginFrame, BlockListWithNoCellsObtainsAndReleasesEverything) {
  // No block cells and only the second flag set: buffers are still obtained and all released, but
  // nothing is evaluated.
  probe_call c({0, 1, 0, 0}, {}, {});
  reset_probe();
  call_result r = call("frame_probe", c.inputs());
  EXPECT_FALSE(r.error);
  EXPECT_GT(r.blocks_obtained, 0u);
  EXPECT_EQ(r.blocks_left, 0u);
  EXPECT_TRUE(probe_events().empty());
}

TEST(PluginFrame, AtomFilterSelectsBlocks) {
  struct {
    std::vector<int32_t> filter;
    std::vector<int32_t> blocks_run;
  } cases[] = {{{}, {0, 2, 3}}, {{5}, {}}, {{10}, {0, 3}}, {{12, 30}, {2}}};
  for (const auto& c : cases) {
    probe_call pc({1, 0, 0, 0}, {list({10, 20}), list({}), list({12, 30}), list({3, 10})}, c.filter);
    reset_probe();
    call_result r = call("frame_probe", pc.inputs());
    ASSERT_FALSE(r.error);
    std::vector<int32_t> run;
    for (const event& e : probe_events()) run.push_back(e.block);
    EXPECT_EQ(run, c.blocks_run);
    EXPECT_EQ(r.blocks_left, 0u);
  }
}

TEST(PluginFrame, BlocksPastTheGridRunWithoutPoints) {
  // 6 x 5 x 4 points, E = 4: 2 x 2 x 1 blocks; cell 4 lies past the third axis.
  probe_call c({1, 0, 0, 0}, {list({1}), list({1}), list({1}), list({1}), list({1})}, {});
  reset_probe();
  call_result r = call("frame_probe", c.inputs());
  ASSERT_FALSE(r.error);
  std::vector<event> ev = probe_events();
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[0].np, 64);
  EXPECT_EQ(ev[1].np, 2 * 4 * 4);
  EXPECT_EQ(ev[2].np, 4 * 1 * 4);
  EXPECT_EQ(ev[3].np, 2 * 1 * 4);
  EXPECT_LE(ev[4].np, 0);
}
