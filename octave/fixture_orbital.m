function [q, written] = fixture_orbital(fx, entry, radial, m, filter)
% FIXTURE_ORBITAL  One s or p orbital image of the test system, evaluated at every grid point.
%   [Q, WRITTEN] = FIXTURE_ORBITAL(FX, ENTRY, RADIAL, M, FILTER) takes the system of
%   MAKE_FIXTURE, the 1-based atom-table ENTRY, the 1-based RADIAL function of its species
%   (of l = 0 or 1) and M (-l..l; l = 1 gives y, z, x), and returns the npoints x 4 matrix Q of
%   the orbital's value and x, y, z derivatives, computed here without the plug-ins:
%     R(r) S(x, y, z), gradient (x, y, z) D(r) S + R(r) grad S,
%   with R and D interpolated linearly in the species tables at r / dr, where the point's block
%   is processed and lists ENTRY and r <= rcut, and 0 elsewhere.  WRITTEN (npoints x 1) marks
%   the points of processed blocks: a non-empty list that meets FILTER (int32 or [] for none).
%
%   See also MAKE_FIXTURE.
  if nargin < 5
    filter = [];
  end
  g = fx.grid_info;
  n = [g.numberOfGrids1, g.numberOfGrids2, g.numberOfGrids3];
  E = double(fx.E);
  [i1, i2, i3] = ndgrid(0:n(1)-1, 0:n(2)-1, 0:n(3)-1);
  B = ceil(n / E);
  block = floor(i1(:) / E) + B(1) * (floor(i2(:) / E) + B(2) * floor(i3(:) / E)) + 1;

  processed = false(1, fx.nblocks);
  listed = false(1, fx.nblocks);
  for b = 1:fx.nblocks
    list = fx.block_lists{b};
    processed(b) = ~isempty(list) && (isempty(filter) || any(ismember(list, filter)));
    listed(b) = any(list == entry);
  end
  written = processed(block)';
  reached = written & listed(block)';

  a = fx.atoms(entry);
  sp = fx.species(a.neutralatomindex);
  l = double(sp.ell(radial));
  rc = sp.rcut(radial);
  h = sp.dr(radial);
  R = sp.normalizedRnl{radial};
  D = sp.normalizedDRnl{radial};
  off = fx.points - a.position;
  r = sqrt(sum(off .^ 2, 2));
  on = reached & r <= rc;
  u = r(on) / h;
  i = fix(u);
  f = u - i;
  Rv = (R(i + 2) - R(i + 1)) .* f + R(i + 1);
  Dv = (D(i + 2) - D(i + 1)) .* f + D(i + 1);
  x = off(on, :);
  if l == 0
    S = ones(size(Rv));
    dS = zeros(numel(Rv), 3);
  elseif l == 1
    axes_of_m = [2 3 1];     % m = -1, 0, 1: y, z, x
    axis = axes_of_m(m + 2);
    S = x(:, axis);
    dS = zeros(numel(Rv), 3);
    dS(:, axis) = 1;
  else
    error('fixture_orbital: only l = 0 and 1');
  end
  q = zeros(fx.npoints, 4);
  q(on, 1) = Rv .* S;
  for c = 1:3
    q(on, 1 + c) = x(:, c) .* (Dv .* S) + Rv .* dS(:, c);
  end
end
