// The MATLAB entry shared by the two exchange-correlation plug-ins.
//
// Call: plugin(rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn, grad_dn_x, grad_dn_y, grad_dn_z,
//              eps_acc, pot_up_acc, dgrad_up_x_acc, dgrad_up_y_acc, dgrad_up_z_acc,
//              pot_dn_acc, dgrad_dn_x_acc, dgrad_dn_y_acc, dgrad_dn_z_acc,
//              xc_scale, relativistic_switch)
// Every argument is read as a flat array of doubles with one element per point; the point count
// is the element count of the first argument.  The inputs are clamped into fixed work arrays,
// handed to the plug-in's chunk kernel (xc_chunk_kernel, bound at link time by the plug-in's
// entry source) 1024 points at a time, and for every point and every result k
//     acc_k[i] = (xc_scale[0] * result_k[i]) + acc_k[i].
// Nothing is allocated, nothing is kept between calls, no output argument is created.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mex_seam.h"
#include "xc_chunk_kernel.h"
#include "xc_clamp.h"
#include "xc_simd_level.h"

// Capacity of every work array: the largest chunk handed to the kernel.
static const int32_t xc_chunk_points = 1024;
// Switch values with magnitude below this select the non-relativistic evaluation.
static const double switch_threshold = 0.001;
static const int xc_input_count = 19;
// Points per block of the fill and accumulation passes, which visit the eight inputs or the nine
// accumulators block by block so that all their memory streams are in flight together.
static const int32_t xc_stream_block = 64;

#if XC_X86_LEVELS
// Two doubles per operation (SSE2, present on every x86-64 processor): the fill and accumulation
// passes stream through memory, so wider registers would not make them faster.  Builds with the
// portable level alone run the plain loops, with the same comparisons and results.
typedef double xc_pair __attribute__((vector_size(16)));

static inline xc_pair load_pair(const double* p) {
  xc_pair v;
  memcpy(&v, p, sizeof v);
  return v;
}
static inline void store_pair(double* p, xc_pair v) { memcpy(p, &v, sizeof v); }
#endif

// dst[j] = clamp_density(src[j]), j = 0..m-1, two points at a time with the same comparisons.
static void clamp_densities(const double* src, double* dst, int32_t m) {
  int32_t j = 0;
#if XC_X86_LEVELS
  const xc_pair floor_pair = {density_floor, density_floor};
  for (; j + 2 <= m; j += 2) {
    const xc_pair d = load_pair(src + j);
    store_pair(dst + j, (floor_pair > d) ? floor_pair : d);
  }
#endif
  for (; j < m; ++j) dst[j] = clamp_density(src[j]);
}

// dst[j] = clamp_gradient(src[j]), j = 0..m-1, two points at a time with the same comparisons.
static void clamp_gradients(const double* src, double* dst, int32_t m) {
  int32_t j = 0;
#if XC_X86_LEVELS
  const xc_pair plus = {density_floor, density_floor};
  const xc_pair minus = -plus;
  const xc_pair zero = {0.0, 0.0};
  for (; j + 2 <= m; j += 2) {
    const xc_pair g = load_pair(src + j);
    const xc_pair small = (zero < g) ? plus : minus;
    store_pair(dst + j, ((g > plus) | (g < minus)) ? g : small);
  }
#endif
  for (; j < m; ++j) dst[j] = clamp_gradient(src[j]);
}

// acc[j] = (w * result[j]) + acc[j], j = 0..m-1, for an accumulator that shares no element with
// the result.
static void accumulate_scaled(double* __restrict acc, const double* __restrict result, double w, int32_t m) {
  int32_t j = 0;
#if XC_X86_LEVELS
  const xc_pair wp = {w, w};
  for (; j + 2 <= m; j += 2) store_pair(acc + j, (wp * load_pair(result + j)) + load_pair(acc + j));
#endif
  for (; j < m; ++j) acc[j] = (w * result[j]) + acc[j];
}

// 1 when the point_count doubles from a and from b share an address.
static int arrays_overlap(const double* a, const double* b, int32_t point_count) {
  const uintptr_t pa = (uintptr_t)a, pb = (uintptr_t)b, bytes = (uintptr_t)point_count * sizeof(double);
  return pa < pb + bytes && pb < pa + bytes;
}

// The accumulation may run result by result over a chunk, with the scale factor read once, when
// that gives every element the same sequence of operations as the point-by-point order: no
// accumulator covers the scale factor (so no update changes it) and any two accumulators are
// either the same array (whose elements then still receive their updates in argument order) or
// disjoint.
static int accumulate_by_result(double* const acc[9], const double* scale, int32_t point_count) {
  for (int k = 0; k < 9; ++k) {
    if (arrays_overlap(acc[k], scale, point_count)) return 0;
    for (int l = k + 1; l < 9; ++l)
      if (acc[k] != acc[l] && arrays_overlap(acc[k], acc[l], point_count)) return 0;
  }
  return 1;
}

// MATLAB's API version for this plug-in: 0x2019B; no large-array flag (the gateway uses only
// mxGetM, mxGetN and mxGetPr).  MATLAB's mex defines MATLAB_MEX_FILE and links its own version
// object, which defines this export for every MEX file; a second definition here would make that
// link fail with a multiple definition.  The test host and Octave (mkoctfile --mex) provide none,
// so there the plug-in keeps its own.
#if !defined(MATLAB_MEX_FILE)
MEX_EXPORT void mexfilerequiredapiversion(uint32_t* built_by_release, uint32_t* target_api_version) {
  *built_by_release = 0x2019B;
  *target_api_version = 0;
}
#endif

// The arguments as error messages call them.
static const char* const xc_argument_names[19] = {
    "rho_up",         "grad_up_x",      "grad_up_y",      "grad_up_z",      "rho_dn",
    "grad_dn_x",      "grad_dn_y",      "grad_dn_z",      "eps_acc",        "pot_up_acc",
    "dgrad_up_x_acc", "dgrad_up_y_acc", "dgrad_up_z_acc", "pot_dn_acc",     "dgrad_dn_x_acc",
    "dgrad_dn_y_acc", "dgrad_dn_z_acc", "xc_scale",       "relativistic_switch"};

// Reports "<plug-in>: argument <k + 1> (<name>)" followed by the formatted text; ends the call.
[[noreturn]] static void xc_argument_error(int k, const char* format, ...) {
  char text[256];
  int n = snprintf(text, sizeof text, "argument %d (%s)", k + 1, xc_argument_names[k]);
  if (n < 0) n = 0;
  va_list args;
  va_start(args, format);
  vsnprintf(text + n, sizeof text - (size_t)n, format, args);
  va_end(args);
  report_argument_error(xc_plugin_name, text);
  abort();  // mexErrMsgTxt does not return
}

// Every argument is read as a flat array of real doubles, whatever its shape: arguments 1 to 17
// need one element per point, the scale factor one element when there are points, the switch
// one element in every call.  Checked before anything is read, so a broken call changes nothing.
static void check_xc_arguments(const mxArray* const* prhs, int32_t point_count) {
  for (int k = 0; k < xc_input_count; ++k) {
    const mxArray* a = prhs[k];
    if (!a) xc_argument_error(k, " is missing");
    if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a)) {
      const char* sparse = mxIsSparse(a) ? "sparse " : "";
      const char* complex = mxIsComplex(a) ? "complex " : "";
      const char* name = mxGetClassName(a);
      const char first = *sparse ? 's' : *complex ? 'c' : name[0];
      const bool vowel = first == 'a' || first == 'e' || first == 'i' || first == 'o' || first == 'u';
      xc_argument_error(k, " is %s %s%s%s array; it must be a real double array (not sparse)", vowel ? "an" : "a",
                        sparse, complex, name);
    }
  }
  if (mxGetNumberOfElements(prhs[18]) < 1) xc_argument_error(18, " is empty; its first element is read");
  if (point_count <= 0) return;
  for (int k = 1; k < 17; ++k) {
    const size_t n = mxGetNumberOfElements(prhs[k]);
    if (n < (size_t)point_count)
      xc_argument_error(k, " has %zu element%s, but argument 1 (rho_up) gives %d points", n, n == 1 ? "" : "s",
                        point_count);
  }
  if (mxGetNumberOfElements(prhs[17]) < 1) xc_argument_error(17, " is empty; its first element is read");
}

MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  (void)plhs;
  if (nrhs != xc_input_count) mexErrMsgTxt("The number of input parameters is not correct!!!");

  // Point count: rows times columns of the first argument, each taken as 32 bits, with 32-bit
  // wrap-around of the product, read as signed.
  const uint32_t rows = (uint32_t)mxGetM(prhs[0]);
  const uint32_t columns = (uint32_t)mxGetN(prhs[0]);
  const int32_t point_count = (int32_t)(rows * columns);
  check_xc_arguments(prhs, point_count);

  // Switch flag: 0 only strictly inside (-threshold, threshold); NaN fails both tests and gives 1.
  const double switch_value = mxGetPr(prhs[18])[0];
  const int32_t switch_flag = (switch_value > -switch_threshold && switch_value < switch_threshold) ? 0 : 1;

  const double* in[8];
  for (int k = 0; k < 8; ++k) in[k] = mxGetPr(prhs[k]);
  double* acc[9];
  for (int k = 0; k < 9; ++k) acc[k] = mxGetPr(prhs[8 + k]);
  // Read anew for every product: the caller may pass one array both as the scale factor and as
  // an accumulator.  (Read once per chunk only where no update can change it: accumulate_by_result.)
  const double* scale = mxGetPr(prhs[17]);

  if (point_count <= 0) return;

  double rho_up[xc_chunk_points], grad_up_x[xc_chunk_points], grad_up_y[xc_chunk_points],
      grad_up_z[xc_chunk_points], rho_dn[xc_chunk_points], grad_dn_x[xc_chunk_points],
      grad_dn_y[xc_chunk_points], grad_dn_z[xc_chunk_points];
  double eps[xc_chunk_points], pot_up[xc_chunk_points], dgrad_up_x[xc_chunk_points],
      dgrad_up_y[xc_chunk_points], dgrad_up_z[xc_chunk_points], pot_dn[xc_chunk_points],
      dgrad_dn_x[xc_chunk_points], dgrad_dn_y[xc_chunk_points], dgrad_dn_z[xc_chunk_points];
  const double* results[9] = {eps, pot_up, dgrad_up_x, dgrad_up_y, dgrad_up_z,
                              pot_dn, dgrad_dn_x, dgrad_dn_y, dgrad_dn_z};

  const int by_result = accumulate_by_result(acc, scale, point_count);

  int32_t first = 0;  // first point of the current chunk
  while (first < point_count) {
    // Fill: clamp the inputs of up to xc_chunk_points points into the work arrays.
    const int32_t m = (point_count - first < xc_chunk_points) ? point_count - first : xc_chunk_points;
    for (int32_t b = 0; b < m; b += xc_stream_block) {
      const int32_t mb = (m - b < xc_stream_block) ? m - b : xc_stream_block;
      const int32_t i = first + b;
      clamp_densities(in[0] + i, rho_up + b, mb);
      clamp_gradients(in[1] + i, grad_up_x + b, mb);
      clamp_gradients(in[2] + i, grad_up_y + b, mb);
      clamp_gradients(in[3] + i, grad_up_z + b, mb);
      clamp_densities(in[4] + i, rho_dn + b, mb);
      clamp_gradients(in[5] + i, grad_dn_x + b, mb);
      clamp_gradients(in[6] + i, grad_dn_y + b, mb);
      clamp_gradients(in[7] + i, grad_dn_z + b, mb);
    }

    xc_chunk_kernel(rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn, grad_dn_x, grad_dn_y, grad_dn_z, m,
                    switch_flag, eps, pot_up, dgrad_up_x, dgrad_up_y, dgrad_up_z, pot_dn, dgrad_dn_x,
                    dgrad_dn_y, dgrad_dn_z);

    if (by_result) {
      // Every accumulator element receives the same updates in the same order as below.  Blocks
      // of points with the nine results inside keep nine memory streams in flight.
      const double w = scale[0];
      for (int32_t b = 0; b < m; b += xc_stream_block) {
        const int32_t mb = (m - b < xc_stream_block) ? m - b : xc_stream_block;
        for (int k = 0; k < 9; ++k) accumulate_scaled(acc[k] + first + b, results[k] + b, w, mb);
      }
    } else {
      // Point by point, the nine results of a point in argument order, the scale factor read
      // anew for every product.
      for (int32_t j = 0; j < m; ++j) {
        const int32_t i = first + j;
        for (int k = 0; k < 9; ++k) acc[k][i] = (scale[0] * results[k][j]) + acc[k][i];
      }
    }
    first += m;
  }
}
