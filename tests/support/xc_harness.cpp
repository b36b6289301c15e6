/*
 * Bridges point-major arrays (xc_point, xc_values) and the column-per-quantity arrays that the
 * exchange-correlation plug-ins and kernels take, transposing in both directions. call_xc_plugin
 * passes eight input columns, nine zeroed accumulator columns, the scale and the switch value,
 * then reads the accumulators back from its own argument arrays. run_xc_kernel does the same
 * through plain vectors with an integer switch flag. The expect_ helpers compare each result that
 * has a check value using agrees_to_nine_digits; the kernel variant first clamps the inputs and
 * derives the flag.
 */
#include "xc_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mexhost.h"
#include "xc_clamp.h"

const char* const xc_result_names[9] = {"eps",        "pot_up", "dgrad_up_x", "dgrad_up_y", "dgrad_up_z",
                                        "pot_dn",     "dgrad_dn_x", "dgrad_dn_y", "dgrad_dn_z"};
const char* const xc_input_names[8] = {"rho_up", "grad_up_x", "grad_up_y", "grad_up_z",
                                       "rho_dn", "grad_dn_x", "grad_dn_y", "grad_dn_z"};

std::vector<xc_values> call_xc_plugin(const std::string& name, const std::vector<xc_point>& points,
                                      double scale, double switch_value) {
  const size_t count = points.size();
  std::vector<mexhost::owned> args;
  for (int k = 0; k < 8; ++k) {
    std::vector<double> column(count);
    for (size_t i = 0; i < count; ++i) column[i] = points[i][k];
    args.emplace_back(mexhost::make_column(column));
  }
  // Zeroed, so what is read back is exactly what the call added; they occupy args[8] to args[16],
  // which the read-back loop relies on.
  for (int k = 0; k < 9; ++k) args.emplace_back(mexhost::make_column(std::vector<double>(count, 0.0)));
  args.emplace_back(mexhost::make_scalar(scale));
  args.emplace_back(mexhost::make_scalar(switch_value));
  std::vector<mxArray*> inputs;
  for (const mexhost::owned& a : args) inputs.push_back(a.get());

  const mexhost::call_result r = mexhost::call(name, inputs);
  EXPECT_FALSE(r.error) << r.message;
  // The plug-in must obtain no mxMalloc block.
  EXPECT_EQ(r.blocks_obtained, 0u);
  EXPECT_TRUE(r.violations.empty());

  std::vector<xc_values> out(count);
  for (int k = 0; k < 9; ++k) {
    // Accumulator k is args[8 + k], read through its own data pointer after the call.
    const double* acc = mxGetPr(args[8 + k].get());
    for (size_t i = 0; i < count; ++i) out[i][k] = acc[i];
  }
  return out;
}

xc_values call_xc_plugin_at(const std::string& name, const xc_point& point, double switch_value) {
  return call_xc_plugin(name, std::vector<xc_point>{point}, 1.0, switch_value)[0];
}

std::vector<xc_values> run_xc_kernel(xc_kernel_fn kernel, const std::vector<xc_point>& points, int32_t switch_flag) {
  const size_t count = points.size();
  std::vector<std::vector<double>> in(8, std::vector<double>(count));
  std::vector<std::vector<double>> res(9, std::vector<double>(count));
  for (size_t i = 0; i < count; ++i)
    for (int k = 0; k < 8; ++k) in[k][i] = points[i][k];
  kernel(in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data(), in[5].data(), in[6].data(),
         in[7].data(), (int32_t)count, switch_flag, res[0].data(), res[1].data(), res[2].data(), res[3].data(),
         res[4].data(), res[5].data(), res[6].data(), res[7].data(), res[8].data());
  std::vector<xc_values> out(count);
  for (size_t i = 0; i < count; ++i)
    for (int k = 0; k < 9; ++k) out[i][k] = res[k][i];
  return out;
}

// One unit of the ninth significant digit of the check value: its rounding plus the last-digit
// differences between math libraries.
bool agrees_to_nine_digits(double got, double want) {
  // A check value of 0 is met only by an exact 0.
  if (want == 0) return got == 0;
  // want 0.012345: log10 is about -1.9, its floor -2, so the unit is 1e-10; want 123.4 gives 1e-6.
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(want))) - 8);
  return std::fabs(got - want) <= unit;
}

void expect_check_values(const std::string& plugin_name, const xc_check& check) {
  const xc_values got = call_xc_plugin_at(plugin_name, check.point, check.switch_value);
  for (int k = 0; k < 9; ++k) {
    if (std::isnan(check.want[k])) continue;
    EXPECT_PRED2(agrees_to_nine_digits, got[k], check.want[k])
        << check.label << ", switch " << check.switch_value << ": " << xc_result_names[k];
  }
}

void expect_kernel_check_values(xc_kernel_fn kernel, const char* kernel_name, const xc_check& check) {
  xc_point p = check.point;
  // Indices 0 and 4 are densities; the other six are gradient components.
  for (int k = 0; k < 8; ++k) p[k] = (k == 0 || k == 4) ? clamp_density(p[k]) : clamp_gradient(p[k]);
  // Any switch value within 0.001 of zero gives flag 0: 0.0005 gives 0, and 1.0 gives 1.
  const int32_t flag = (check.switch_value > -0.001 && check.switch_value < 0.001) ? 0 : 1;
  const xc_values got = run_xc_kernel(kernel, {p}, flag)[0];
  for (int k = 0; k < 9; ++k) {
    if (std::isnan(check.want[k])) continue;
    EXPECT_PRED2(agrees_to_nine_digits, got[k], check.want[k])
        << kernel_name << ", " << check.label << ", switch " << check.switch_value << ": " << xc_result_names[k];
  }
}

std::vector<xc_point> xc_random_points(size_t count, unsigned seed) {
  std::mt19937_64 rng(seed);
  // Drawn uniform in the logarithm, so every decade between 1e-3 and 2 is equally likely.
  std::uniform_real_distribution<double> log_density(std::log(1e-3), std::log(2.0));
  std::uniform_real_distribution<double> component(-3.0, 3.0);
  std::vector<xc_point> points(count);
  for (xc_point& p : points)
    for (int spin : {0, 4}) {
      p[spin] = std::exp(log_density(rng));
      // A density of 1e-3 gives n^(4/3) = 1e-4, so its components lie within +-3e-4.
      for (int c = 1; c <= 3; ++c) p[spin + c] = component(rng) * std::pow(p[spin], 4.0 / 3.0);
    }
  return points;
}
