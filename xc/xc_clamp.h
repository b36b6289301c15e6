// Floors that the gateway applies to every density and gradient component before a kernel sees
// them, so that the kernels never divide by zero or take the logarithm of zero.
#ifndef XC_XC_CLAMP_H
#define XC_XC_CLAMP_H

// Smallest density and smallest gradient magnitude handed to a kernel.
static const double density_floor = 1e-24;

// Densities below the floor (zero, -0.0, negatives, -inf) become the floor; NaN and +inf pass.
static inline double clamp_density(double d) { return (density_floor > d) ? density_floor : d; }

// Components with magnitude above the floor (and +-inf) pass; the rest become +floor when
// positive and -floor otherwise, so 0, -0.0 and NaN all become -floor.
static inline double clamp_gradient(double g) {
  if (g > density_floor || g < -density_floor) return g;
  return (0 < g) ? density_floor : -density_floor;
}

#endif
