// Real regular solid harmonics of orders 0..4 (Racah normalisation, no Condon-Shortley phase)
// written out as polynomials in x, y, z: an independent oracle for the recursion of the library.
// Each harmonic is a list of monomials c * x^i * y^j * z^k; value and gradient follow directly.
//
// Order 3: sqrt(5/8) y(3x^2 - y^2), sqrt(15) xyz, sqrt(3/8) y(5z^2 - r^2), z(5z^2 - 3r^2)/2,
//          sqrt(3/8) x(5z^2 - r^2), (sqrt(15)/2) z(x^2 - y^2), sqrt(5/8) x(x^2 - 3y^2).
// Order 4: (sqrt(35)/2) xy(x^2 - y^2), (sqrt(70)/4) yz(3x^2 - y^2), (sqrt(5)/2) xy(7z^2 - r^2),
//          (sqrt(10)/4) yz(7z^2 - 3r^2), (35z^4 - 30z^2 r^2 + 3r^4)/8, (sqrt(10)/4) xz(7z^2 - 3r^2),
//          (sqrt(5)/4)(x^2 - y^2)(7z^2 - r^2), (sqrt(70)/4) xz(x^2 - 3y^2),
//          (sqrt(35)/8)(x^4 - 6x^2y^2 + y^4).
#ifndef TESTS_SUPPORT_SOLID_HARMONIC_POLYNOMIALS_H
#define TESTS_SUPPORT_SOLID_HARMONIC_POLYNOMIALS_H

#include <cmath>
#include <vector>

namespace harmonic_oracle {

struct monomial {
  double c;
  int i, j, k;  // powers of x, y, z
};

typedef std::vector<monomial> polynomial;

inline double ipow(double v, int n) {
  double p = 1.0;
  for (int q = 0; q < n; ++q) p *= v;
  return p;
}

inline double evaluate(const polynomial& P, double x, double y, double z) {
  double s = 0.0;
  for (const monomial& t : P) s += t.c * ipow(x, t.i) * ipow(y, t.j) * ipow(z, t.k);
  return s;
}

// d/dx (axis 0), d/dy (1), d/dz (2).
inline double derivative(const polynomial& P, int axis, double x, double y, double z) {
  double s = 0.0;
  for (const monomial& t : P) {
    int pw[3] = {t.i, t.j, t.k};
    if (pw[axis] == 0) continue;
    const double c = t.c * pw[axis];
    pw[axis] -= 1;
    s += c * ipow(x, pw[0]) * ipow(y, pw[1]) * ipow(z, pw[2]);
  }
  return s;
}

// The 2l + 1 harmonics of order l (0..4), in the order m = -l..l.
inline std::vector<polynomial> harmonics_of_order(int l) {
  const double s3 = std::sqrt(3.0), s5 = std::sqrt(5.0), s10 = std::sqrt(10.0);
  const double s15 = std::sqrt(15.0), s35 = std::sqrt(35.0), s70 = std::sqrt(70.0);
  const double s5_8 = std::sqrt(5.0 / 8.0), s3_8 = std::sqrt(3.0 / 8.0);
  switch (l) {
    case 0:
      return {{{1.0, 0, 0, 0}}};
    case 1:
      return {{{1.0, 0, 1, 0}}, {{1.0, 0, 0, 1}}, {{1.0, 1, 0, 0}}};
    case 2:
      return {{{s3, 1, 1, 0}},
              {{s3, 0, 1, 1}},
              {{1.0, 0, 0, 2}, {-0.5, 2, 0, 0}, {-0.5, 0, 2, 0}},
              {{s3, 1, 0, 1}},
              {{s3 / 2, 2, 0, 0}, {-s3 / 2, 0, 2, 0}}};
    case 3:
      return {{{3 * s5_8, 2, 1, 0}, {-s5_8, 0, 3, 0}},
              {{s15, 1, 1, 1}},
              {{4 * s3_8, 0, 1, 2}, {-s3_8, 2, 1, 0}, {-s3_8, 0, 3, 0}},
              {{1.0, 0, 0, 3}, {-1.5, 2, 0, 1}, {-1.5, 0, 2, 1}},
              {{4 * s3_8, 1, 0, 2}, {-s3_8, 3, 0, 0}, {-s3_8, 1, 2, 0}},
              {{s15 / 2, 2, 0, 1}, {-s15 / 2, 0, 2, 1}},
              {{s5_8, 3, 0, 0}, {-3 * s5_8, 1, 2, 0}}};
    case 4:
      return {{{s35 / 2, 3, 1, 0}, {-s35 / 2, 1, 3, 0}},
              {{3 * s70 / 4, 2, 1, 1}, {-s70 / 4, 0, 3, 1}},
              {{3 * s5, 1, 1, 2}, {-s5 / 2, 3, 1, 0}, {-s5 / 2, 1, 3, 0}},
              {{s10, 0, 1, 3}, {-3 * s10 / 4, 2, 1, 1}, {-3 * s10 / 4, 0, 3, 1}},
              {{1.0, 0, 0, 4},
               {-3.0, 2, 0, 2},
               {-3.0, 0, 2, 2},
               {3.0 / 8, 4, 0, 0},
               {3.0 / 8, 0, 4, 0},
               {3.0 / 4, 2, 2, 0}},
              {{s10, 1, 0, 3}, {-3 * s10 / 4, 3, 0, 1}, {-3 * s10 / 4, 1, 2, 1}},
              {{6 * s5 / 4, 2, 0, 2}, {-6 * s5 / 4, 0, 2, 2}, {-s5 / 4, 4, 0, 0}, {s5 / 4, 0, 4, 0}},
              {{s70 / 4, 3, 0, 1}, {-3 * s70 / 4, 1, 2, 1}},
              {{s35 / 8, 4, 0, 0}, {-6 * s35 / 8, 2, 2, 0}, {s35 / 8, 0, 4, 0}}};
    default:
      return {};
  }
}

}  // namespace harmonic_oracle

#endif
