// Stored constants of the exchange-correlation kernels, shared by the literal reference kernels
// and the fast kernels so that both evaluate the same numbers.  Hartree atomic units.
#ifndef XC_XC_CONSTANTS_H
#define XC_XC_CONSTANTS_H

// ---- shared
static const double xc_three_over_four_pi = 0.238732414637843;  // 3/(4 pi): rs = (3/(4 pi n))^(1/3)
static const double xc_one_third = 0.3333333333333333;
static const double xc_two_thirds = 0.6666666666666666;
static const double xc_four_thirds = 1.3333333333333333;

// ---- Perdew-Wang 1992 local correlation (exponent p = 1 throughout)
//
// Each of the three fitted functions (paramagnetic eps_c(rs,0), ferromagnetic eps_c(rs,1) and the
// spin stiffness -alpha_c) is G(rs) = -2A (1 + a1 rs) ln(1 + 1/Q1),
// Q1 = 2A (b1 rs^1/2 + b2 rs + b3 rs^3/2 + b4 rs^2), stored as the products below of
// A = 0.031091, 0.015545, 0.016887 with the published a1 and b1..b4.  two_a_a1 carries the sign
// with which it enters Q0 (negative for the paramagnetic and ferromagnetic sets, positive for the
// spin stiffness).
struct pw92_parameters {
  double two_a;      // 2A
  double two_a_a1;   // -+2A a1
  double two_a_b1;   // 2A b1
  double two_a_b2;   // 2A b2
  double two_a_b3;   // 2A b3
  double two_a_b4;   // 2A b4
  double a_b1;       // A b1
  double three_a_b3; // 3A b3
  double four_a_b4;  // 4A b4
};

// Paramagnetic eps_c(rs, 0): A = 0.031091, a1 = 0.21370, b = 7.5957, 3.5876, 1.6382, 0.49294.
static const pw92_parameters pw92_paramagnetic = {0.062182,     -0.0132882934, 0.4723158174,
                                                  0.2230841432, 0.1018665524,  0.03065199508,
                                                  0.2361579087, 0.1527998286,  0.06130399016};
// Ferromagnetic eps_c(rs, 1): A = 0.015545, a1 = 0.20548, b = 14.1189, 6.1977, 3.3662, 0.62517.
static const pw92_parameters pw92_ferromagnetic = {0.03109,      -0.0063883732, 0.438956601,
                                                   0.192686493,  0.104655158,   0.0194365353,
                                                   0.2194783005, 0.156982737,   0.0388730706};
// Spin stiffness -alpha_c: A = 0.016887, a1 = 0.11125, b = 10.357, 3.6231, 0.88026, 0.49671.
static const pw92_parameters pw92_spin_stiffness = {0.033774,     0.0037573575,  0.349797318,
                                                    0.1223665794, 0.02972990124, 0.01677588354,
                                                    0.174898659,  0.04459485186, 0.03355176708};

static const double pw92_f_zeta_denominator = 0.519842099789746;  // 2^(4/3) - 2
static const double pw92_f_zeta_curvature = 1.7099209341613657;   // f''(0) = 8 / (9 (2^(4/3) - 2))

// ---- PBE (1996) gradient correction of the correlation
static const double pbe_two_to_minus_one_third = 0.7937005259841;  // 2^(-1/3), in phi and its derivative
static const double pbe_gamma = 0.031090690869654894;              // (1 - ln 2) / pi^2
static const double pbe_beta_over_gamma = 2.1461407943534914;      // D = beta / gamma, beta = 0.066725
static const double pbe_t2_prefactor = 0.0634682060977037;         // pi / (16 (3 pi^2)^(1/3))
static const double pbe_minus_seven_thirds = -2.3333333333333335;
static const double pbe_seven_thirds = 2.3333333333333335;

// ---- local spin-density exchange with the MacDonald-Vosko relativistic factor
static const double lsd_exchange_prefactor = -0.57725209733869;  // -2^(1/3) 0.458165293283143 (per 1/rs)
static const double lsd_relativistic_beta_rs = 0.014;            // (9 pi / 4)^(1/3) / 137.036, stored rounded

// ---- RPBE (1999) exchange enhancement
static const double rpbe_kappa = 0.804;
static const double rpbe_mu = 0.2195164512208958;  // beta pi^2 / 3 with beta = 0.066725
static const double rpbe_minus_mu = -0.2195164512208958;
static const double rpbe_s2_prefactor = 0.016455307846020558;  // 1 / (2^(8/3) (3 pi^2)^(2/3))
static const double rpbe_minus_eight_thirds = -2.6666666666666665;
static const double rpbe_eight_thirds = 2.6666666666666665;

#endif
