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
#include <stdint.h>

#include "mex_seam.h"
#include "xc_chunk_kernel.h"
#include "xc_clamp.h"

// Capacity of every work array: the largest chunk handed to the kernel.
static const int32_t xc_chunk_points = 1024;
// Switch values with magnitude below this select the non-relativistic evaluation.
static const double switch_threshold = 0.001;
static const int xc_input_count = 19;

// MATLAB's API version for this plug-in: 0x2019B; no large-array flag (the gateway uses only
// mxGetM, mxGetN and mxGetPr).
MEX_EXPORT void mexfilerequiredapiversion(uint32_t* built_by_release, uint32_t* target_api_version) {
  *built_by_release = 0x2019B;
  *target_api_version = 0;
}

MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  (void)plhs;
  if (nrhs != xc_input_count) mexErrMsgTxt("The number of input parameters is not correct!!!");

  // Switch flag: 0 only strictly inside (-threshold, threshold); NaN fails both tests and gives 1.
  const double switch_value = mxGetPr(prhs[18])[0];
  const int32_t switch_flag = (switch_value > -switch_threshold && switch_value < switch_threshold) ? 0 : 1;

  // Point count: rows times columns of the first argument, each taken as 32 bits, with 32-bit
  // wrap-around of the product, read as signed.
  const uint32_t rows = (uint32_t)mxGetM(prhs[0]);
  const uint32_t columns = (uint32_t)mxGetN(prhs[0]);
  const int32_t point_count = (int32_t)(rows * columns);

  const double* in[8];
  for (int k = 0; k < 8; ++k) in[k] = mxGetPr(prhs[k]);
  double* acc[9];
  for (int k = 0; k < 9; ++k) acc[k] = mxGetPr(prhs[8 + k]);
  // Read anew for every product: the caller may pass one array both as the scale factor and as
  // an accumulator.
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

  int32_t first = 0;  // first point of the current chunk
  int32_t next = 0;   // next point to be filled
  while (next < point_count) {
    // Fill: clamp the inputs of up to xc_chunk_points points into the work arrays.
    for (;;) {
      const int32_t j = next - first;
      rho_up[j] = clamp_density(in[0][next]);
      grad_up_x[j] = clamp_gradient(in[1][next]);
      grad_up_y[j] = clamp_gradient(in[2][next]);
      grad_up_z[j] = clamp_gradient(in[3][next]);
      rho_dn[j] = clamp_density(in[4][next]);
      grad_dn_x[j] = clamp_gradient(in[5][next]);
      grad_dn_y[j] = clamp_gradient(in[6][next]);
      grad_dn_z[j] = clamp_gradient(in[7][next]);
      ++next;
      if (j == xc_chunk_points - 1) break;
      if (next >= point_count) break;
    }
    const int32_t m = next - first;

    xc_chunk_kernel(rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn, grad_dn_x, grad_dn_y, grad_dn_z, m,
                    switch_flag, eps, pot_up, dgrad_up_x, dgrad_up_y, dgrad_up_z, pot_dn, dgrad_dn_x,
                    dgrad_dn_y, dgrad_dn_z);

    // Accumulate point by point, the nine results of a point in argument order.
    for (int32_t j = 0; j < m; ++j) {
      const int32_t i = first + j;
      for (int k = 0; k < 9; ++k) acc[k][i] = (scale[0] * results[k][j]) + acc[k][i];
    }
    first += m;
  }
}
