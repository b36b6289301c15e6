% grid2orbmat_force in Octave: for Gaussian orbitals the force sums are minus the derivative of
% the energy E = sum_p V(p) rho(p) (rho from orbmat2grid) by the atom positions and the stress
% sums, summed over the atoms, its derivative by a homogeneous strain; on the shared test system
% the force sums equal the pair sums of grid2orbmat weighted by the density matrices; modes,
% flags, spins and sparse containers behave as documented.
function test_grid2orbmat_force()
  % ---- Gaussian orbitals: finite differences of the density energy
  g = gaussian_pair_system(0.5);
  N = g.grid_info.numberOfGrids1;
  h = g.grid_info.gridBasisVector1(1);
  [x, y, z] = ndgrid(-7.5 + (0:N-1) * h);
  P = [x(:), y(:), z(:)];
  V = g.dV * exp(-0.05 * sum((P - [0.3, -0.2, 0.1]) .^ 2, 2)) .* (1 + 0.2 * P(:, 1));
  X = reshape(fixture_values(25, 0.3), 5, 5);
  D = X * X' / 5 + eye(5) / 4;
  D_upper = triu(D) + triu(D, 1);          % each pair once, the earlier orbital as row
  out = {arrayfun(@(t) zeros(2, 1), 1:12, 'UniformOutput', false)};
  grid2orbmat_force(out, {{D_upper}}, g.species, {V}, g.grid_info, int32([1 1]), g.block_lists, g.E, ...
                    g.atoms, g.pair_map, g.filter);
  sums = [out{1}{:}];                       % 2 x 12: atoms by cells

  % Five-point differences of step 0.01: O(step^4) and the table spacing 0.0005 leave about 2e-6
  % of the sums; a wrong weight, component or sign is of the order of the sums.
  step = 0.01;
  five_point = @(f) (8 * (f(step) - f(-step)) - (f(2 * step) - f(-2 * step))) / (12 * step);
  scale = max(abs(sums(:)));
  for n = 1:2
    for a = 1:3
      fd = five_point(@(s) density_energy(moved(g, n, a, s), D_upper, V));
      assert(abs(-fd - sums(n, a)) < 1e-5 * scale, sprintf('force atom %d axis %d: %g vs %g', n, a, -fd, sums(n, a)));
    end
  end
  % Strain x -> (I + e) x of grid points and atoms (V stays on its points): dE/de_ab = sum over
  % the atoms of cell 3 + 3b + a (0-based).
  total = sum(sums, 1);
  for a = 1:3
    for b = 1:3
      fd = five_point(@(s) density_energy(strained(g, a, b, s), D_upper, V));
      t = 3 * b + a;                         % 1-based cell of offset b and gradient a
      assert(abs(fd - total(t)) < 1e-5 * max(abs(total(4:12))), sprintf('strain %d%d', a, b));
    end
  end

  % ---- the shared test system
  fx = make_fixture();
  v1 = fixture_values(fx.npoints, 0.7);
  v2 = fixture_values(fx.npoints, 2.9);
  nmat = fx.ndisp ^ 2;
  mats1 = reshape(fixture_values(fx.nbasis ^ 2 * nmat, 0.4), fx.nbasis, fx.nbasis, nmat);
  mats2 = reshape(fixture_values(fx.nbasis ^ 2 * nmat, 1.3), fx.nbasis, fx.nbasis, nmat);
  dens = {make_matrix_container(mats1), make_matrix_container(mats2)};
  fresh = @(ncell) arrayfun(@(t) zeros(fx.natoms, 1), 1:ncell, 'UniformOutput', false);
  args = {fx.species, {v1, v2}, fx.grid_info, int32([3 4]), fx.block_lists, fx.E, fx.atoms, fx.pair_map, fx.filter};
  both = {fresh(12), fresh(12)};
  grid2orbmat_force(both, dens, args{:});

  % Force sums = grid2orbmat's pair sums weighted by the densities: a pair (u, v), u the earlier
  % orbital, adds D(u, v) (d_a phi_u, phi_v) to u's atom and D(u, v) (phi_u, d_a phi_v) to v's atom
  % (both to the same atom for a diagonal element, which so counts twice).
  pairs = {{[], make_matrix_container(zeros(fx.nbasis, fx.nbasis, nmat)), ...
            make_matrix_container(zeros(fx.nbasis, fx.nbasis, nmat)), ...
            make_matrix_container(zeros(fx.nbasis, fx.nbasis, nmat)), ...
            make_matrix_container(zeros(fx.nbasis, fx.nbasis, nmat)), ...
            make_matrix_container(zeros(fx.nbasis, fx.nbasis, nmat)), ...
            make_matrix_container(zeros(fx.nbasis, fx.nbasis, nmat))}};
  grid2orbmat(pairs, fx.species, {v1}, fx.grid_info, int32([0 1 1 1 1 1 1]), fx.block_lists, fx.E, ...
              fx.atoms, fx.pair_map, fx.filter);
  for n = 1:fx.natoms
    e = find([fx.atoms.atomindex] == n, 1);
    count = sum(2 * double(fx.species(fx.atoms(e).neutralatomindex).ell) + 1);
    rows_n = double(fx.atoms(e).basisindex) - 1 + (1:count);
    for a = 1:3
      want = 0;
      size_ = 0;
      for m = 1:nmat
        Dm = mats1(:, :, m);
        first = pairs{1}{1 + a}{m} .* Dm;      % d_a phi_u phi_v
        second = pairs{1}{4 + a}{m} .* Dm;     % phi_u d_a phi_v
        want = want + sum(sum(first(rows_n, :))) + sum(sum(second(:, rows_n)));
        size_ = size_ + sum(sum(abs(first(rows_n, :)))) + sum(sum(abs(second(:, rows_n))));
      end
      assert(abs(both{1}{a}(n) - want) < 1e-12 * (1 + size_), sprintf('atom %d axis %d', n, a));
    end
  end

  % Force only ([-1 0]) needs no stress cells; stress only ([0 5]) leaves the force cells alone;
  % [2 -1] is both. Each part equals that part of the [3 4] call exactly.
  a = args;
  force_only = {fresh(3), fresh(3)};
  a{4} = int32([-1 0]);
  grid2orbmat_force(force_only, dens, a{:});
  assert(isequal(force_only{1}, both{1}(1:3)) && isequal(force_only{2}, both{2}(1:3)));
  stress_only = {fresh(12), fresh(12)};
  a{4} = int32([0 5]);
  grid2orbmat_force(stress_only, dens, a{:});
  for s = 1:2
    assert(isequal(stress_only{s}(4:12), both{s}(4:12)));
    assert(isequal([stress_only{s}{1:3}], zeros(fx.natoms, 3)));
  end
  again = {fresh(12), fresh(12)};
  a{4} = int32([2 -1]);
  grid2orbmat_force(again, dens, a{:});
  assert(isequal(again, both));

  % Nothing requested: [0 0], [1 -1] and [-2^31 -2^31] return before reading anything else.
  for flags = {int32([0 0]), int32([1 -1]), int32([-2^31, -2^31])}
    grid2orbmat_force([], [], [], [], [], flags{1}, [], [], [], [], []);
  end

  % Two spins: each spin's cells equal those of a one-spin call with its own potential and
  % densities.
  one = {fresh(12)};
  a = args;
  a{2} = {v2};
  grid2orbmat_force(one, {dens{2}}, a{:});
  assert(isequal(one{1}, both{2}));

  % Sparse density matrices read absent elements as 0: the same sums as dense matrices holding
  % zeros there.
  seed = 2;
  [u, w] = ndgrid(0:fx.nbasis-1, 0:fx.nbasis-1);
  masked = mats1;
  for m = 1:nmat
    masked(:, :, m) = mats1(:, :, m) .* (mod(7 * u + 3 * w + seed + m - 1, 5) ~= 0);
  end
  a{2} = {v1};
  from_sparse = {fresh(12)};
  grid2orbmat_force(from_sparse, {make_matrix_container(mats1, seed)}, a{:});
  from_dense = {fresh(12)};
  grid2orbmat_force(from_dense, {make_matrix_container(masked)}, a{:});
  assert(isequal(from_sparse, from_dense));
  assert(~isequal(from_dense{1}, both{1}));

  % Sparse per-atom vectors from nonzero values keep their pattern (atom 3 is not stored, its
  % sums are dropped); the stored elements end where dense ones do.
  start = (1:fx.natoms)' / 5 - 2;
  dense = {arrayfun(@(t) start * t, 1:12, 'UniformOutput', false)};
  kept = [1; 1; 0];
  sparse_out = {arrayfun(@(t) sparse(start * t .* kept), 1:12, 'UniformOutput', false)};
  grid2orbmat_force(dense, {dens{1}}, a{:});
  grid2orbmat_force(sparse_out, {dens{1}}, a{:});
  for t = 1:12
    S = sparse_out{1}{t};
    assert(issparse(S) && nnz(S) == 2 && S(3) == 0);
    assert(isequal(full(S(1:2)), dense{1}{t}(1:2)));
    assert(max(abs(dense{1}{t} - start * t - both{1}{t})) < 1e-12 * (1 + max(abs(both{1}{t}))));
  end
end

% E = sum_p V(p) rho(p) for the system g with the one-spin matrices D_upper.
function E = density_energy(g, D_upper, V)
  rho = {{zeros(g.npoints, 1), [], [], [], [], [], []}};   % a fresh output array
  orbmat2grid({{D_upper}}, g.species, rho, g.grid_info, int32([1 0 0 0 0 0 0]), g.block_lists, ...
              g.E, g.atoms, g.pair_map, g.filter);
  E = sum(V .* rho{1}{1});
end

% Atom n (one image each here) moved by s along axis a.
function g = moved(g, n, a, s)
  g.atoms(n).position(a) = g.atoms(n).position(a) + s;
end

% The system g under the strain x -> x + s x_b e_a of grid points and atoms.
function g = strained(g, a, b, s)
  apply = @(x) x + s * x(b) * ((1:3) == a);
  g.grid_info.position = apply(g.grid_info.position);
  g.grid_info.gridBasisVector1 = apply(g.grid_info.gridBasisVector1);
  g.grid_info.gridBasisVector2 = apply(g.grid_info.gridBasisVector2);
  g.grid_info.gridBasisVector3 = apply(g.grid_info.gridBasisVector3);
  for e = 1:numel(g.atoms)
    g.atoms(e).position = apply(g.atoms(e).position);
  end
end
