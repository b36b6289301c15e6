// Vector block kernels, literal reference versions: plain loop nests in the order that fixes
// every result to the bit.  Each term is one rounded multiply, added by one rounded add to the
// current output element (the build forbids contraction into fused multiply-adds).  A masked
// term is skipped before its product is formed, so a non-finite value at a point beyond a row's
// cut-off never reaches the output.
#include "reference_kernels.h"

#include <stddef.h>

// coef: ns x norb, comp[c]: norb x np (row stride np), mask: norb x np, out: ns x nc x np.
// out[(s*nc + c)*np + p] += sum_i coef[s*norb + i] * comp[c][i*np + p], mask(i, p) != 0,
// terms in increasing i.
void orbital_vector_to_grid_reference(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* coef,
                                      double* out, const double* const* comp, const int32_t* mask) {
  if (ns <= 0 || nc <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  for (int32_t s = 0; s < ns; ++s) {
    for (int32_t c = 0; c < nc; ++c) {
      double* out_sc = out + ((ptrdiff_t)s * nc + c) * np;
      const double* rows = comp[c];
      for (int32_t i = 0; i < norb; ++i) {
        const double coef_i = coef[(ptrdiff_t)s * norb + i];
        const double* row = rows + (ptrdiff_t)i * np;
        const int32_t* mask_row = mask + (ptrdiff_t)i * np;
        for (int32_t p = 0; p < np; ++p) {
          if (mask_row[p] != 0) out_sc[p] += coef_i * row[p];
        }
      }
    }
  }
}

// vals: ns x np, comp[c]: norb x np (row stride np), mask: norb x np, out: ns x nc x norb.
// out[(s*nc + c)*norb + i] += sum_p vals[s*np + p] * comp[c][i*np + p], mask(i, p) != 0,
// terms in increasing p.
void grid_to_orbital_vector_reference(int32_t ns, int32_t nc, int32_t norb, int32_t np, double* out,
                                      const double* vals, const double* const* comp, const int32_t* mask) {
  if (ns <= 0 || nc <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  for (int32_t s = 0; s < ns; ++s) {
    const double* vals_s = vals + (ptrdiff_t)s * np;
    for (int32_t c = 0; c < nc; ++c) {
      double* out_sc = out + ((ptrdiff_t)s * nc + c) * norb;
      const double* rows = comp[c];
      for (int32_t i = 0; i < norb; ++i) {
        const double* row = rows + (ptrdiff_t)i * np;
        const int32_t* mask_row = mask + (ptrdiff_t)i * np;
        for (int32_t p = 0; p < np; ++p) {
          if (mask_row[p] != 0) out_sc[i] += vals_s[p] * row[p];
        }
      }
    }
  }
}
