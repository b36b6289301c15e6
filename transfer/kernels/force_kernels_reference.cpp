// Force block kernels, literal reference versions: plain loop nests in the order that fixes every
// result to the bit.  Each product is one rounded multiply in the grouping written, each term one
// rounded add onto the current output element (the build forbids contraction into fused
// multiply-adds).  The density sums count a term of rows i and j where mask(i,p) & mask(j,p) is
// nonzero; the product kernels count a term of row i where mask(i, p) != 0.  A masked term is
// skipped before its product is formed, and masked temp entries are neither written nor read, so
// a non-finite value beyond a row's cut-off never reaches the output.
#include "reference_kernels.h"

#include <stddef.h>

// D: ns packed triangles of tri = norb*(norb+1)/2 (element (i, j), i <= j, at j*(j+1)/2 + i),
// comp[c], mask: norb x np (row stride np), out: ns x nc x norb x np.
// out[((s*nc + c)*norb + j)*np + p] += sum_{i<=j} D_s(i, j) * comp[c](i, p), terms in increasing i.
void density_column_sums_reference(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D,
                                   double* out, const double* const* comp, const int32_t* mask) {
  if (ns <= 0 || nc <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  const ptrdiff_t tri = (ptrdiff_t)norb * (norb + 1) / 2;
  for (int32_t s = 0; s < ns; ++s) {
    const double* D_s = D + (ptrdiff_t)s * tri;
    for (int32_t c = 0; c < nc; ++c) {
      double* out_sc = out + ((ptrdiff_t)s * nc + c) * norb * np;
      ptrdiff_t k = 0;  // packed position of (i, j), read in storage order
      for (int32_t j = 0; j < norb; ++j) {
        const int32_t* mask_j = mask + (ptrdiff_t)j * np;
        double* out_j = out_sc + (ptrdiff_t)j * np;
        for (int32_t i = 0; i <= j; ++i, ++k) {
          const double d = D_s[k];
          const double* comp_i = comp[c] + (ptrdiff_t)i * np;
          const int32_t* mask_i = mask + (ptrdiff_t)i * np;
          for (int32_t p = 0; p < np; ++p) {
            if ((mask_i[p] & mask_j[p]) != 0) out_j[p] += d * comp_i[p];
          }
        }
      }
    }
  }
}

// Same shapes as density_column_sums.
// out[((s*nc + c)*norb + i)*np + p] += sum_{j>=i} D_s(i, j) * comp[c](j, p), terms in increasing j
// (the loop over j is the outer one).
void density_row_sums_reference(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D,
                                double* out, const double* const* comp, const int32_t* mask) {
  if (ns <= 0 || nc <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  const ptrdiff_t tri = (ptrdiff_t)norb * (norb + 1) / 2;
  for (int32_t s = 0; s < ns; ++s) {
    const double* D_s = D + (ptrdiff_t)s * tri;
    for (int32_t c = 0; c < nc; ++c) {
      double* out_sc = out + ((ptrdiff_t)s * nc + c) * norb * np;
      ptrdiff_t k = 0;  // packed position of (i, j), read in storage order
      for (int32_t j = 0; j < norb; ++j) {
        const int32_t* mask_j = mask + (ptrdiff_t)j * np;
        const double* comp_j = comp[c] + (ptrdiff_t)j * np;
        for (int32_t i = 0; i <= j; ++i, ++k) {
          const double d = D_s[k];
          const int32_t* mask_i = mask + (ptrdiff_t)i * np;
          double* out_i = out_sc + (ptrdiff_t)i * np;
          for (int32_t p = 0; p < np; ++p) {
            if ((mask_i[p] & mask_j[p]) != 0) out_i[p] += d * comp_j[p];
          }
        }
      }
    }
  }
}

// vals: ns x np, A[a], B[b], mask: norb x np (row stride np), temp: norb x np,
// out: ns x nB x nA x norb.
// out[((s*nB + b)*nA + a)*norb + i] += sum_p (vals[s*np + p] * B[b](i, p)) * A[a](i, p),
// mask(i, p) != 0, terms in increasing p.
void grid_to_orbital_product2_reference(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np,
                                        double* out, const double* vals, const double* const* A,
                                        const double* const* B, const int32_t* mask, double* temp) {
  if (ns <= 0 || nA <= 0 || nB <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  for (int32_t s = 0; s < ns; ++s) {
    const double* vals_s = vals + (ptrdiff_t)s * np;
    for (int32_t b = 0; b < nB; ++b) {
      // temp(i, p) = vals * B[b](i, p), once per spin and B entry.
      for (int32_t i = 0; i < norb; ++i) {
        const double* B_i = B[b] + (ptrdiff_t)i * np;
        const int32_t* mask_i = mask + (ptrdiff_t)i * np;
        double* temp_i = temp + (ptrdiff_t)i * np;
        for (int32_t p = 0; p < np; ++p) {
          if (mask_i[p] != 0) temp_i[p] = vals_s[p] * B_i[p];
        }
      }
      for (int32_t a = 0; a < nA; ++a) {
        double* out_sba = out + (((ptrdiff_t)s * nB + b) * nA + a) * norb;
        for (int32_t i = 0; i < norb; ++i) {
          const double* A_i = A[a] + (ptrdiff_t)i * np;
          const int32_t* mask_i = mask + (ptrdiff_t)i * np;
          const double* temp_i = temp + (ptrdiff_t)i * np;
          for (int32_t p = 0; p < np; ++p) {
            if (mask_i[p] != 0) out_sba[i] += temp_i[p] * A_i[p];
          }
        }
      }
    }
  }
}

// vals: ns x np, A[a], B[b], C[c], mask: norb x np (row stride np),
// temp: T1 = temp[0 .. norb*np), T2 = temp[norb*np .. 2*norb*np), out: ns x nC x nB x nA x norb.
// out[(((s*nC + c)*nB + b)*nA + a)*norb + i]
//   += sum_p ((vals[s*np + p] * C[c](i, p)) * B[b](i, p)) * A[a](i, p),
// mask(i, p) != 0, terms in increasing p.
void grid_to_orbital_product3_reference(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb,
                                        int32_t np, double* out, const double* vals, const double* const* A,
                                        const double* const* B, const double* const* C, const int32_t* mask,
                                        double* temp) {
  if (ns <= 0 || nA <= 0 || nB <= 0 || nC <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  double* T1 = temp;
  double* T2 = temp + (ptrdiff_t)norb * np;
  for (int32_t s = 0; s < ns; ++s) {
    const double* vals_s = vals + (ptrdiff_t)s * np;
    for (int32_t c = 0; c < nC; ++c) {
      // T1(i, p) = vals * C[c](i, p), once per spin and C entry.
      for (int32_t i = 0; i < norb; ++i) {
        const double* C_i = C[c] + (ptrdiff_t)i * np;
        const int32_t* mask_i = mask + (ptrdiff_t)i * np;
        double* T1_i = T1 + (ptrdiff_t)i * np;
        for (int32_t p = 0; p < np; ++p) {
          if (mask_i[p] != 0) T1_i[p] = vals_s[p] * C_i[p];
        }
      }
      for (int32_t b = 0; b < nB; ++b) {
        // T2(i, p) = T1(i, p) * B[b](i, p), once per B entry.
        for (int32_t i = 0; i < norb; ++i) {
          const double* B_i = B[b] + (ptrdiff_t)i * np;
          const int32_t* mask_i = mask + (ptrdiff_t)i * np;
          const double* T1_i = T1 + (ptrdiff_t)i * np;
          double* T2_i = T2 + (ptrdiff_t)i * np;
          for (int32_t p = 0; p < np; ++p) {
            if (mask_i[p] != 0) T2_i[p] = T1_i[p] * B_i[p];
          }
        }
        for (int32_t a = 0; a < nA; ++a) {
          double* out_scba = out + ((((ptrdiff_t)s * nC + c) * nB + b) * nA + a) * norb;
          for (int32_t i = 0; i < norb; ++i) {
            const double* A_i = A[a] + (ptrdiff_t)i * np;
            const int32_t* mask_i = mask + (ptrdiff_t)i * np;
            const double* T2_i = T2 + (ptrdiff_t)i * np;
            for (int32_t p = 0; p < np; ++p) {
              if (mask_i[p] != 0) out_scba[i] += T2_i[p] * A_i[p];
            }
          }
        }
      }
    }
  }
}

// coef: ns x norb, A[a], B[b], mask: norb x np (row stride np), temp: norb x np,
// out: ns x nB x nA x np.
// out[((s*nB + b)*nA + a)*np + p] += sum_i (coef[s*norb + i] * B[b](i, p)) * A[a](i, p),
// mask(i, p) != 0, terms in increasing i.
void orbital_product2_to_grid_reference(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np,
                                        const double* coef, double* out, const double* const* A,
                                        const double* const* B, const int32_t* mask, double* temp) {
  if (ns <= 0 || nA <= 0 || nB <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  for (int32_t s = 0; s < ns; ++s) {
    const double* coef_s = coef + (ptrdiff_t)s * norb;
    for (int32_t b = 0; b < nB; ++b) {
      // temp(i, p) = coef * B[b](i, p), once per spin and B entry.
      for (int32_t i = 0; i < norb; ++i) {
        const double* B_i = B[b] + (ptrdiff_t)i * np;
        const int32_t* mask_i = mask + (ptrdiff_t)i * np;
        double* temp_i = temp + (ptrdiff_t)i * np;
        for (int32_t p = 0; p < np; ++p) {
          if (mask_i[p] != 0) temp_i[p] = coef_s[i] * B_i[p];
        }
      }
      for (int32_t a = 0; a < nA; ++a) {
        double* out_sba = out + (((ptrdiff_t)s * nB + b) * nA + a) * np;
        for (int32_t i = 0; i < norb; ++i) {
          const double* A_i = A[a] + (ptrdiff_t)i * np;
          const int32_t* mask_i = mask + (ptrdiff_t)i * np;
          const double* temp_i = temp + (ptrdiff_t)i * np;
          for (int32_t p = 0; p < np; ++p) {
            if (mask_i[p] != 0) out_sba[p] += temp_i[p] * A_i[p];
          }
        }
      }
    }
  }
}

// coef: ns x norb, A[a], B[b], C[c], mask: norb x np (row stride np),
// temp: T1 = temp[0 .. norb*np), T2 = temp[norb*np .. 2*norb*np), out: ns x nC x nB x nA x np.
// out[(((s*nC + c)*nB + b)*nA + a)*np + p]
//   += sum_i ((coef[s*norb + i] * C[c](i, p)) * B[b](i, p)) * A[a](i, p),
// mask(i, p) != 0, terms in increasing i.
void orbital_product3_to_grid_reference(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb,
                                        int32_t np, const double* coef, double* out, const double* const* A,
                                        const double* const* B, const double* const* C, const int32_t* mask,
                                        double* temp) {
  if (ns <= 0 || nA <= 0 || nB <= 0 || nC <= 0 || norb <= 0 || np <= 0) return;  // no loop runs
  double* T1 = temp;
  double* T2 = temp + (ptrdiff_t)norb * np;
  for (int32_t s = 0; s < ns; ++s) {
    const double* coef_s = coef + (ptrdiff_t)s * norb;
    for (int32_t c = 0; c < nC; ++c) {
      // T1(i, p) = coef * C[c](i, p), once per spin and C entry.
      for (int32_t i = 0; i < norb; ++i) {
        const double* C_i = C[c] + (ptrdiff_t)i * np;
        const int32_t* mask_i = mask + (ptrdiff_t)i * np;
        double* T1_i = T1 + (ptrdiff_t)i * np;
        for (int32_t p = 0; p < np; ++p) {
          if (mask_i[p] != 0) T1_i[p] = coef_s[i] * C_i[p];
        }
      }
      for (int32_t b = 0; b < nB; ++b) {
        // T2(i, p) = T1(i, p) * B[b](i, p), once per B entry.
        for (int32_t i = 0; i < norb; ++i) {
          const double* B_i = B[b] + (ptrdiff_t)i * np;
          const int32_t* mask_i = mask + (ptrdiff_t)i * np;
          const double* T1_i = T1 + (ptrdiff_t)i * np;
          double* T2_i = T2 + (ptrdiff_t)i * np;
          for (int32_t p = 0; p < np; ++p) {
            if (mask_i[p] != 0) T2_i[p] = T1_i[p] * B_i[p];
          }
        }
        for (int32_t a = 0; a < nA; ++a) {
          double* out_scba = out + ((((ptrdiff_t)s * nC + c) * nB + b) * nA + a) * np;
          for (int32_t i = 0; i < norb; ++i) {
            const double* A_i = A[a] + (ptrdiff_t)i * np;
            const int32_t* mask_i = mask + (ptrdiff_t)i * np;
            const double* T2_i = T2 + (ptrdiff_t)i * np;
            for (int32_t p = 0; p < np; ++p) {
              if (mask_i[p] != 0) out_scba[p] += T2_i[p] * A_i[p];
            }
          }
        }
      }
    }
  }
}
