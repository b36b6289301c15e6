% grid2orbvec in Octave: with f = the volume element, the sum of a Gaussian s orbital approaches
% its analytic integral as the grid is refined; on the shared test system single orbitals get
% the sums of their values computed here, the sums are added to dense and sparse vectors in
% place, and two spin channels and the component cells follow the output order.
%
% The plug-in writes into the caller's arrays in place, and Octave shares data between copies
% (B = A, A(:, d)): every output array below is built fresh, and every expected value is a
% computed copy of its own.

% ---- A Gaussian s orbital exp(-a r^2), cut off at rc, on cubic grids of spacing h around it.
a = 4;
rc = 3;
dr = 0.0002;
r = (0:floor(rc / dr) + 1)' * dr;
species = struct('normalizedRnl', {{exp(-a * r .^ 2)}}, 'normalizedDRnl', {{-2 * a * exp(-a * r .^ 2)}}, ...
                 'ell', int32(0), 'rcut', rc, 'dr', dr);
centre = [0.013, -0.021, 0.007];
atoms = struct('position', centre, 'neutralatomindex', int32(1), 'dispindex', int32(1), ...
               'atomindex', int32(1), 'basisindex', int32(1));
% The integral of exp(-a r^2) over the ball r <= rc.
exact = (pi / a) ^ 1.5 * erf(sqrt(a) * rc) - 2 * pi * rc / a * exp(-a * rc ^ 2);
spacings = [0.8, 0.6, 0.4, 0.3];
errors = zeros(size(spacings));
for k = 1:numel(spacings)
  h = spacings(k);
  N = ceil(2 * (rc + h) / h) + 1;
  origin = -(N - 1) / 2 * h * [1 1 1];
  grid_info = struct('position', origin, 'gridBasisVector1', [h 0 0], 'gridBasisVector2', [0 h 0], ...
                     'gridBasisVector3', [0 0 h], 'numberOfGrids1', N, 'numberOfGrids2', N, ...
                     'numberOfGrids3', N);
  E = int32(4);
  lists = repmat({int32(1)}, 1, ceil(N / 4) ^ 3);
  out = {{{zeros(1, 1)}, [], [], []}};
  grid2orbvec(out, species, {h ^ 3 * ones(N ^ 3, 1)}, grid_info, int32([1 0 0 0]), lists, E, atoms, []);
  errors(k) = abs(out{1}{1}{1} - exact) / exact;
end
fprintf('grid2orbvec Gaussian integral, relative errors at spacings %s: %s\n', mat2str(spacings), ...
       mat2str(errors, 3));
assert(all(diff(errors) < 0), 'the error falls as the grid is refined');
assert(errors(1) > 1e-3, 'the coarsest grid is visibly coarse');
assert(errors(end) < 1e-6);

% ---- The shared test system.
fx = make_fixture();
np = fx.npoints;
p = fx.points;
f = sin(0.3 + 0.7 * p(:, 1)) .* cos(0.4 * p(:, 2)) + 0.3 * cos(1.1 * p(:, 3));
nb = fx.nbasis;
nd = fx.ndisp;
start = reshape(fixture_values(nb * nd, 1.7), nb, nd);
expected_start = start + 0;   % a copy of its own: the containers may share start's data
flags = int32([1 1 1 1]);
fresh = @() make_vector_container(start + 0);
dense = {{fresh(), fresh(), fresh(), fresh()}};
grid2orbvec(dense, fx.species, {f}, fx.grid_info, flags, fx.block_lists, fx.E, fx.atoms, fx.filter);
sums = cell(1, 4);
for t = 1:4
  sums{t} = [dense{1}{t}{:}] - expected_start;
end

% Single orbitals: the element of atom 2's s and p orbitals (displacement indices 1 and 5)
% receives the sum over the grid of f times the orbital's value or derivative.
orbitals = [1 0; 2 -1; 2 0; 2 1];   % radial function, m
for entry = [6 10]
  at = fx.atoms(entry);
  for k = 1:size(orbitals, 1)
    q = fixture_orbital(fx, entry, orbitals(k, 1), orbitals(k, 2));
    for t = 1:4
      expected = sum(f .* q(:, t));
      got = sums{t}(double(at.basisindex) + k - 1, at.dispindex);
      assert(abs(got - expected) < 1e-12 * sum(abs(f .* q(:, t))) + 1e-15, ...
             sprintf('entry %d, orbital %d, component %d: %g vs %g', entry, k, t - 1, got, expected));
    end
  end
end

% Added, not assigned: a second call adds the same sums again.
grid2orbvec(dense, fx.species, {f}, fx.grid_info, flags, fx.block_lists, fx.E, fx.atoms, fx.filter);
for t = 1:4
  twice = [dense{1}{t}{:}] - expected_start;
  assert(max(max(abs(twice - 2 * sums{t}))) < 1e-12 * max(max(abs(sums{t}))));
end

% Sparse vectors: the stored elements receive exactly what dense ones do, the elements outside the
% pattern nothing, and the pattern stays as it was (stored values are nonzero, as Octave keeps no
% explicit zeros).
seed = 4;
keep = mod(7 * (0:nb-1)' + 3 * (0:nd-1) + seed, 5) ~= 0;
sp = {{make_vector_container(start + 0, seed), [], make_vector_container(start + 0, seed), []}};
once = {{fresh(), [], fresh(), []}};
grid2orbvec(sp, fx.species, {f}, fx.grid_info, int32([1 0 1 0]), fx.block_lists, fx.E, fx.atoms, fx.filter);
grid2orbvec(once, fx.species, {f}, fx.grid_info, int32([1 0 1 0]), fx.block_lists, fx.E, fx.atoms, fx.filter);
for t = [1 3]
  S = [sp{1}{t}{:}];
  assert(issparse(S) && isequal(S ~= 0, sparse(keep)));
  assert(isequal(full(S), [once{1}{t}{:}] .* keep));
  assert(any(abs(sums{t}(~keep)) > 1e-3), 'the pattern leaves out elements that receive sums');
end

% Two spin channels, z derivative alone: output cells (spin 1, component 3), (spin 2,
% component 3); the other cells are not read.  The second grid function is twice the first.
zero = @() make_vector_container(zeros(nb, nd));
two = {{[], [], [], zero()}, {[], [], [], zero()}};
grid2orbvec(two, fx.species, {f, 2 * f}, fx.grid_info, int32([0 -1 0 1]), fx.block_lists, fx.E, ...
            fx.atoms, fx.filter);
z1 = [two{1}{4}{:}];
assert(isequal([two{2}{4}{:}], 2 * z1));
assert(max(max(abs(z1 - sums{4}))) < 1e-12 * max(max(abs(sums{4}))));
