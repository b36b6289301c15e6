function fx = make_fixture(opt)
% MAKE_FIXTURE  Small periodic test system for the transfer plug-ins.
%   FX = MAKE_FIXTURE() builds the default system; FX = MAKE_FIXTURE(OPT) takes a struct with
%   any of the fields
%     n              grid points per axis, default [10 9 7]
%     E              block edge, default 4
%     with_auxiliary auxiliary species table, default true
%     with_l3        species 2 gets a third radial function of l = 3, default false
%     radial_repeat  every species repeats its radial list this many times (copy q: exponent
%                    times 1 + 0.15 q, scale times 1 - 0.1 q), default 1; 4 makes some blocks
%                    need more than 256 orbital rows
%     shifts         displacement shifts in lattice vectors, one row per displacement index,
%                    default [0 0 0; 1 0 0; -1 0 0; 0 1 0; 0 0 -1]
%
%   The system: a non-orthogonal grid (origin (-0.2, 0.1, 0.05), steps a1 = (0.30, 0, 0),
%   a2 = (0.05, 0.28, 0), a3 = (0.03, 0.04, 0.32)); the cell L_k = N_k a_k; three atoms of
%   species 1, 2, 1 (atom 2 on grid point (6, 5, 4)); every atom in every shift, listed atom by
%   atom; basis offsets handed out from the last atom to the first. Radial function
%   R(r) = c exp(-alpha r^2) (1 - (r/rc)^2)^3 inside rc, tabulated with R'(r)/r at k dr for
%   k = 0 .. floor(rc/dr) + 1. Block lists: ascending atom-table entries whose largest cut-off
%   (orbital and auxiliary) reaches a point of the block.
%
%   FX fields: species, aux_species (species tables), atoms (atom table), grid_info,
%   block_lists, E (int32), filter ([]), pair_map (int32, entry (r, c) = r + ndisp (c - 1)),
%   points (npoints x 3 coordinates, linear grid order), nbasis, naux, ndisp, natoms,
%   npoints, nblocks, lattice (rows L_k), shifts.
%
%   See also MAKE_VECTOR_CONTAINER, MAKE_MATRIX_CONTAINER, FIXTURE_VALUES.
  if nargin < 1
    opt = struct();
  end
  n = get_option(opt, 'n', [10 9 7]);
  E = get_option(opt, 'E', 4);
  with_aux = get_option(opt, 'with_auxiliary', true);
  with_l3 = get_option(opt, 'with_l3', false);
  repeat = get_option(opt, 'radial_repeat', 1);
  shifts = get_option(opt, 'shifts', [0 0 0; 1 0 0; -1 0 0; 0 1 0; 0 0 -1]);

  origin = [-0.2, 0.1, 0.05];
  steps = [0.30 0.00 0.00; 0.05 0.28 0.00; 0.03 0.04 0.32];
  lattice = steps .* n(:);

  % Rows: ell, rcut, dr, scale, alpha.
  sp1 = [0 2.23 0.05 1.0 0.9; 1 2.61 0.05 0.8 0.7; 2 2.02 0.05 0.6 0.8];
  sp2 = [0 1.97 0.04 1.2 1.1; 1 1.81 0.04 0.9 1.0];
  if with_l3
    sp2 = [sp2; 3 2.11 0.04 0.5 0.9];
  end
  species = [make_species(sp1, repeat), make_species(sp2, repeat)];
  aux = struct([]);
  if with_aux
    aux = [make_species([0 2.41 0.06 1.0 0.6; 1 1.93 0.06 0.7 0.9], 1), ...
           make_species([0 2.13 0.05 1.1 0.8; 2 2.32 0.05 0.5 0.7], 1)];
  end

  % Grid points in linear order (axis 1 fastest), o + i1 a1 + i2 a2 + i3 a3.
  [i1, i2, i3] = ndgrid(0:n(1)-1, 0:n(2)-1, 0:n(3)-1);
  idx = [i1(:), i2(:), i3(:)];
  points = zeros(size(idx, 1), 3);
  for c = 1:3
    points(:, c) = origin(c) + idx(:, 1) * steps(1, c) + idx(:, 2) * steps(2, c) + idx(:, 3) * steps(3, c);
  end
  B = ceil(n / E);
  bk = floor(idx / E);
  block_of_point = bk(:, 1) + B(1) * (bk(:, 2) + B(2) * bk(:, 3)) + 1;  % 1-based block

  % Atoms.
  atom_species = [1 2 1];
  frac = [0.20 0.30 0.40; 6/n(1) 5/n(2) 4/n(3); 0.45 0.85 0.15];
  natoms = 3;
  first_basis = zeros(1, natoms);
  first_aux = zeros(1, natoms);
  next_basis = 1;
  next_aux = 1;
  for a = natoms:-1:1
    first_basis(a) = next_basis;
    next_basis = next_basis + orbital_count(species(atom_species(a)));
    first_aux(a) = next_aux;
    if with_aux
      next_aux = next_aux + orbital_count(aux(atom_species(a)));
    end
  end
  ndisp = size(shifts, 1);
  atoms = struct('position', {}, 'neutralatomindex', {}, 'dispindex', {}, 'atomindex', {}, ...
                 'basisindex', {}, 'potentialbasisindex', {});
  for a = 1:natoms
    if a == 2
      home = origin + 6 * steps(1, :) + 5 * steps(2, :) + 4 * steps(3, :);
    else
      home = origin + frac(a, 1) * lattice(1, :) + frac(a, 2) * lattice(2, :) + frac(a, 3) * lattice(3, :);
    end
    for d = 1:ndisp
      e = numel(atoms) + 1;
      atoms(e).position = home + shifts(d, 1) * lattice(1, :) + shifts(d, 2) * lattice(2, :) + ...
                          shifts(d, 3) * lattice(3, :);
      atoms(e).neutralatomindex = int32(atom_species(a));
      atoms(e).dispindex = int32(d);
      atoms(e).atomindex = int32(a);
      atoms(e).basisindex = int32(first_basis(a));
      atoms(e).potentialbasisindex = int32(first_aux(a));
    end
  end

  % Block lists: entries whose largest cut-off reaches some point of the block.
  nblocks = prod(B);
  block_lists = cell(1, nblocks);
  for b = 1:nblocks
    block_lists{b} = zeros(1, 0, 'int32');
  end
  for e = 1:numel(atoms)
    s = atoms(e).neutralatomindex;
    rc = max(species(s).rcut);
    if with_aux
      rc = max(rc, max(aux(s).rcut));
    end
    r = sqrt(sum((points - atoms(e).position) .^ 2, 2));
    for b = unique(block_of_point(r <= rc))'
      block_lists{b}(end + 1) = int32(e);
    end
  end

  grid_info = struct('position', origin, 'gridBasisVector1', steps(1, :), ...
                     'gridBasisVector2', steps(2, :), 'gridBasisVector3', steps(3, :), ...
                     'numberOfGrids1', n(1), 'numberOfGrids2', n(2), 'numberOfGrids3', n(3));
  [pr, pc] = ndgrid(1:ndisp, 1:ndisp);

  fx = struct();
  fx.species = species;
  fx.aux_species = aux;
  fx.atoms = atoms;
  fx.grid_info = grid_info;
  fx.block_lists = block_lists;
  fx.E = int32(E);
  fx.filter = [];
  fx.pair_map = int32(pr + ndisp * (pc - 1));
  fx.points = points;
  fx.nbasis = next_basis - 1;
  fx.naux = next_aux - 1;
  fx.ndisp = ndisp;
  fx.natoms = natoms;
  fx.npoints = prod(n);
  fx.nblocks = nblocks;
  fx.lattice = lattice;
  fx.shifts = shifts;
end

function v = get_option(opt, name, default)
  if isfield(opt, name)
    v = opt.(name);
  else
    v = default;
  end
end

function sp = make_species(rows_, repeat)
  R = {};
  D = {};
  ell = [];
  rcut = [];
  dr = [];
  for q = 0:repeat-1
    for k = 1:size(rows_, 1)
      l = rows_(k, 1);
      rc = rows_(k, 2);
      h = rows_(k, 3);
      c = rows_(k, 4) * (1 - 0.1 * q);
      alpha = rows_(k, 5) * (1 + 0.15 * q);
      r = (0:floor(rc / h) + 1)' * h;
      % Same grouping as the C++ builder, so that both give the same doubles.
      t = 1 - (r / rc) .* (r / rc);
      g = c * exp(-alpha * r .* r);
      Rk = ((g .* t) .* t) .* t;
      Dk = g .* (-2 * alpha * t .* t .* t - 6 * t .* t / (rc * rc));
      Rk(r >= rc) = 0;
      Dk(r >= rc) = 0;
      R{end + 1} = Rk;
      D{end + 1} = Dk;
      ell(end + 1) = l;
      rcut(end + 1) = rc;
      dr(end + 1) = h;
    end
  end
  sp = struct('normalizedRnl', {R}, 'normalizedDRnl', {D}, 'ell', int32(ell), 'rcut', rcut, 'dr', dr);
end

function n = orbital_count(sp)
  n = sum(2 * double(sp.ell) + 1);
end
