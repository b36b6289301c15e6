% GGA_EXCH_RPBE99  Add the RPBE (1999) exchange and its derivatives into arrays, in place.
%   gga_exch_rpbe99(rho_up, grad_up_x, grad_up_y, grad_up_z, rho_dn, grad_dn_x, grad_dn_y,
%                   grad_dn_z, eps_acc, pot_up_acc, dgrad_up_x_acc, dgrad_up_y_acc,
%                   dgrad_up_z_acc, pot_dn_acc, dgrad_dn_x_acc, dgrad_dn_y_acc, dgrad_dn_z_acc,
%                   xc_scale, relativistic_switch)
%
%   Revised PBE exchange of Hammer, Hansen and Norskov, point by point, in Hartree atomic
%   units, by exact spin scaling: each spin is an unpolarised gas of twice its density with its
%   own gradient, F_x(s) = 1 + 0.804 (1 - exp(-mu s^2 / 0.804)). For every point i and with
%   w = xc_scale(1), it adds
%     w * eps_x                   to eps_acc(i)         (energy per particle of the total density)
%     w * d(n eps_x)/d n_up       to pot_up_acc(i), and likewise to pot_dn_acc(i)
%     w * d(n eps_x)/d(dn_up/dx)  to dgrad_up_x_acc(i), and so on for y, z and spin down
%
%   rho_up, rho_dn   spin densities; the point count is numel(rho_up). Values below 1e-24
%                    (zero, negative) are evaluated as 1e-24.
%   grad_*           gradient components; values in [-1e-24, 1e-24] and NaN are evaluated as
%                    -1e-24, except those in (0, 1e-24], which become +1e-24.
%   *_acc            nine double arrays of at least numel(rho_up) elements, added to in place.
%   xc_scale         scale factor (first element read), e.g. the quadrature weight.
%   relativistic_switch  first element read: |value| >= 0.001 (or NaN) multiplies the local
%                    exchange by the MacDonald-Vosko relativistic factor R(beta),
%                    beta = 0.014 / rs of each doubled spin density.
%   All arrays are read as flat doubles; inputs are never changed.
%
%   Example (one point, relativistic):
%     e = zeros(1, 1); vu = zeros(1, 1); vd = zeros(1, 1); g = cell(1, 6);
%     for k = 1:6, g{k} = zeros(1, 1); end
%     gga_exch_rpbe99(0.1, 0.05, 0, 0, 0.1, 0, 0, 0, e, vu, g{1:3}, vd, g{4:6}, 1, 1);
%     % e is now -0.432764378
%
%   Exactly 19 inputs, no outputs; any other count reports
%   "The number of input parameters is not correct!!!".
%
%   See also GGA_CORR_PBE96.
