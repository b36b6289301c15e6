function g = gaussian_pair_system(h)
% GAUSSIAN_PAIR_SYSTEM  Two atoms with Gaussian orbitals on a cubic grid of spacing H, with the
%   analytic overlap matrix of the orbitals.
%   G = GAUSSIAN_PAIR_SYSTEM(H) returns the plug-in inputs (species, atoms, grid_info,
%   block_lists, E, pair_map, filter) of a system of two atoms, one displacement index and
%   every atom listed in every block, on the grid with points -7.5 + k H per axis (up to 7.5),
%   and the fields
%     n        number of orbitals (5: atom 1 with s and p, atom 2 with s)
%     npoints  grid points
%     dV       volume element H^3
%     S        analytic overlap matrix, S(u, v) = integral of phi_u phi_v
%
%   Orbitals: phi = c(r - A) exp(-a |r - A|^2) with c = 1 (s) or the Cartesian offset of the
%   solid harmonic (l = 1 in the order y, z, x); radial tables R = exp(-a r^2) and
%   R'(r)/r = -2 a exp(-a r^2) at spacing 0.0005 up to the cut-off 7, where the Gaussians have
%   decayed below 1e-12.
%
%   See also TEST_GRID2ORBMAT, TEST_ORBMAT2GRID.
  rc = 7.0;
  dr = 0.0005;
  centres = [0.1, -0.2, 0.15; 1.0, 0.7, -0.4];
  % Species 1: s (exponent 0.8) and p (0.6); species 2: s (1.1).
  g.species = [make_species([0 0.8; 1 0.6], rc, dr), make_species([0 1.1], rc, dr)];
  g.atoms = struct('position', {centres(1, :), centres(2, :)}, ...
                   'neutralatomindex', {int32(1), int32(2)}, 'dispindex', {int32(1), int32(1)}, ...
                   'atomindex', {int32(1), int32(2)}, 'basisindex', {int32(1), int32(5)});

  N = floor(15 / h) + 1;
  g.grid_info = struct('position', [-7.5, -7.5, -7.5], 'gridBasisVector1', [h 0 0], ...
                       'gridBasisVector2', [0 h 0], 'gridBasisVector3', [0 0 h], ...
                       'numberOfGrids1', N, 'numberOfGrids2', N, 'numberOfGrids3', N);
  g.E = int32(8);
  nblocks = ceil(N / 8) ^ 3;
  g.block_lists = repmat({int32([1 2])}, 1, nblocks);
  g.pair_map = int32(1);
  g.filter = [];
  g.npoints = N ^ 3;
  g.dV = h ^ 3;

  % Orbitals: centre, exponent, Cartesian factor (0 none, 1 x, 2 y, 3 z).
  orb = [1 0.8 0; 1 0.6 2; 1 0.6 3; 1 0.6 1; 2 1.1 0];
  g.n = size(orb, 1);
  g.S = zeros(g.n);
  for u = 1:g.n
    for v = 1:g.n
      A = centres(orb(u, 1), :);
      B = centres(orb(v, 1), :);
      a = orb(u, 2);
      b = orb(v, 2);
      p = a + b;
      P = (a * A + b * B) / p;
      ss = (pi / p) ^ 1.5 * exp(-a * b / p * sum((A - B) .^ 2));
      fu = 1;
      fv = 1;
      cu = orb(u, 3);
      cv = orb(v, 3);
      if cu > 0 && cv > 0
        g.S(u, v) = ss * ((P(cu) - A(cu)) * (P(cv) - B(cv)) + (cu == cv) / (2 * p));
      else
        if cu > 0
          fu = P(cu) - A(cu);
        end
        if cv > 0
          fv = P(cv) - B(cv);
        end
        g.S(u, v) = ss * fu * fv;
      end
    end
  end
end

function sp = make_species(rows_, rc, dr)
  r = (0:floor(rc / dr) + 1)' * dr;
  R = {};
  D = {};
  for k = 1:size(rows_, 1)
    a = rows_(k, 2);
    R{k} = exp(-a * r .^ 2);
    D{k} = -2 * a * exp(-a * r .^ 2);
  end
  n = size(rows_, 1);
  sp = struct('normalizedRnl', {R}, 'normalizedDRnl', {D}, 'ell', int32(rows_(:, 1)'), ...
              'rcut', rc * ones(1, n), 'dr', dr * ones(1, n));
end
