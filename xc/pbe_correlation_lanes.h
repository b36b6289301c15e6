// PBE (1996) correlation on XC_LANES points at once: the same operations, in the same order and
// grouping, as pw92_lsd_correlation followed by pbe_correlation_chunk_reference, with the math
// library's pow, log and exp replaced by the lane functions of xc_lane_math.h.
//
// No include guard on purpose: included once per instruction set, inside that set's namespace,
// after xc_lane_math.h and xc_constants.h.

// Differences between the stored double exponents and the fractions they stand for
// (for example 0.3333333333333333 - 1/3 = -2^-54 / 3), so that lane_pow_thirds returns the value
// of pow with the stored exponent.
static const double pbe_lane_d_one_third = -0x1.5555555555555p-56;
static const double pbe_lane_d_two_thirds = -0x1.5555555555555p-55;
static const double pbe_lane_d_minus_seven_thirds = -0x1.5555555555555p-53;

// G(rs) of one PW92 parameter set and its rs-derivative, as pw92_g_negative (positive = false)
// and pw92_g_positive (positive = true).
XC_LANE_INLINE void pw92_lane_fit(const pw92_parameters& c, bool positive, lane_d rs, lane_d s, lane_d& value,
                                  lane_d& rs_derivative) {
  const lane_d q0 = positive ? c.two_a_a1 * rs + c.two_a : c.two_a_a1 * rs - c.two_a;
  const lane_d q1 = (c.two_a_b1 + c.two_a_b3 * rs) * s + (c.two_a_b2 + c.two_a_b4 * rs) * rs;
  const lane_d l = lane_log(1.0 / q1 + 1.0);
  const lane_d q3 = c.a_b1 / s + c.two_a_b2 + c.three_a_b3 * s + c.four_a_b4 * rs;
  value = q0 * l;
  rs_derivative = c.two_a_a1 * l - (q3 * q0) / (q1 + q1 * q1);
}

// The nine results of the points j .. j + XC_LANES - 1 (see pbe_correlation_chunk_reference).
XC_LANE_INLINE void pbe_correlation_lanes(const double* const in[8], double* const out[9], int32_t j) {
  const lane_d n_up = lane_load(in[0] + j);
  const lane_d n_dn = lane_load(in[4] + j);

  // ---- PW92 local correlation: ec, v_up, v_dn
  lane_d ec, v_up, v_dn;
  {
    const lane_d n = n_up + n_dn;
    const lane_d zeta = (n_up - n_dn) / n;
    const lane_d rs = lane_pow_thirds(xc_three_over_four_pi / n, 1, pbe_lane_d_one_third);
    const lane_d s = lane_sqrt(rs);
    const lane_d a = lane_pow_thirds(1.0 + zeta, 1, pbe_lane_d_one_third);
    const lane_d b = lane_pow_thirds(1.0 - zeta, 1, pbe_lane_d_one_third);

    const lane_d f = (((1.0 + zeta) * a + (1.0 - zeta) * b) - 2.0) / pw92_f_zeta_denominator;
    const lane_d f_prime = ((a - b) * xc_four_thirds) / pw92_f_zeta_denominator;
    const lane_d zeta2 = zeta * zeta;
    const lane_d zeta4_f = (zeta2 * f) * zeta2;

    lane_d u, u_prime, p, p_prime, alpha, alpha_prime;
    pw92_lane_fit(pw92_paramagnetic, false, rs, s, u, u_prime);
    pw92_lane_fit(pw92_ferromagnetic, false, rs, s, p, p_prime);
    pw92_lane_fit(pw92_spin_stiffness, true, rs, s, alpha, alpha_prime);
    const lane_d alpha_t = alpha / pw92_f_zeta_curvature;
    const lane_d alpha_t_prime = alpha_prime / pw92_f_zeta_curvature;

    const lane_d c = (p - u) - alpha_t;
    ec = c * zeta4_f + (u + alpha_t * f);
    const lane_d dec_drs = f * alpha_t_prime + (u_prime + (p_prime - u_prime - alpha_t_prime) * zeta4_f);
    const lane_d dec_dzeta = (((4.0 * f) * zeta + zeta2 * f_prime) * zeta2) * c + f_prime * alpha_t;
    const lane_d r3 = rs * xc_one_third;
    v_up = (ec - r3 * dec_drs) + (1.0 - zeta) * dec_dzeta;
    v_dn = (ec - r3 * dec_drs) - (1.0 + zeta) * dec_dzeta;
  }

  // ---- PBE gradient correction
  const lane_d n = n_dn + n_up;
  const lane_d phi = (lane_pow_thirds(n_up / n, 2, pbe_lane_d_two_thirds) +
                      lane_pow_thirds(n_dn / n, 2, pbe_lane_d_two_thirds)) *
                     pbe_two_to_minus_one_third;
  const lane_d g3 = (pbe_gamma * phi) * (phi * phi);
  const lane_d t2_factor =
      (pbe_t2_prefactor * lane_pow_thirds(n, -7, pbe_lane_d_minus_seven_thirds)) / (phi * phi);

  const lane_d gx = lane_load(in[1] + j) + lane_load(in[5] + j);
  const lane_d gy = lane_load(in[2] + j) + lane_load(in[6] + j);
  const lane_d gz = lane_load(in[3] + j) + lane_load(in[7] + j);
  const lane_d t2 = ((gx * gx + gy * gy) + gz * gz) * t2_factor;

  // One exponential serves both A and dH/d eps_c (the same value).
  const lane_d e = lane_exp(-ec / g3);
  const lane_d a = pbe_beta_over_gamma / (e - 1.0);
  const lane_d at2 = t2 * a;
  const lane_d w = (at2 + 1.0) * t2;
  const lane_d q = a * w + 1.0;
  const lane_d num = w * pbe_beta_over_gamma;
  const lane_d h = lane_log(num / q + 1.0) * g3;

  const lane_d k = ((g3 * pbe_beta_over_gamma) / (num + q)) / q;
  const lane_d h_t2 = ((at2 + at2) + 1.0) * k;
  const lane_d h_ec = ((((at2 + 2.0) * (((-k * at2) * at2) * at2)) * e) / pbe_beta_over_gamma) / g3;

  const lane_d e_total = ec + h;
  const lane_d p_up = v_up + h;
  const lane_d p_dn = h + v_dn;

  const lane_d m = (h - h_ec * ec) - (xc_two_thirds * h_t2) * t2;
  const lane_d u = pbe_seven_thirds * (t2 * h_t2);
  const lane_d b = (m + m) / phi;

  lane_store(out[0] + j, e_total);
  lane_store(out[1] + j,
             (((p_up - e_total) * h_ec + p_up) - u) +
                 (lane_pow_thirds(n / n_up, 1, pbe_lane_d_one_third) * pbe_two_to_minus_one_third - phi) * b);
  lane_store(out[5] + j,
             (((p_dn - e_total) * h_ec + p_dn) - u) +
                 b * (lane_pow_thirds(n / n_dn, 1, pbe_lane_d_one_third) * pbe_two_to_minus_one_third - phi));

  const lane_d f = t2_factor * (h_t2 * (n + n));
  lane_store(out[2] + j, gx * f);
  lane_store(out[6] + j, gx * f);
  lane_store(out[3] + j, gy * f);
  lane_store(out[7] + j, gy * f);
  lane_store(out[4] + j, f * gz);
  lane_store(out[8] + j, f * gz);
}

// The whole chunk: full groups of XC_LANES points in place, the last partial group through
// padded copies, so that every point goes through the same lane operations wherever it lies.
static int64_t pbe_correlation_chunk_lanes(const double* const in[8], double* const out[9], int32_t point_count) {
  int32_t j = 0;
  for (; j + XC_LANES <= point_count; j += XC_LANES) pbe_correlation_lanes(in, out, j);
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
  pbe_correlation_lanes(in_p, out_p, 0);
  for (int k = 0; k < 9; ++k)
    for (int32_t i = 0; i < rest; ++i) out[k][j + i] = out_pad[k][i];
  return 0;
}
