// Random species tables for the orbital evaluation tests.
#include "random_species.h"

#include <stdint.h>

#include <cmath>
#include <vector>

mxArray* make_random_species(std::mt19937_64& rng, int count, int orders, double (*poison)(std::mt19937_64&)) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  mxArray* t = mexhost::make_struct(count, {"normalizedRnl", "normalizedDRnl", "ell", "rcut", "dr"});
  for (int s = 0; s < count; ++s) {
    // Since u < 1, the count runs 1..5.
    const int nrad = 1 + (int)(u(rng) * 5);
    std::vector<mxArray*> R, D;
    std::vector<int32_t> ell;
    std::vector<double> rcut, dr;
    for (int i = 0; i < nrad; ++i) {
      const double rc = 0.4 + 3.0 * u(rng), h = 0.01 + 0.04 * u(rng);
      // For example, rc = 1.0 and h = 0.05 give n = 20 + 2 = 22 entries. The poison tail of 1..3
      // entries exists only when poison is given.
      const int n = (int)(rc / h) + 2, tail = poison ? 1 + (int)(u(rng) * 3) : 0;
      std::vector<double> rv(n + tail), dv(n + tail);
      const double alpha = 0.2 + u(rng);
      for (int k = 0; k < n; ++k) {
        // The value is the Gaussian exp(-alpha r^2) at r = k h, scaled by 1 plus noise of order
        // 1e-9.
        rv[k] = std::exp(-alpha * k * h * k * h) * (1.0 + 1e-9 * u(rng));
        dv[k] = -2.0 * alpha * rv[k] + 1e-9 * u(rng);
      }
      // The tail entries come from the poison function and follow the n tabulated values.
      for (int k = n; k < n + tail; ++k) rv[k] = poison(rng), dv[k] = poison(rng);
      R.push_back(mexhost::make_column(rv));
      D.push_back(mexhost::make_column(dv));
      // Since u < 1, floor(u * orders) stays in 0..orders-1.
      ell.push_back((int32_t)(u(rng) * orders));
      rcut.push_back(rc);
      dr.push_back(h);
    }
    mexhost::set_field(t, s, "normalizedRnl", mexhost::make_cell_row(R));
    mexhost::set_field(t, s, "normalizedDRnl", mexhost::make_cell_row(D));
    mexhost::set_field(t, s, "ell", mexhost::make_int32_row(ell));
    mexhost::set_field(t, s, "rcut", mexhost::make_row(rcut));
    mexhost::set_field(t, s, "dr", mexhost::make_row(dr));
  }
  return t;
}
