// Pair block kernels, literal reference versions: plain loop nests over the packed upper
// triangle (element (i, j), i <= j, at j*(j+1)/2 + i) in the order that fixes every result to the
// bit.  Each product is one rounded multiply in the grouping written, each term one rounded add
// (the build forbids contraction into fused multiply-adds).  A pair term counts only where the
// bitwise AND of the two rows' mask entries is nonzero; a masked term is skipped before its
// product is formed, so a non-finite value beyond a row's cut-off never reaches the output.
#include "reference_kernels.h"

#include <stddef.h>

// D: ns packed triangles of tri = norb*(norb+1)/2, A[a], B[b]: norb x np (row stride np),
// mask: norb x np, out: ns x nB x nA x np, temp: np.
// out[((s*nB + b)*nA + a)*np + p] += sum_j B[b](j, p) * (sum_{i<=j} D_s(i, j) * A[a](i, p)),
// inner sum in increasing i from 0 in temp (mask(i,p) & mask(j,p)), outer terms in increasing j
// (mask(j,p)).  temp is cleared first and left all zero.
void pair_matrix_to_grid_reference(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np,
                                   const double* D, double* out, const double* const* A,
                                   const double* const* B, const int32_t* mask, double* temp) {
  for (int32_t p = 0; p < np; ++p) temp[p] = 0.0;
  if (ns <= 0 || nA <= 0 || nB <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  const ptrdiff_t tri = (ptrdiff_t)norb * (norb + 1) / 2;
  for (int32_t s = 0; s < ns; ++s) {
    const double* D_s = D + (ptrdiff_t)s * tri;
    for (int32_t b = 0; b < nB; ++b) {
      for (int32_t a = 0; a < nA; ++a) {
        double* out_sba = out + (((ptrdiff_t)s * nB + b) * nA + a) * np;
        ptrdiff_t k = 0;  // packed position of (i, j), read in storage order
        for (int32_t j = 0; j < norb; ++j) {
          const int32_t* mask_j = mask + (ptrdiff_t)j * np;
          // Column sum of D_s(i, j) * A[a](i, p) over i <= j.
          for (int32_t i = 0; i <= j; ++i, ++k) {
            const double d = D_s[k];
            const double* A_i = A[a] + (ptrdiff_t)i * np;
            const int32_t* mask_i = mask + (ptrdiff_t)i * np;
            for (int32_t p = 0; p < np; ++p) {
              if ((mask_i[p] & mask_j[p]) != 0) temp[p] += d * A_i[p];
            }
          }
          // Times B[b](j, p), then clear the column sum at every point.
          const double* B_j = B[b] + (ptrdiff_t)j * np;
          for (int32_t p = 0; p < np; ++p) {
            if (mask_j[p] != 0) out_sba[p] += temp[p] * B_j[p];
            temp[p] = 0.0;
          }
        }
      }
    }
  }
}

// vals: ns x np, A[a], B[b]: norb x np (row stride np), mask: norb x np,
// out: ns x nB x nA packed triangles of tri = norb*(norb+1)/2, temp: np.
// out[((s*nB + b)*nA + a)*tri + j*(j+1)/2 + i] += sum_p (vals[s*np + p] * B[b](j, p)) * A[a](i, p),
// i <= j, mask(i,p) & mask(j,p), terms in increasing p; elements visited in storage order.
void grid_to_pair_matrix_reference(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out,
                                   const double* vals, const double* const* A, const double* const* B,
                                   const int32_t* mask, double* temp) {
  if (ns <= 0 || nA <= 0 || nB <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  const ptrdiff_t tri = (ptrdiff_t)norb * (norb + 1) / 2;
  for (int32_t s = 0; s < ns; ++s) {
    const double* vals_s = vals + (ptrdiff_t)s * np;
    for (int32_t b = 0; b < nB; ++b) {
      for (int32_t a = 0; a < nA; ++a) {
        double* out_sba = out + (((ptrdiff_t)s * nB + b) * nA + a) * tri;
        ptrdiff_t k = 0;  // packed position of (i, j), written in storage order
        for (int32_t j = 0; j < norb; ++j) {
          const int32_t* mask_j = mask + (ptrdiff_t)j * np;
          // vals * B[b](j, p) where row j was evaluated; other entries are not read below.
          const double* B_j = B[b] + (ptrdiff_t)j * np;
          for (int32_t p = 0; p < np; ++p) {
            if (mask_j[p] != 0) temp[p] = vals_s[p] * B_j[p];
          }
          for (int32_t i = 0; i <= j; ++i, ++k) {
            const double* A_i = A[a] + (ptrdiff_t)i * np;
            const int32_t* mask_i = mask + (ptrdiff_t)i * np;
            for (int32_t p = 0; p < np; ++p) {
              if ((mask_i[p] & mask_j[p]) != 0) out_sba[k] += temp[p] * A_i[p];
            }
          }
        }
      }
    }
  }
}
