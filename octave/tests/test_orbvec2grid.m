% orbvec2grid in Octave on the shared test system: single orbitals against their values computed
% here, assignment at the points of processed blocks only, two spin channels, sparse coefficient
% vectors, the atom filter, and adjointness with grid2orbvec.
%
% The plug-in writes into the caller's arrays in place, and Octave shares data between copies
% (B = A, A(:, d)): every output array below is built fresh, and every expected value is a
% computed copy of its own.
fx = make_fixture();
np = fx.npoints;
fill = 7;
fresh = @() fill * ones(np, 1);   % a new array at every call
flags = int32([1 1 1 1]);

% One orbital at a time: coefficient 1 at its basis index in the vector of its displacement
% index.  Atom 2 (species 2: s, then p in the order y, z, x) in displacement indices 1 and 5.
orbitals = [1 0; 2 -1; 2 0; 2 1];   % radial function, m
for entry = [6 10]
  a = fx.atoms(entry);
  for k = 1:size(orbitals, 1)
    c = zeros(fx.nbasis, fx.ndisp);
    c(double(a.basisindex) + k - 1, a.dispindex) = 1;
    out = {{fresh(), fresh(), fresh(), fresh()}};
    orbvec2grid({make_vector_container(c)}, fx.species, out, fx.grid_info, flags, fx.block_lists, ...
                fx.E, fx.atoms, fx.filter);
    [q, written] = fixture_orbital(fx, entry, orbitals(k, 1), orbitals(k, 2));
    for t = 1:4
      G = out{1}{t};
      assert(all(G(~written) == fill), 'points of skipped blocks keep their values');
      scale = max(abs(q(:, t)));
      assert(scale > 1e-2);
      assert(max(abs(G(written) - q(written, t))) < 1e-12 * scale, ...
             sprintf('entry %d, orbital %d, component %d', entry, k, t - 1));
    end
  end
end

% Two spin channels (the second twice the first), sparse vectors, value and y derivative only:
% the grids of spin 2 are exactly twice those of spin 1; the arrays of components 1 and 3 keep
% their values; an element outside a sparse pattern counts as 0, exactly as a stored 0 does.
seed = 3;
c1 = reshape(fixture_values(fx.nbasis * fx.ndisp, 0.4), fx.nbasis, fx.ndisp);
c2 = 2 * c1;
keep = mod(7 * (0:fx.nbasis-1)' + 3 * (0:fx.ndisp-1) + seed, 5) ~= 0;
two = {{fresh(), fresh(), fresh(), fresh()}, {fresh(), fresh(), fresh(), fresh()}};
orbvec2grid({make_vector_container(c1, seed), make_vector_container(c2, seed)}, fx.species, two, ...
            fx.grid_info, int32([1 0 2 0]), fx.block_lists, fx.E, fx.atoms, fx.filter);
dense = {{fresh(), fresh(), fresh(), fresh()}};
orbvec2grid({make_vector_container(c1 .* keep)}, fx.species, dense, fx.grid_info, int32([1 0 2 0]), ...
            fx.block_lists, fx.E, fx.atoms, fx.filter);
full_c = {{fresh(), fresh(), fresh(), fresh()}};
orbvec2grid({make_vector_container(c1)}, fx.species, full_c, fx.grid_info, int32([1 0 0 0]), ...
            fx.block_lists, fx.E, fx.atoms, fx.filter);
for t = [1 3]
  assert(isequal(two{2}{t}, 2 * two{1}{t}));
  assert(isequal(two{1}{t}, dense{1}{t}));
end
assert(max(abs(two{1}{1} - full_c{1}{1})) > 1e-3, 'the pattern leaves out coefficients that matter');
for s = 1:2
  assert(all(two{s}{2} == fill) && all(two{s}{4} == fill), 'components not requested stay untouched');
end

% The atom filter: points of skipped blocks keep their values, processed points get the same
% values as without a filter.  Assigned, not added: a second call changes nothing.
filter = int32([3 12]);
[~, written] = fixture_orbital(fx, 1, 1, 0, filter);
assert(any(~written) && any(written));
filtered = {{fresh(), fresh(), fresh(), fresh()}};
for repeat = 1:2
  orbvec2grid({make_vector_container(c1)}, fx.species, filtered, fx.grid_info, int32([1 0 0 0]), ...
              fx.block_lists, fx.E, fx.atoms, filter);
end
G = filtered{1}{1};
assert(all(G(~written) == fill));
assert(isequal(G(written), full_c{1}{1}(written)));

% Adjointness: sum_p f(p) orbvec2grid(c)_t(p) = sum_{d,b} c(b, d) grid2orbvec(f)_t{d}(b).
p = fx.points;
f = sin(0.8 + 0.7 * p(:, 1)) .* cos(0.4 * p(:, 2)) + 0.3 * cos(1.1 * p(:, 3));
zero = @() zeros(np, 1);
G = {{zero(), zero(), zero(), zero()}};
orbvec2grid({make_vector_container(c1)}, fx.species, G, fx.grid_info, flags, fx.block_lists, fx.E, ...
            fx.atoms, fx.filter);
V = {{make_vector_container(zeros(fx.nbasis, fx.ndisp)), make_vector_container(zeros(fx.nbasis, fx.ndisp)), ...
      make_vector_container(zeros(fx.nbasis, fx.ndisp)), make_vector_container(zeros(fx.nbasis, fx.ndisp))}};
grid2orbvec(V, fx.species, {f}, fx.grid_info, flags, fx.block_lists, fx.E, fx.atoms, fx.filter);
for t = 1:4
  grid_side = sum(f .* G{1}{t});
  vector_side = sum(sum(c1 .* [V{1}{t}{:}]));
  scale = sum(abs(f .* G{1}{t}));
  fprintf('orbvec2grid adjointness, component %d: %.15g vs %.15g\n', t - 1, grid_side, vector_side);
  assert(abs(grid_side) > 1e-3 * scale);
  assert(abs(grid_side - vector_side) < 1e-11 * scale);
end
