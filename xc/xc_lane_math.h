// Elementary functions on XC_LANES doubles at once, for the fast exchange-correlation kernels.
//
// No include guard on purpose: a kernel source includes this file once per instruction set,
// each time inside its own namespace and target region (xc_simd_level.h), with XC_LANES set to the
// number of doubles in one register of that set (2, 4 or 8), and once with XC_LANES 1 for the
// portable level: plain doubles and standard C++ only, the same operations one point at a time.
// <math.h>, <stdint.h> and <string.h> must be included before, and <immintrin.h> for 2 to 8 lanes.
//
// Every function uses only IEEE additions, subtractions, multiplications, divisions, square
// roots and integer operations on the bit patterns, never a fused multiply-add, so each lane's
// result is the same bit pattern on every instruction set and in every lane position.
//
// Accuracy (against the exact value of the same function):
//   lane_exp, lane_log: below one unit in the last place (Taylor polynomials after an exact
//     range reduction, the leading term kept exact);
//   lane_pow_thirds(x, p, d) = x^(p/3 + d): formed to about 2^-64 relative before one final
//     rounding (exact powers of a short approximation of the cube root, a binomial series for
//     the rest), so the result is the correctly rounded value in all but the rarest cases.  d is
//     the difference between the stored double exponent (such as 0.3333333333333333) and p/3, so
//     the result is the value of pow with that stored exponent.

#if XC_LANES == 1
typedef double lane_d;
typedef long long lane_i;
typedef unsigned long long lane_u;
#define XC_LANE_INLINE static inline
#else
typedef double lane_d __attribute__((vector_size(8 * XC_LANES)));
typedef long long lane_i __attribute__((vector_size(8 * XC_LANES)));
typedef unsigned long long lane_u __attribute__((vector_size(8 * XC_LANES)));
#define XC_LANE_INLINE static inline __attribute__((always_inline))
#endif

// The bit patterns of the lanes, and lanes from bit patterns.
XC_LANE_INLINE lane_u lane_bits(lane_d x) {
  lane_u u;
  memcpy(&u, &x, sizeof u);
  return u;
}
XC_LANE_INLINE lane_d lane_from_bits(lane_u u) {
  lane_d x;
  memcpy(&x, &u, sizeof x);
  return x;
}

XC_LANE_INLINE lane_d splat(double c) {
  lane_d v = {};
  return v + c;
}
XC_LANE_INLINE lane_i splat_int(long long c) {
  lane_i v = {};
  return v + c;
}
XC_LANE_INLINE lane_d lane_load(const double* p) {
  lane_d v;
  memcpy(&v, p, sizeof v);
  return v;
}
XC_LANE_INLINE void lane_store(double* p, lane_d v) { memcpy(p, &v, sizeof v); }

XC_LANE_INLINE lane_d lane_sqrt(lane_d x) {
#if XC_LANES == 8
  // The masked form with every lane selected: the plain form trips a false uninitialised warning.
  return (lane_d)_mm512_mask_sqrt_pd((__m512d)x, (__mmask8)0xFF, (__m512d)x);
#elif XC_LANES == 4
  return (lane_d)_mm256_sqrt_pd((__m256d)x);
#elif XC_LANES == 2
  return (lane_d)_mm_sqrt_pd((__m128d)x);
#else
  return sqrt(x);
#endif
}

// 1.5 * 2^52: adding it to |v| < 2^51 rounds v to an integer held in the low bits of the sum.
static const double lane_round_magic = 6755399441055744.0;
// ln 2 split so that k * ln2_hi is exact for |k| < 2^11 (ln2_hi has 42 significant bits).
static const double lane_ln2_hi = 0x1.62e42fefa3800p-1;
static const double lane_ln2_lo = 0x1.ef35793c76730p-45;
static const double lane_log2e = 1.4426950408889634;  // 1 / ln 2
// Veltkamp's splitting factor 2^27 + 1: a = hi + lo with 26-bit halves.
static const double lane_split_factor = 134217729.0;

// Integer lanes are added, subtracted and shifted as unsigned (wrapping) numbers and only read as
// signed: a lane that carries a NaN or an infinity holds a meaningless integer, which must not
// overflow a signed operation.

// Integer k (|k| < 2^51) as a double.
XC_LANE_INLINE lane_d lane_int_to_double(lane_i k) {
  return lane_from_bits(lane_bits(splat(lane_round_magic)) + (lane_u)k) - lane_round_magic;
}

// The integer that lane_round_magic has been added to: the low bits of v's pattern.
XC_LANE_INLINE lane_i lane_rounded_int(lane_d v) { return (lane_i)(lane_bits(v) - lane_bits(splat(lane_round_magic))); }

// 2^k for -1022 <= k <= 1023.
XC_LANE_INLINE lane_d lane_pow2(lane_i k) { return lane_from_bits(((lane_u)k + 1023u) << 52); }

// x * 2^k for |k| <= 2040 in two exact steps and one final rounding (subnormal results are
// rounded once, overflow gives infinity).
XC_LANE_INLINE lane_d lane_scale(lane_d x, lane_i k) {
  const lane_u ku = (lane_u)k;
  const lane_u k1 = ((ku + 2048u) >> 1) - 1024u;  // floor(k / 2)
  return (x * lane_pow2((lane_i)k1)) * lane_pow2((lane_i)(ku - k1));
}

// e^x.  x = k ln 2 + r with |r| <= ln 2 / 2 formed exactly (Cody and Waite), e^r from its Taylor
// series to r^13 (truncation below 5e-18 relative), then scaled by 2^k.
XC_LANE_INLINE lane_d lane_exp(lane_d x) {
  lane_d xc = x > 710.0 ? splat(710.0) : x;  // beyond: infinity or zero (NaN passes)
  xc = xc < -746.0 ? splat(-746.0) : xc;
  const lane_d t = xc * lane_log2e + lane_round_magic;
  const lane_d kd = t - lane_round_magic;
  const lane_i k = lane_rounded_int(t);
  const lane_d r = (xc - kd * lane_ln2_hi) - kd * lane_ln2_lo;
  // sum_{i>=2} r^(i-2) / i!, coefficients 1/i!
  lane_d p = splat(1.6059043836821613e-10);
  p = p * r + 2.08767569878681e-09;
  p = p * r + 2.505210838544172e-08;
  p = p * r + 2.755731922398589e-07;
  p = p * r + 2.7557319223985893e-06;
  p = p * r + 2.48015873015873e-05;
  p = p * r + 0.0001984126984126984;
  p = p * r + 0.001388888888888889;
  p = p * r + 0.008333333333333333;
  p = p * r + 0.041666666666666664;
  p = p * r + 0.16666666666666666;
  p = p * r + 0.5;
  const lane_d er = 1.0 + (r + (r * r) * p);
  const lane_d result = lane_scale(er, k);
  return x != x ? x : result;
}

// ln x.  x = 2^e (1 + f) with 1 + f in [sqrt(1/2), sqrt(2)), f exact; with s = f / (2 + f),
// ln(1 + f) = 2 atanh s = f - (f^2/2 - s (f^2/2 + R)), R = sum_{i>=1} 2 s^(2i) / (2i + 1) to
// s^20 (truncation below 1e-18 relative), so the leading f stays exact.
XC_LANE_INLINE lane_d lane_log(lane_d x) {
  const lane_i sub = x < 0x1p-1022;
  const lane_d xs = sub ? x * 0x1p54 : x;
  const lane_u bits = lane_bits(xs);
  const lane_i mantissa = (lane_i)(bits & 0x000FFFFFFFFFFFFFull);
  const lane_i above_sqrt2 = mantissa > 0x6A09E667F3BCDll;  // mantissa bits of sqrt(2)
  const lane_d m =
      lane_from_bits((lane_u)(mantissa | (above_sqrt2 ? splat_int(0x3FE0000000000000ll) : splat_int(0x3FF0000000000000ll))));
  lane_i e = (lane_i)(bits >> 52) - 1023;
  e = sub ? e - 54 : e;
  e = above_sqrt2 ? e + 1 : e;
  const lane_d ed = lane_int_to_double(e);
  const lane_d f = m - 1.0;
  const lane_d s = f / (2.0 + f);
  const lane_d z = s * s;
  // 2 / (2i + 1), i = 10 down to 1
  lane_d r = splat(0.09523809523809523);
  r = r * z + 0.10526315789473684;
  r = r * z + 0.11764705882352941;
  r = r * z + 0.13333333333333333;
  r = r * z + 0.15384615384615385;
  r = r * z + 0.18181818181818182;
  r = r * z + 0.2222222222222222;
  r = r * z + 0.2857142857142857;
  r = r * z + 0.4;
  r = r * z + 0.6666666666666666;
  r = r * z;
  const lane_d hf = (0.5 * f) * f;
  const lane_d result = ed * lane_ln2_hi + (f - (hf - (s * (hf + r) + ed * lane_ln2_lo)));
  const lane_d inf = splat(HUGE_VAL);
  lane_d out = x == inf ? inf : result;
  out = x == 0.0 ? -inf : out;
  out = x < 0.0 ? splat(NAN) : out;
  return x != x ? x : out;
}

// Exact products (Dekker): a * b = p + e.
XC_LANE_INLINE void lane_split(lane_d a, lane_d& hi, lane_d& lo) {
  const lane_d t = a * lane_split_factor;
  hi = t - (t - a);
  lo = a - hi;
}
XC_LANE_INLINE void lane_two_prod(lane_d a, lane_d b, lane_d& p, lane_d& e) {
  lane_d ah, al, bh, bl;
  lane_split(a, ah, al);
  lane_split(b, bh, bl);
  p = a * b;
  e = (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
}
// 1 / (yh + yl) as a double-double.
XC_LANE_INLINE void lane_dd_recip(lane_d yh, lane_d yl, lane_d& h, lane_d& l) {
  h = 1.0 / yh;
  lane_d p, e;
  lane_two_prod(yh, h, p, e);
  l = h * (((1.0 - p) - e) - yl * h);
}

// (1 + delta)^(p/3) - 1 = sum_{k=1..6} C(p/3, k) delta^k (binomial series; |delta| < 5e-4 here,
// so the first omitted term is below 2^-64).
XC_LANE_INLINE lane_d lane_thirds_series(lane_d delta, const int p) {
  static const double c[4][6] = {
      {0.3333333333333333, -0.1111111111111111, 0.06172839506172839, -0.0411522633744856, 0.03017832647462277,
       -0.023472031702484377},
      {0.6666666666666666, -0.1111111111111111, 0.04938271604938271, -0.02880658436213992, 0.019204389574759947,
       -0.013869836915104405},
      {-2.3333333333333335, 3.888888888888889, -5.617283950617284, 7.489711934156379, -9.486968449931412,
       11.595183661027283},
      {-2.6666666666666665, 4.888888888888889, -7.604938271604938, 10.77366255144033, -14.364883401920439,
       18.355128791342782}};
  const double* k = c[p == 1 ? 0 : p == 2 ? 1 : p == -7 ? 2 : 3];
  lane_d s = splat(k[5]);
  s = s * delta + k[4];
  s = s * delta + k[3];
  s = s * delta + k[2];
  s = s * delta + k[1];
  s = s * delta + k[0];
  return s * delta;
}

// x^(p/3 + d) for p in {1, 2, -7, -8} and |d| < 1e-15 (see the top of the file).
// x = 2^(3q) t, t = 2^r m in [1, 8).  y0 approximates cbrt(t) with so few bits (17 for p > 0, 13
// for p < 0) that y0^3, and y0^2 or y0^4, are exact; then t^(p/3) = y0^p (1 + delta)^(p/3) with
// delta = (t - y0^3) / y0^3 formed from an exact difference, the power y0^p as a double-double,
// the binomial series for the rest, the offset as x^d = 1 + d ln x, one final rounding, and the
// scaling by 2^(pq).  x = 0 gives 0 (p > 0) or infinity (p < 0), infinity gives the reverse,
// negative x and NaN give NaN.
XC_LANE_INLINE lane_d lane_pow_thirds(lane_d x, const int p, const double d) {
  const lane_i sub = x < 0x1p-1022;
  const lane_d xs = sub ? x * 0x1p54 : x;
  const lane_u bits = lane_bits(xs);
  lane_i e = (lane_i)(bits >> 52) - 1023;
  e = sub ? e - 54 : e;
  const lane_d m = lane_from_bits((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  const lane_d ed = lane_int_to_double(e);
  // q = floor(e / 3): (e - 1) / 3 lies within 1/3 of the integer q.
  const lane_d qr = (ed - 1.0) * (1.0 / 3.0) + lane_round_magic;
  const lane_d qd = qr - lane_round_magic;
  const lane_d rd = ed - 3.0 * qd;  // 0, 1 or 2
  const lane_d t = rd == 0.0 ? m : (rd == 1.0 ? m * 2.0 : m * 4.0);

  // cbrt(m) on [1, 2] to 1.7e-6 (Chebyshev fit), times cbrt(2^r), rounded to multiples of
  // 2^-16 (p > 0) or 2^-12 (p < 0), that is to 17 or 13 significant bits.
  lane_d y = splat(0.005072953325277491);
  y = y * m - 0.04831832068166114;
  y = y * m + 0.19665479701360078;
  y = y * m - 0.4602977267696209;
  y = y * m + 0.8317431442479309;
  y = y * m + 0.47514693623890253;
  y = rd == 0.0 ? y : (rd == 1.0 ? y * 1.2599210498948732 : y * 1.5874010519681996);
  const double grid = p > 0 ? 0x1.8p36 : 0x1.8p40;  // 1.5 * 2^(52 - 16) or 1.5 * 2^(52 - 12)
  const lane_d y0 = (y + grid) - grid;
  const lane_d y0_2 = y0 * y0;
  const lane_d y0_3 = y0_2 * y0;
  const lane_d delta = (t - y0_3) / y0_3;
  const lane_d series = lane_thirds_series(delta, p);

  // y0^p (1 + series) as vh + vl.
  lane_d vh, vl;
  if (p == 1) {
    vh = y0;
    vl = y0 * series;
  } else if (p == 2) {
    vh = y0_2;
    vl = y0_2 * series;
  } else {
    const lane_d y0_4 = y0_2 * y0_2;
    lane_d ph, pl;
    lane_two_prod(y0_4, p == -7 ? y0_3 : y0_4, ph, pl);
    lane_d wh, wl;
    lane_dd_recip(ph, pl, wh, wl);
    vh = wh;
    vl = wl + wh * series;
  }
  // x^d = 1 + d ln x; ln x to 5e-4 (a cubic for ln m) is ample since |d ln x| < 2e-13.
  lane_d lnm = splat(0.10584377187810244);
  lnm = lnm * m - 0.7117269265482569;
  lnm = lnm * m + 2.087178555061348;
  lnm = lnm * m - 1.4807232331628197;
  const lane_d lnx = ed * 0.6931471805599453 + lnm;
  const lane_d z = vh + (vl + (vh + vl) * (lnx * d));

  const lane_d pq_rounded = qd * (double)p + lane_round_magic;
  lane_i pq = lane_rounded_int(pq_rounded);
  pq = pq > 2040 ? splat_int(2040) : pq;
  pq = pq < -2040 ? splat_int(-2040) : pq;
  const lane_d result = lane_scale(z, pq);

  const lane_d inf = splat(HUGE_VAL);
  const lane_d zero = splat(0.0);
  lane_d out = x < 0.0 ? splat(NAN) : result;
  out = (x == inf || x == -inf) ? (p > 0 ? inf : zero) : out;  // as pow: (-inf)^y = inf^y here
  out = x == 0.0 ? (p > 0 ? zero : inf) : out;
  return x != x ? x : out;
}
