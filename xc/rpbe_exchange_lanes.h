// RPBE (1999) exchange on XC_LANES points at once: the same operations, in the same order and
// grouping, as lsd_exchange and rpbe_exchange_chunk_reference, with the math library's pow, log
// and exp replaced by the lane functions of xc_lane_math.h.
//
// No include guard on purpose: included once per instruction set, inside that set's namespace,
// after xc_lane_math.h and xc_constants.h.

// Differences between the stored double exponents and the fractions they stand for
// (0.3333333333333333 - 1/3 = -2^-54 / 3, -2.6666666666666665 + 8/3 = 2^-51 / 3).
static const double rpbe_lane_d_one_third = -0x1.5555555555555p-56;
static const double rpbe_lane_d_minus_eight_thirds = 0x1.5555555555555p-53;

// lsd_exchange of the densities (n_a, n_b): energy per particle and the two potentials.
XC_LANE_INLINE void lsd_exchange_lanes(lane_d n_a, lane_d n_b, bool relativistic, lane_d& energy, lane_d& pot_a,
                                       lane_d& pot_b) {
  const lane_d n = n_a + n_b;
  const lane_d rs = lane_pow_thirds(xc_three_over_four_pi / n, 1, rpbe_lane_d_one_third);
  const lane_d ax = lsd_exchange_prefactor / rs;
  const lane_d x_a = n_a / n;
  const lane_d x_b = n_b / n;
  const lane_d a = lane_pow_thirds(x_a, 1, rpbe_lane_d_one_third);
  const lane_d b = lane_pow_thirds(x_b, 1, rpbe_lane_d_one_third);
  if (!relativistic) {
    energy = (x_b * b + x_a * a) * ax;
    pot_a = a * (ax * xc_four_thirds);
    pot_b = (ax * xc_four_thirds) * b;
    return;
  }
  const lane_d beta = lsd_relativistic_beta_rs / rs;
  const lane_d eta = lane_sqrt(1.0 + beta * beta);
  const lane_d l = lane_log(beta + eta);
  const lane_d beta_eta = beta * eta;
  const lane_d beta4 = (beta * beta) * (beta * beta);
  const lane_d r = 1.0 - ((beta_eta - l) * (1.5 * (beta_eta - l))) / beta4;
  const lane_d rv = (1.5 * l) / beta_eta - 0.5;
  const lane_d x = x_a * a + x_b * b;
  const lane_d g = (xc_four_thirds * (ax * r)) * (a - b);
  const lane_d m_v = (rv * (xc_four_thirds * ax)) * x;
  energy = (ax * r) * x;
  pot_a = x_b * g + m_v;
  pot_b = m_v - x_a * g;
}

// One spin channel: density n, gradient (gx, gy, gz), local exchange e and potential v of the
// doubled density.  Returns the energy density part; writes the potential and gradient
// derivatives to out_pot and out_dgrad[0..2] at j.
XC_LANE_INLINE lane_d rpbe_channel_lanes(lane_d n, lane_d gx, lane_d gy, lane_d gz, lane_d e, lane_d v,
                                         double* out_pot, double* const out_dgrad[3], int32_t j) {
  const lane_d s_factor = lane_pow_thirds(n, -8, rpbe_lane_d_minus_eight_thirds) * rpbe_s2_prefactor;
  const lane_d s2 = (gz * gz + (gy * gy + gx * gx)) * s_factor;
  const lane_d ex = lane_exp((s2 * rpbe_minus_mu) / rpbe_kappa);
  const lane_d fx = (1.0 - ex) * rpbe_kappa + 1.0;
  const lane_d mu_e = ex * rpbe_mu;
  const lane_d p = (((n + n) * e) * mu_e) * s_factor;
  lane_store(out_pot + j, fx * v - s2 * (mu_e * (e * rpbe_eight_thirds)));
  lane_store(out_dgrad[0] + j, gx * p);
  lane_store(out_dgrad[1] + j, gy * p);
  lane_store(out_dgrad[2] + j, p * gz);
  return (n * e) * fx;
}

// The nine results of the points j .. j + XC_LANES - 1 (see rpbe_exchange_chunk_reference).
XC_LANE_INLINE void rpbe_exchange_lanes(const double* const in[8], double* const out[9], int32_t j,
                                        bool relativistic) {
  const lane_d n_up = lane_load(in[0] + j);
  const lane_d n_dn = lane_load(in[4] + j);
  lane_d e_up, v_up, e_dn, v_dn, unused;
  lsd_exchange_lanes(n_up, n_up, relativistic, e_up, v_up, unused);
  lsd_exchange_lanes(n_dn, n_dn, relativistic, e_dn, v_dn, unused);
  double* const dgrad_up[3] = {out[2], out[3], out[4]};
  double* const dgrad_dn[3] = {out[6], out[7], out[8]};
  const lane_d up = rpbe_channel_lanes(n_up, lane_load(in[1] + j), lane_load(in[2] + j), lane_load(in[3] + j), e_up,
                                       v_up, out[1], dgrad_up, j);
  const lane_d dn = rpbe_channel_lanes(n_dn, lane_load(in[5] + j), lane_load(in[6] + j), lane_load(in[7] + j), e_dn,
                                       v_dn, out[5], dgrad_dn, j);
  lane_store(out[0] + j, (dn + up) / (n_up + n_dn));
}

// The whole chunk: full groups of XC_LANES points in place, the last partial group through
// padded copies, so that every point goes through the same lane operations wherever it lies.
XC_LANE_INLINE int64_t rpbe_exchange_chunk_lanes_for(const double* const in[8], double* const out[9],
                                                     int32_t point_count, const bool relativistic) {
  int32_t j = 0;
  for (; j + XC_LANES <= point_count; j += XC_LANES) rpbe_exchange_lanes(in, out, j, relativistic);
  const int32_t rest = point_count - j;
  if (rest <= 0) return 0;
  double in_pad[8][XC_LANES], out_pad[9][XC_LANES];
  const double* in_p[8];
  double* out_p[9];
  for (int k = 0; k < 8; ++k) {
    for (int32_t i = 0; i < XC_LANES; ++i) in_pad[k][i] = i < rest ? in[k][j + i] : 1.0;
    in_p[k] = in_pad[k];
  }
  for (int k = 0; k < 9; ++k) out_p[k] = out_pad[k];
  rpbe_exchange_lanes(in_p, out_p, 0, relativistic);
  for (int k = 0; k < 9; ++k)
    for (int32_t i = 0; i < rest; ++i) out[k][j + i] = out_pad[k][i];
  return 0;
}

static int64_t rpbe_exchange_chunk_lanes_plain(const double* const in[8], double* const out[9], int32_t point_count) {
  return rpbe_exchange_chunk_lanes_for(in, out, point_count, false);
}
static int64_t rpbe_exchange_chunk_lanes_relativistic(const double* const in[8], double* const out[9],
                                                      int32_t point_count) {
  return rpbe_exchange_chunk_lanes_for(in, out, point_count, true);
}

// The flag is tested once per chunk and selects one of two loops.
static int64_t rpbe_exchange_chunk_lanes(const double* const in[8], double* const out[9], int32_t point_count,
                                         int32_t switch_flag) {
  if (switch_flag == 0) return rpbe_exchange_chunk_lanes_plain(in, out, point_count);
  return rpbe_exchange_chunk_lanes_relativistic(in, out, point_count);
}
