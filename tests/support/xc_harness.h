// Helpers for the exchange-correlation tests: points with their eight inputs, calls of the two
// plug-ins through the test host, and direct calls of the chunk kernels.
#ifndef TESTS_SUPPORT_XC_HARNESS_H
#define TESTS_SUPPORT_XC_HARNESS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Inputs of one point in argument order: n_up, grad n_up (x, y, z), n_dn, grad n_dn (x, y, z).
typedef std::array<double, 8> xc_point;

// The nine results of one point in argument order: eps, pot_up, dgrad_up (x, y, z), pot_dn,
// dgrad_dn (x, y, z).  Result k (k = 1..8) is the derivative of n eps with respect to input k-1.
typedef std::array<double, 9> xc_values;

enum xc_result_index { r_eps = 0, r_pot_up, r_dgrad_up_x, r_dgrad_up_y, r_dgrad_up_z, r_pot_dn, r_dgrad_dn_x, r_dgrad_dn_y, r_dgrad_dn_z };

extern const char* const xc_result_names[9];
extern const char* const xc_input_names[8];

// Calls plug-in `name` on the points with zeroed accumulators, the scale factor and the switch
// value; returns the nine accumulators per point.  Fails the current test on an error message.
std::vector<xc_values> call_xc_plugin(const std::string& name, const std::vector<xc_point>& points,
                                      double scale = 1.0, double switch_value = 0.0);
xc_values call_xc_plugin_at(const std::string& name, const xc_point& point, double switch_value = 0.0);

// Random points with densities in [1e-3, 2] and gradient components up to 3 n_sigma^(4/3), so that
// the reduced gradients are of order 1: away from every clamp and from underflow.
std::vector<xc_point> xc_random_points(size_t count, unsigned seed);

// A chunk kernel as the gateway sees it.
typedef int64_t (*xc_kernel_fn)(const double*, const double*, const double*, const double*, const double*,
                                const double*, const double*, const double*, int32_t, int32_t, double*,
                                double*, double*, double*, double*, double*, double*, double*, double*);

// Runs a kernel directly (no clamping) on the points, as one chunk.
std::vector<xc_values> run_xc_kernel(xc_kernel_fn kernel, const std::vector<xc_point>& points, int32_t switch_flag);

// Agreement with a check value given to nine significant digits, within one unit of its ninth digit.
bool agrees_to_nine_digits(double got, double want);

// A check value set: the plug-in's nine results at one point for one switch value; NaN marks a
// result without a check value.
struct xc_check {
  const char* label;
  xc_point point;
  double switch_value;
  xc_values want;
};

// Expects every given result of the check to agree to nine significant digits.
void expect_check_values(const std::string& plugin_name, const xc_check& check);

// The same for a chunk kernel called directly on the point clamped as the gateway clamps it, with
// the switch flag that the gateway derives from the check's switch value.
void expect_kernel_check_values(xc_kernel_fn kernel, const char* kernel_name, const xc_check& check);

#endif

