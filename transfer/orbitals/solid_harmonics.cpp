// Real regular solid harmonics of one order l at one point (Racah normalisation, no
// Condon-Shortley phase): entry m = -l..l is sqrt(4*pi/(2l+1)) * r^l * Y_lm(x, y, z), a homogeneous
// polynomial of degree l; sine types first, then m = 0, then cosine types.
//
// Every product, sum and quotient below is one rounded double operation in the grouping written;
// the order of the terms fixes the bits of every result, so it must not be rearranged.  Values
// written with and without gradients are identical bit for bit.  No division by r or by a
// coordinate anywhere: everything is finite at the atom centre.
#include "solid_harmonics.h"

#include <math.h>

namespace {

// The doubles nearest to sqrt(3) and sqrt(2).
const double sqrt3 = 1.7320508075688772;
const double sqrt2 = 1.4142135623730951;

// (2l-1)!! formed as the product of i*0.5 over i = l+1..2l, in increasing i.
double double_factorial_odd(int32_t l) {
  double p = 1.0;
  for (int32_t i = l + 1; i <= 2 * l; ++i) p = p * ((double)i * 0.5);
  return p;
}

// 1 / sqrt((l - m + 1)(l + m)), the step factor of the azimuthal recursion.
double azimuthal_step(int32_t l, int32_t m) {
  return 1.0 / sqrt((double)((l - m + 1) * (l + m)));
}

}  // namespace

// Order 2, values only: out[0..4] for m = -2..2 with e = sqrt3*x, f = sqrt3*y, g = sqrt3*z.
//   (e*y, y*g, (g*g - r2)*0.5, g*x, ((x - y)*0.5)*(f + e)); r2 is the caller's r^2.
void solid_harmonics_l2(double* out, double x, double y, double z, double r2) {
  const double e = sqrt3 * x;
  const double f = sqrt3 * y;
  const double g = sqrt3 * z;
  out[0] = e * y;
  out[1] = y * g;
  out[2] = (g * g - r2) * 0.5;
  out[3] = g * x;
  out[4] = ((x - y) * 0.5) * (f + e);
}

// Order 2 with gradients: out[4k..4k+3] = (value, d/dx, d/dy, d/dz) for k = m + 2.
void solid_harmonics_l2_gradient(double* out, double x, double y, double z, double r2) {
  const double e = sqrt3 * x;
  const double f = sqrt3 * y;
  const double g = sqrt3 * z;
  // m = -2: sqrt3*x*y
  out[0] = e * y;
  out[1] = f;
  out[2] = e;
  out[3] = 0.0;
  // m = -1: sqrt3*y*z
  out[4] = y * g;
  out[5] = 0.0;
  out[6] = g;
  out[7] = f;
  // m = 0: (3z^2 - r^2)/2
  out[8] = (g * g - r2) * 0.5;
  out[9] = -x;
  out[10] = -y;
  out[11] = z + z;
  // m = +1: sqrt3*x*z
  out[12] = g * x;
  out[13] = g;
  out[14] = 0.0;
  out[15] = e;
  // m = +2: (sqrt3/2)*(x^2 - y^2)
  out[16] = ((x - y) * 0.5) * (f + e);
  out[17] = e;
  out[18] = -f;
  out[19] = 0.0;
}

// Any order l >= 0, values only, by recursion; out[k] for m = k - l, k = 0..2l.
//   a_0 = 1, a_1 = z, a_j = (a_{j-1}*(n*z) - a_{j-2}*h) * (2/((n+l)*j)), n = l - j + 1,
//   h = (x^2 + y^2)/2; m = 0: a_l*(2l-1)!!; C_m + i*S_m = (x + i*y)*(C_{m-1} + i*S_{m-1})*c_m from
//   C_0 = sqrt2*(2l-1)!!, S_0 = 0; entry +m = a_{l-m}*C_m, entry -m = a_{l-m}*S_m.
// The a_j live in out[j] and are overwritten in place (a_{l-m} is read before entry -m replaces it).
// r2 is not read.
void solid_harmonics_general(int32_t l, double* out, double x, double y, double z, double r2) {
  (void)r2;
  if (l < 0) return;  // no harmonics of negative order
  const double h = (x * x + y * y) * 0.5;
  out[0] = 1.0;
  if (l >= 1) out[1] = z;
  for (int32_t j = 2; j <= l; ++j) {
    const int32_t n = l - j + 1;
    const double denominator = (double)((n + l) * j);
    out[j] = (out[j - 1] * ((double)n * z) - out[j - 2] * h) * (2.0 / denominator);
  }
  const double p = double_factorial_odd(l);
  out[l] = out[l] * p;
  double C = sqrt2 * p;
  double S = 0.0;
  for (int32_t m = 1; m <= l; ++m) {
    const double c = azimuthal_step(l, m);
    const double C_new = (x * C - y * S) * c;
    const double S_new = (S * x + C * y) * c;
    C = C_new;
    S = S_new;
    const double a = out[l - m];
    out[l + m] = a * C;
    out[l - m] = a * S;
  }
}

// Any order l >= 0 with gradients: the recursion above carried with the x, y, z derivatives of
// every quantity; out[4k..4k+3] = (value, d/dx, d/dy, d/dz) for m = k - l.  The four-double a_j
// live in entries 0..l and are overwritten in place.  r2 is not read.
void solid_harmonics_general_gradient(int32_t l, double* out, double x, double y, double z,
                                      double r2) {
  (void)r2;
  if (l < 0) return;  // no harmonics of negative order
  const double h = (x * x + y * y) * 0.5;
  out[0] = 1.0;
  out[1] = 0.0;
  out[2] = 0.0;
  out[3] = 0.0;
  if (l >= 1) {
    out[4] = z;
    out[5] = 0.0;
    out[6] = 0.0;
    out[7] = 1.0;
  }
  for (int32_t j = 2; j <= l; ++j) {
    const int32_t n = l - j + 1;
    const double t = z * (double)n;
    const double q = 2.0 / (double)((n + l) * j);
    const double* a1 = out + 4 * (j - 1);  // a_{j-1}
    const double* a2 = out + 4 * (j - 2);  // a_{j-2}
    double* aj = out + 4 * j;
    aj[0] = (t * a1[0] - h * a2[0]) * q;
    aj[1] = ((t * a1[1] - h * a2[1]) - x * a2[0]) * q;
    aj[2] = ((t * a1[2] - h * a2[2]) - y * a2[0]) * q;
    aj[3] = ((t * a1[3] - h * a2[3]) + (double)n * a1[0]) * q;
  }
  const double p = double_factorial_odd(l);
  double* al = out + 4 * l;
  al[0] = p * al[0];
  al[1] = p * al[1];
  al[2] = p * al[2];
  al[3] = p * al[3];
  double C = sqrt2 * p;
  double S = 0.0;
  double Cx = 0.0, Cy = 0.0, Sx = 0.0, Sy = 0.0;
  for (int32_t m = 1; m <= l; ++m) {
    const double c = azimuthal_step(l, m);
    const double Cx_new = ((x * Cx - y * Sx) + C) * c;
    const double Sx_new = ((Sx * x + Cx * y) + S) * c;
    const double Sy_new = ((Sy * x + Cy * y) + C) * c;
    const double Cy_new = ((x * Cy - y * Sy) - S) * c;
    const double C_new = (x * C - y * S) * c;
    const double S_new = (S * x + C * y) * c;
    Cx = Cx_new;
    Sx = Sx_new;
    Sy = Sy_new;
    Cy = Cy_new;
    C = C_new;
    S = S_new;
    double* minus = out + 4 * (l - m);  // holds a_{l-m} until it is replaced by entry -m
    double* plus = out + 4 * (l + m);
    const double a = minus[0], ax = minus[1], ay = minus[2], az = minus[3];
    plus[0] = C * a;
    plus[1] = C * ax + Cx * a;
    plus[2] = C * ay + Cy * a;
    plus[3] = az * C;
    minus[0] = a * S;
    minus[1] = a * Sx + ax * S;
    minus[2] = ay * S + Sy * a;
    minus[3] = az * S;
  }
}

// Dispatcher: input = (x, y, z, r2) of one point; writes the 2l+1 entries of order l, K = 1
// double each (gradient 0) or K = 4 (gradient 1: value, d/dx, d/dy, d/dz).  Orders 0, 1 and 2 by
// closed forms (order 2 reads r2 from the input), the others by the general recursion.
void solid_harmonics(const double* input, double* out, int32_t l, int32_t gradient) {
  const double x = input[0];
  const double y = input[1];
  const double z = input[2];
  const double r2 = input[3];
  if (l == 0) {
    out[0] = 1.0;
    if (gradient) {
      out[1] = 0.0;
      out[2] = 0.0;
      out[3] = 0.0;
    }
  } else if (l == 1) {
    if (gradient) {
      out[0] = y;  out[1] = 0.0;  out[2] = 1.0;  out[3] = 0.0;
      out[4] = z;  out[5] = 0.0;  out[6] = 0.0;  out[7] = 1.0;
      out[8] = x;  out[9] = 1.0;  out[10] = 0.0; out[11] = 0.0;
    } else {
      out[0] = y;
      out[1] = z;
      out[2] = x;
    }
  } else if (l == 2) {
    if (gradient) {
      solid_harmonics_l2_gradient(out, x, y, z, r2);
    } else {
      const double e = sqrt3 * x;
      const double f = sqrt3 * y;
      const double g = sqrt3 * z;
      out[0] = e * y;
      out[1] = y * g;
      out[2] = (g * g - r2) * 0.5;
      out[3] = g * x;
      out[4] = ((x - y) * 0.5) * (f + e);
    }
  } else if (gradient) {
    solid_harmonics_general_gradient(l, out, x, y, z, r2);
  } else {
    solid_harmonics_general(l, out, x, y, z, r2);
  }
}
