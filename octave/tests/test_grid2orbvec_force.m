% grid2orbvec_force in Octave: Gaussian orbitals in a linear potential give the analytic force
% and stress integrals; on the shared test system the force sums of every atom equal the
% gradient sums of grid2orbvec summed over the atom's orbitals and images; the modes, flags,
% spins and sparse per-atom vectors behave as documented.

% ---- Gaussian orbitals, V(p) = dV (k . p): with x = p - A and phi = c(x) exp(-a |x|^2),
% force_a = sum V d_a phi -> -k_a int phi, stress (b, a) = sum V x_b d_a phi ->
% -k_a int phi x_b - delta_ab int phi (k . p).  s orbital: int phi = (pi/a)^1.5 = Is, int phi x_b = 0;
% p orbital along c: int phi = 0, int phi x_b = delta_bc Is / (2a).
g = gaussian_pair_system(0.5);
N = g.grid_info.numberOfGrids1;
h = g.grid_info.gridBasisVector1(1);
[x, y, z] = ndgrid(-7.5 + (0:N-1) * h);
P = [x(:), y(:), z(:)];
k = [0.3, -0.5, 0.7];
V = g.dV * (P * k');
out = {arrayfun(@(t) zeros(2, 1), 1:12, 'UniformOutput', false)};   % fresh arrays, written in place
grid2orbvec_force(out, g.species, {V}, g.grid_info, int32([1 1]), g.block_lists, g.E, g.atoms, g.filter);
Is = @(a) (pi / a) ^ 1.5;
I2 = @(a) Is(a) / (2 * a);
A1 = g.atoms(1).position;
A2 = g.atoms(2).position;
force = [-k * Is(0.8); -k * Is(1.1)];        % atom 1: s (0.8) and p (0.6); atom 2: s (1.1)
stress = zeros(2, 12);
for a = 1:3
  for b = 1:3
    t = 3 * b + a;                             % cell of offset b and gradient a (1-based)
    stress(1, t) = -(a == b) * (dot(k, A1) * Is(0.8) + sum(k) * I2(0.6)) - k(a) * I2(0.6);
    stress(2, t) = -(a == b) * dot(k, A2) * Is(1.1);
  end
end
got = [out{1}{:}];                            % 2 x 12: atoms by cells
expected = [force, stress(:, 4:12)];
err = max(abs(got(:) - expected(:)));
fprintf('grid2orbvec_force: largest deviation from the analytic integrals %.3g (of %.3g)\n', ...
       err, max(abs(expected(:))));
% The grid sums of these Gaussians at spacing 0.5 equal the integrals to rounding; what is left
% is the linear interpolation of the tables (spacing 0.0005): O(dr^2 R''), about 2e-7 relative.
assert(err < 1e-6 * max(abs(expected(:))));

% ---- the shared test system
fx = make_fixture();
v1 = fixture_values(fx.npoints, 0.7);
v2 = fixture_values(fx.npoints, 2.9);
args = {fx.species, {v1, v2}, fx.grid_info, int32([3 4]), fx.block_lists, fx.E, fx.atoms, fx.filter};
fresh = @(ncell) arrayfun(@(t) zeros(fx.natoms, 1), 1:ncell, 'UniformOutput', false);
both = {fresh(12), fresh(12)};
grid2orbvec_force(both, args{:});

% Force sums of atom n = grid2orbvec's d/dx, d/dy, d/dz sums over n's orbitals and images.
vec = {{[], make_vector_container(zeros(fx.nbasis, fx.ndisp)), ...
        make_vector_container(zeros(fx.nbasis, fx.ndisp)), make_vector_container(zeros(fx.nbasis, fx.ndisp))}};
grid2orbvec(vec, fx.species, {v1}, fx.grid_info, int32([0 1 1 1]), fx.block_lists, fx.E, fx.atoms, fx.filter);
for n = 1:fx.natoms
  e = find([fx.atoms.atomindex] == n, 1);
  count = sum(2 * double(fx.species(fx.atoms(e).neutralatomindex).ell) + 1);
  rows_n = double(fx.atoms(e).basisindex) - 1 + (1:count);
  for a = 1:3
    per_disp = [vec{1}{a + 1}{:}];
    want = sum(sum(per_disp(rows_n, :)));
    assert(abs(both{1}{a}(n) - want) < 1e-12 * (1 + sum(sum(abs(per_disp(rows_n, :))))));
  end
end

% Force only ([-1 0]) needs no stress cells; stress only ([0 5]) leaves the force cells alone;
% [2 -1] is both. Each part equals that part of the [3 4] call exactly.
force_only = {fresh(3), fresh(3)};
a = args;
a{4} = int32([-1 0]);
grid2orbvec_force(force_only, a{:});
assert(isequal(force_only{1}, both{1}(1:3)) && isequal(force_only{2}, both{2}(1:3)));
stress_only = {fresh(12), fresh(12)};
a{4} = int32([0 5]);
grid2orbvec_force(stress_only, a{:});
for s = 1:2
  assert(isequal(stress_only{s}(4:12), both{s}(4:12)));
  assert(isequal([stress_only{s}{1:3}], zeros(fx.natoms, 3)));
end
again = {fresh(12), fresh(12)};
a{4} = int32([2 -1]);
grid2orbvec_force(again, a{:});
assert(isequal(again, both));

% Nothing requested: [0 0], [1 -1] and [-2^31 -2^31] return before reading anything else.
for flags = {int32([0 0]), int32([1 -1]), int32([-2^31, -2^31])}
  grid2orbvec_force([], [], [], [], flags{1}, [], [], [], []);
end

% Two spins: each spin's cells equal those of a one-spin call with its potential.
one = {fresh(12)};
a = args;
a{2} = {v2};
grid2orbvec_force(one, a{:});
assert(isequal(one{1}, both{2}));

% Accumulation into dense and sparse vectors from nonzero values: a sparse vector keeps its
% pattern (atom 2 is not stored, its sums are dropped) and its stored elements end where the
% dense ones do.
start = (1:fx.natoms)' / 7 + 1;
dense = {arrayfun(@(t) start + t, 1:12, 'UniformOutput', false)};
kept = [1; 0; 1];
sparse_out = {arrayfun(@(t) sparse((start + t) .* kept), 1:12, 'UniformOutput', false)};
a = args;
a{2} = {v1};
grid2orbvec_force(dense, a{:});
grid2orbvec_force(sparse_out, a{:});
for t = 1:12
  S = sparse_out{1}{t};
  assert(issparse(S) && nnz(S) == 2 && S(2) == 0);
  assert(isequal(full(S([1 3])), dense{1}{t}([1 3])));
  assert(max(abs(dense{1}{t} - (start + t) - both{1}{t})) < 1e-12 * (1 + max(abs(both{1}{t}))));
end
