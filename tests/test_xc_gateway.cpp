// The exchange-correlation gateway as both plug-ins see it: input count, chunking, clamping, the
// switch test, the point count, untouched inputs and the scaled accumulation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "mexhost.h"
#include "pbe_correlation_chunk.h"
#include "rpbe_exchange_chunk.h"
#include "xc_clamp.h"
#include "xc_harness.h"

namespace {

using mexhost::owned;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct xc_plugin {
  const char* name;
  xc_kernel_fn kernel;
};
const xc_plugin xc_plugins[] = {{"gga_corr_pbe96", pbe_correlation_chunk}, {"gga_exch_rpbe99", rpbe_exchange_chunk}};

// Compares the raw bits, so -0.0 and +0.0 count as different and a NaN matches only a NaN with the
// same bits, which == would never match.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A result as it arrives in a zeroed accumulator with scale factor 1 (-0.0 becomes +0.0).
double accumulated(double result) { return (1.0 * result) + 0.0; }

// The 19 arguments of one call: inputs from the points, accumulators preset, scale and switch.
struct xc_call_args {
  // Owns the 19 arrays in argument order: indices 0 to 7 are the point inputs, 8 to 16 the nine
  // accumulators, 17 the scale and 18 the switch.
  std::vector<owned> a;
  // The pointers stay owned by a, so the list is valid only while these arguments live; tests may
  // overwrite entries to alias arrays without changing ownership.
  std::vector<mxArray*> list() const {
    std::vector<mxArray*> l;
    for (const owned& o : a) l.push_back(o.get());
    return l;
  }
  // Points into the data of accumulator k (argument 8 + k), so values the plug-in writes there can
  // be read back after the call.
  double* acc(int k) const { return mxGetPr(a[8 + k].get()); }
};

// Presets every accumulator element with a value that differs by point and by result, so a result
// added to the wrong element shows up.
xc_call_args make_args(const std::vector<xc_point>& points, double acc_value, double scale, double switch_value) {
  xc_call_args args;
  for (int k = 0; k < 8; ++k) {
    std::vector<double> column(points.size());
    for (size_t i = 0; i < points.size(); ++i) column[i] = points[i][k];
    args.a.emplace_back(mexhost::make_column(column));
  }
  for (int k = 0; k < 9; ++k) {
    std::vector<double> column(points.size());
    // For example, acc_value 0.5 at point i = 98 and result k = 2 gives 0.5 + 0.001 * (98 % 97) +
    // 2 = 2.501.
    for (size_t i = 0; i < points.size(); ++i) column[i] = acc_value + 0.001 * (double)(i % 97) + k;
    args.a.emplace_back(mexhost::make_column(column));
  }
  args.a.emplace_back(mexhost::make_scalar(scale));
  args.a.emplace_back(mexhost::make_scalar(switch_value));
  return args;
}

TEST(XcGateway, ApiVersion) {
  for (const xc_plugin& p : xc_plugins) {
    const mexhost::plugin& loaded = mexhost::load_plugin(p.name);
    ASSERT_NE(loaded.api_version, nullptr) << p.name;
    // Presets both outputs to 7, so an output the plug-in never writes would fail the checks.
    uint32_t release = 7, api = 7;
    loaded.api_version(&release, &api);
    EXPECT_EQ(release, 131483u) << p.name;
    EXPECT_EQ(api, 0u) << p.name;
  }
}

TEST(XcGateway, WrongInputCountReportsAndChangesNothing) {
  const std::vector<xc_point> points = xc_random_points(3, 1);
  for (const xc_plugin& p : xc_plugins)
    for (size_t count : {0u, 1u, 18u, 20u}) {
      xc_call_args args = make_args(points, 1.0, 1.0, 0.0);
      // With this extra argument the list holds 20 entries, so resize can reach 20 and otherwise
      // only truncates.
      args.a.emplace_back(mexhost::make_scalar(1.0));  // a 20th argument
      std::vector<owned> copies;
      // Deep copies taken before the call are the bit-for-bit baseline for every argument
      // afterwards.
      for (const owned& o : args.a) copies.emplace_back(mxDuplicateArray(o.get()));
      std::vector<mxArray*> inputs = args.list();
      // Truncating drops only pointers: all 20 arrays stay in args.a, so even those not passed are
      // checked unchanged.
      inputs.resize(count);
      const mexhost::call_result r = mexhost::call(p.name, inputs);
      EXPECT_TRUE(r.error) << p.name << " " << count;
      EXPECT_EQ(r.message, "The number of input parameters is not correct!!!");
      for (size_t k = 0; k < args.a.size(); ++k)
        EXPECT_TRUE(mexhost::arrays_identical(args.a[k].get(), copies[k].get())) << p.name << " argument " << k + 1;
    }
}

// Across chunk boundaries every point gets the result of its own evaluation, scaled and added
// to its own accumulator element.
TEST(XcGateway, ChunksGiveThePointByPointResults) {
  for (const xc_plugin& p : xc_plugins)
    for (size_t count : {1u, 1023u, 1024u, 1025u, 2048u, 3000u}) {
      const std::vector<xc_point> points = xc_random_points(count, (unsigned)count);
      const double scale = 0.75;
      xc_call_args args = make_args(points, 0.5, scale, 0.0);
      std::vector<std::vector<double>> before(9);
      for (int k = 0; k < 9; ++k) before[k].assign(args.acc(k), args.acc(k) + count);

      const mexhost::call_result r = mexhost::call(p.name, args.list());
      ASSERT_FALSE(r.error) << r.message;
      EXPECT_EQ(r.blocks_obtained, 0u);

      int mismatches = 0;
      for (size_t i = 0; i < count; ++i) {
        // Each point is evaluated alone with switch 0 as the reference, and the expected sum is
        // formed as (scale * result) + before, the same order of operations, so the bits must
        // match exactly.
        const xc_values single = run_xc_kernel(p.kernel, {points[i]}, 0)[0];
        for (int k = 0; k < 9; ++k)
          if (!same_bits(args.acc(k)[i], (scale * single[k]) + before[k][i])) ++mismatches;
      }
      EXPECT_EQ(mismatches, 0) << p.name << " with " << count << " points";
    }
}

// Every density below 1e-24, including both zeros, negatives and -inf, becomes 1e-24, while larger
// values and +inf pass unchanged.
TEST(XcGateway, ClampDensityTable) {
  const struct {
    double in, out;
  } table[] = {{0.0, 1e-24}, {-0.0, 1e-24}, {-0.5, 1e-24}, {-inf, 1e-24}, {1e-30, 1e-24},
               {1e-24, 1e-24}, {2e-24, 2e-24}, {0.3, 0.3},     {inf, inf}};
  for (const auto& row : table) EXPECT_TRUE(same_bits(clamp_density(row.in), row.out)) << row.in;
  // NaN is checked with isnan and not with same_bits, so any NaN result passes whatever its bits.
  EXPECT_TRUE(std::isnan(clamp_density(nan)));
}

// Gradient components below 1e-24 in magnitude become 1e-24 with their sign kept, but both zeros
// and NaN become -1e-24; for example 1e-30 becomes 1e-24 and -0.0 becomes -1e-24.
TEST(XcGateway, ClampGradientTable) {
  const struct {
    double in, out;
  } table[] = {{0.0, -1e-24},   {-0.0, -1e-24},  {nan, -1e-24},   {-1e-30, -1e-24}, {-1e-24, -1e-24},
               {1e-30, 1e-24},  {1e-24, 1e-24},  {2e-24, 2e-24},  {-2e-24, -2e-24}, {0.25, 0.25},
               {-0.25, -0.25},  {inf, inf},      {-inf, -inf}};
  for (const auto& row : table) EXPECT_TRUE(same_bits(clamp_gradient(row.in), row.out)) << row.in;
}

// Through the plug-ins: a clamped value gives exactly the results of its clamp value, in every
// input slot.  The exchange plug-in shows the sign and size of a tiny gradient component in its
// derivatives, the correlation plug-in the total gradient.
TEST(XcGateway, ClampsApplyInEverySlot) {
  // Every component of the base point lies far from the clamp thresholds, so only the replaced
  // slot is clamped.
  const xc_point base = {0.3, 0.1, -0.2, 0.05, 0.05, 0.02, 0.03, -0.01};
  const double density_in[] = {0.0, -0.0, -0.5, -inf, 1e-30};
  const double gradient_in[] = {0.0, -0.0, nan, -1e-30, 1e-30, 1e-24, -1e-24, 2e-24, -2e-24};
  for (const xc_plugin& p : xc_plugins)
    for (int slot = 0; slot < 8; ++slot) {
      const bool density = slot == 0 || slot == 4;
      std::vector<xc_point> points, clamped;
      if (density) {
        for (double d : density_in) {
          xc_point q = base;
          q[slot] = d;
          points.push_back(q);
          // Every entry of density_in clamps to 1e-24, so the expected point uses that value
          // directly.
          q[slot] = 1e-24;
          clamped.push_back(q);
        }
      } else {
        for (double g : gradient_in) {
          xc_point q = base;
          q[slot] = g;
          points.push_back(q);
          q[slot] = clamp_gradient(g);
          clamped.push_back(q);
        }
      }
      // The plug-in results arrive through accumulators, hence the comparison with accumulated(),
      // which turns a kernel's -0.0 into the +0.0 a zeroed accumulator holds.
      const std::vector<xc_values> got = call_xc_plugin(p.name, points);
      const std::vector<xc_values> want = run_xc_kernel(p.kernel, clamped, 0);
      for (size_t i = 0; i < points.size(); ++i)
        for (int k = 0; k < 9; ++k)
          EXPECT_TRUE(same_bits(got[i][k], accumulated(want[i][k])))
              << p.name << " " << xc_input_names[slot] << " = " << points[i][slot] << ": " << xc_result_names[k];
    }
}

TEST(XcGateway, SwitchThreshold) {
  // The second point has low densities and zero gradients, so the switch is tested outside the
  // base point's range as well.
  const std::vector<xc_point> points = {{0.3, 0.1, -0.2, 0.05, 0.05, 0.02, 0.03, -0.01}, {1e-3, 1e-4, 0, 0, 2e-3, 0, 0, 0}};
  const std::vector<xc_values> off = call_xc_plugin("gga_exch_rpbe99", points, 1.0, 0.0);
  const std::vector<xc_values> on = call_xc_plugin("gga_exch_rpbe99", points, 1.0, 1.0);
  // Without a difference at the first point the table rows could not tell the two settings apart.
  ASSERT_NE(off[0][r_eps], on[0][r_eps]);
  const struct {
    double value;
    bool relativistic;
  } table[] = {{0.0, false}, {-0.0, false}, {0.0009999, false}, {-0.0009999, false}, {0.001, true},
               {-0.001, true}, {1.0, true}, {-1.0, true}, {inf, true}, {-inf, true}, {nan, true}};
  for (const auto& row : table) {
    const std::vector<xc_values> got = call_xc_plugin("gga_exch_rpbe99", points, 1.0, row.value);
    const std::vector<xc_values>& want = row.relativistic ? on : off;
    for (size_t i = 0; i < points.size(); ++i)
      for (int k = 0; k < 9; ++k) EXPECT_TRUE(same_bits(got[i][k], want[i][k])) << "switch " << row.value;
  }
}

// Only the first element of the scale and switch arguments is read.
TEST(XcGateway, ScaleAndSwitchReadOnlyFirstElement) {
  const std::vector<xc_point> points = xc_random_points(4, 5);
  for (const xc_plugin& p : xc_plugins) {
    xc_call_args plain = make_args(points, 0.0, 2.0, 1.0);
    xc_call_args longer = make_args(points, 0.0, 2.0, 1.0);
    // The first elements equal the plain scale 2.0 and switch 1.0, and the later elements differ
    // (a trailing switch 0.0 would turn it off), so any read beyond the first element changes the
    // results.
    longer.a[17] = owned(mexhost::make_row({2.0, 5.0, -1.0}));
    longer.a[18] = owned(mexhost::make_row({1.0, 0.0}));
    ASSERT_FALSE(mexhost::call(p.name, plain.list()).error);
    ASSERT_FALSE(mexhost::call(p.name, longer.list()).error);
    for (int k = 0; k < 9; ++k)
      for (size_t i = 0; i < points.size(); ++i) EXPECT_TRUE(same_bits(plain.acc(k)[i], longer.acc(k)[i]));
  }
}

TEST(XcGateway, FirstArgumentShapeGivesThePointCount) {
  // A 3 x 5 first argument is 15 points; the other arguments are read flat whatever their shape.
  const std::vector<xc_point> points = xc_random_points(15, 15);
  for (const xc_plugin& p : xc_plugins) {
    xc_call_args column = make_args(points, 0.0, 1.0, 0.0);
    xc_call_args shaped = make_args(points, 0.0, 1.0, 0.0);
    // Only the 8 inputs and 9 accumulators are reshaped; scale and switch stay scalars.
    for (int k = 0; k < 17; ++k) {
      const std::vector<double> values = mexhost::doubles_of(shaped.a[k].get());
      // Argument 0 becomes 3 x 5, those with k % 3 == 0 become 5 x 3, k % 3 == 1 a 1 x 15 row and
      // k % 3 == 2 a 15 x 1 column, all holding the same 15 values in the same order.
      const size_t m = k == 0 ? 3 : (k % 3 == 0 ? 5 : (k % 3 == 1 ? 1 : 15));
      shaped.a[k] = owned(mexhost::make_double(values, m, 15 / m));
    }
    ASSERT_FALSE(mexhost::call(p.name, column.list()).error);
    ASSERT_FALSE(mexhost::call(p.name, shaped.list()).error);
    for (int k = 0; k < 9; ++k)
      for (size_t i = 0; i < 15; ++i) EXPECT_TRUE(same_bits(column.acc(k)[i], shaped.acc(k)[i])) << p.name;
  }
}

TEST(XcGateway, PointCountComesFromFirstArgumentOnly) {
  // Longer arrays elsewhere: only the first argument's count of points is evaluated.
  const std::vector<xc_point> points = xc_random_points(6, 6);
  for (const xc_plugin& p : xc_plugins) {
    xc_call_args args = make_args(points, 1.0, 1.0, 0.0);
    // Only the first argument shrinks to four points; the other arrays keep six, so elements 4 and
    // 5 must keep their preset values.
    args.a[0] = owned(mexhost::make_column({points[0][0], points[1][0], points[2][0], points[3][0]}));
    std::vector<std::vector<double>> before(9);
    for (int k = 0; k < 9; ++k) before[k].assign(args.acc(k), args.acc(k) + 6);
    const std::vector<xc_values> r = run_xc_kernel(p.kernel, points, 0);
    ASSERT_FALSE(mexhost::call(p.name, args.list()).error);
    for (int k = 0; k < 9; ++k) {
      // Only the first four kernel results are used, added in the same order of operations as the
      // gateway so the bits must agree.
      for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(same_bits(args.acc(k)[i], (1.0 * r[i][k]) + before[k][i]));
      for (size_t i = 4; i < 6; ++i) EXPECT_TRUE(same_bits(args.acc(k)[i], before[k][i]));
    }
  }
}

TEST(XcGateway, EmptyFirstArgumentChangesNothing) {
  for (const xc_plugin& p : xc_plugins)
    for (size_t rows : {0u, 3u}) {
      xc_call_args args = make_args(xc_random_points(3, 2), 1.0, 1.0, 1.0);
      // A 0 x 0 or 3 x 0 first argument means zero points, and an empty array in another slot must
      // then cause no error.
      args.a[0] = owned(mexhost::make_double({}, rows, 0));
      args.a[5] = owned(mexhost::make_empty());
      std::vector<owned> copies;
      for (const owned& o : args.a) copies.emplace_back(mxDuplicateArray(o.get()));
      const mexhost::call_result r = mexhost::call(p.name, args.list());
      EXPECT_FALSE(r.error);
      for (size_t k = 0; k < args.a.size(); ++k)
        EXPECT_TRUE(mexhost::arrays_identical(args.a[k].get(), copies[k].get())) << p.name << " argument " << k + 1;
    }
}

TEST(XcGateway, InputsUnchangedBitForBit) {
  // Values that the clamps replace, and a NaN switch.
  std::vector<xc_point> points = xc_random_points(5, 9);
  // Zeros, NaN, tiny values and infinities that the clamps replace sit in the inputs, so any
  // clamping done in place would change these arrays.
  points[0] = {0.0, 0.0, -0.0, nan, -0.5, 1e-30, -1e-30, -inf};
  points[1] = {-0.0, inf, 2e-24, -2e-24, 1e-24, 0.1, 0.0, 0.2};
  for (const xc_plugin& p : xc_plugins) {
    xc_call_args args = make_args(points, 0.0, 1.5, nan);
    std::vector<owned> copies;
    for (const owned& o : args.a) copies.emplace_back(mxDuplicateArray(o.get()));
    ASSERT_FALSE(mexhost::call(p.name, args.list()).error);
    // Only inputs, scale and switch are compared; the accumulators change by design.
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 17, 18})
      EXPECT_TRUE(mexhost::arrays_identical(args.a[k].get(), copies[k].get())) << p.name << " argument " << k + 1;
  }
}

TEST(XcGateway, ScaleTwoAddsTwiceTheResultAndScaleZeroNothing) {
  const std::vector<xc_point> points = xc_random_points(7, 3);
  for (const xc_plugin& p : xc_plugins) {
    const std::vector<xc_values> unit = call_xc_plugin(p.name, points, 1.0, 0.0);
    xc_call_args twice = make_args(points, 0.0, 2.0, 0.0);
    xc_call_args zero = make_args(points, 0.0, 0.0, 0.0);
    for (int k = 0; k < 9; ++k)
      for (size_t i = 0; i < points.size(); ++i) twice.acc(k)[i] = 1.0;
    std::vector<owned> zero_before;
    for (const owned& o : zero.a) zero_before.emplace_back(mxDuplicateArray(o.get()));
    ASSERT_FALSE(mexhost::call(p.name, twice.list()).error);
    ASSERT_FALSE(mexhost::call(p.name, zero.list()).error);
    for (int k = 0; k < 9; ++k) {
      for (size_t i = 0; i < points.size(); ++i) EXPECT_TRUE(same_bits(twice.acc(k)[i], 1.0 + 2.0 * unit[i][k]));
      // With scale 0 each product is a signed zero; adding it leaves every preset value, even
      // element 0 of result 0, which is +0.0 and stays +0.0 when -0.0 is added.
      EXPECT_TRUE(mexhost::arrays_identical(zero.a[8 + k].get(), zero_before[8 + k].get()));
    }
  }
}

// The scale factor is read anew for every product, so an accumulator passed also as the scale
// factor changes the factor of every product after its first element is updated.
TEST(XcGateway, ScaleAliasingAnAccumulator) {
  for (size_t count : {3u, 1500u}) {
    const std::vector<xc_point> points = xc_random_points(count, 4);
    for (const xc_plugin& p : xc_plugins) {
      const std::vector<xc_values> r = call_xc_plugin(p.name, points, 1.0, 0.0);
      // The scale is aliased to the first, a middle and the last accumulator, so at point 0 some
      // results use the old factor and some use the updated one.
      for (int alias : {0, 3, 8}) {
        xc_call_args args = make_args(points, 0.25, 1.0, 0.0);
        std::vector<std::vector<double>> want(9);
        for (int k = 0; k < 9; ++k) want[k].assign(args.acc(k), args.acc(k) + points.size());
        for (size_t j = 0; j < points.size(); ++j)
          for (int k = 0; k < 9; ++k) want[k][j] = (want[alias][0] * r[j][k]) + want[k][j];

        std::vector<mxArray*> inputs = args.list();
        // Slot 17 now points at accumulator array alias, so the gateway reads its scale from that
        // array.
        inputs[17] = inputs[8 + alias];
        ASSERT_FALSE(mexhost::call(p.name, inputs).error);
        int mismatches = 0;
        for (int k = 0; k < 9; ++k)
          for (size_t j = 0; j < points.size(); ++j) mismatches += same_bits(args.acc(k)[j], want[k][j]) ? 0 : 1;
        EXPECT_EQ(mismatches, 0) << p.name << " alias " << alias << " with " << count << " points";
      }
    }
  }
}

// One array passed as two accumulators receives both updates of every point, in argument order,
// over several chunks.
TEST(XcGateway, OneArrayAsTwoAccumulators) {
  const std::vector<xc_point> points = xc_random_points(2500, 5);
  const double scale = 0.5;
  for (const xc_plugin& p : xc_plugins) {
    const std::vector<xc_values> r = call_xc_plugin(p.name, points, 1.0, 0.0);
    // Each pair puts result pair[1] into the array of result pair[0]; {2, 8} makes the last
    // accumulator share an earlier one.
    const int pairs[][2] = {{0, 1}, {2, 8}, {3, 4}};
    for (const auto& pair : pairs) {
      xc_call_args args = make_args(points, 0.25, scale, 0.0);
      std::vector<std::vector<double>> want(9);
      for (int k = 0; k < 9; ++k) want[k].assign(args.acc(k), args.acc(k) + points.size());
      for (size_t j = 0; j < points.size(); ++j)
        for (int k = 0; k < 9; ++k) {
          // Both results of the pair land in pair[0]'s array, first the smaller index and then the
          // other, in argument order.
          const int target = k == pair[1] ? pair[0] : k;
          want[target][j] = (scale * r[j][k]) + want[target][j];
        }
      std::vector<mxArray*> inputs = args.list();
      // The array originally at pair[1] is no longer passed, so its values must stay at their
      // presets, which want[pair[1]] still holds.
      inputs[8 + pair[1]] = inputs[8 + pair[0]];
      ASSERT_FALSE(mexhost::call(p.name, inputs).error);
      int mismatches = 0;
      for (int k = 0; k < 9; ++k)
        for (size_t j = 0; j < points.size(); ++j) mismatches += same_bits(args.acc(k)[j], want[k][j]) ? 0 : 1;
      EXPECT_EQ(mismatches, 0) << p.name << " accumulators " << pair[0] << " and " << pair[1];
    }
  }
}

}  // namespace
