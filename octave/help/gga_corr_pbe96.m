% GGA_CORR_PBE96  Add the PBE (1996) correlation and its derivatives into arrays, in place.
%   gga_corr_pbe96(rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn, grad_dn_x, grad_dn_y,
%                  grad_dn_z, eps_acc, pot_up_acc, dgrad_up_x_acc, dgrad_up_y_acc,
%                  dgrad_up_z_acc, pot_dn_acc, dgrad_dn_x_acc, dgrad_dn_y_acc, dgrad_dn_z_acc,
%                  xc_scale, relativistic_switch)
%
%   Perdew-Burke-Ernzerhof correlation on top of the Perdew-Wang 1992 local spin-density
%   correlation, point by point, in Hartree atomic units. For every point i and with
%   w = xc_scale(1), it adds
%     w * eps_c                   to eps_acc(i)         (energy per particle; n eps_c is the
%                                                        energy density, n = n_up + n_dn)
%     w * d(n eps_c)/d n_up       to pot_up_acc(i), and likewise to pot_dn_acc(i)
%     w * d(n eps_c)/d(dn_up/dx)  to dgrad_up_x_acc(i), and so on for y, z and spin down
%   The gradient derivatives of both spins are equal (correlation sees the total gradient).
%
%   rho_up, rho_dn   spin densities; the point count is numel(rho_up). Values below 1e-24
%                    (zero, negative) are evaluated as 1e-24.
%   grad_*           gradient components; values in [-1e-24, 1e-24] and NaN are evaluated as
%                    -1e-24, except those in (0, 1e-24], which become +1e-24.
%   *_acc            nine double arrays of at least numel(rho_up) elements, added to in place.
%   xc_scale         scale factor (first element read), e.g. the quadrature weight.
%   relativistic_switch  read and ignored by correlation (see GGA_EXCH_RPBE99).
%   All arrays are read as flat doubles; inputs are never changed.
%
%   Example (one point):
%     e = zeros(1, 1); vu = zeros(1, 1); vd = zeros(1, 1); g = cell(1, 6);
%     for k = 1:6, g{k} = zeros(1, 1); end
%     gga_corr_pbe96(0.1, 0.05, 0, 0, 0.1, 0, 0, 0, e, vu, g{1:3}, vd, g{4:6}, 1, 0);
%     % e is now -0.0579707934
%
%   Exactly 19 inputs, no outputs; any other count reports
%   "The number of input parameters is not correct!!!".
%
%   See also GGA_EXCH_RPBE99.
