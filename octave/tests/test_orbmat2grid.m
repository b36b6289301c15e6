% orbmat2grid in Octave: the density of a symmetric density matrix D, passed with the plug-ins'
% upper-triangle convention (each pair once, the earlier orbital as row, so the off-diagonal
% elements doubled), integrates to trace(D S) as the grid is refined; it is the adjoint of
% grid2orbmat on the same grid; sparse and dense matrices give the same grid.
X = reshape(fixture_values(25, 0.3), 5, 5);
D = X * X' / 5 + eye(5) / 4;            % symmetric positive definite
D_upper = triu(D) + triu(D, 1);         % what the plug-ins read: pairs i <= j, once each
spacings = [1.25, 1.0, 0.75, 0.5];
errors = zeros(size(spacings));
for k = 1:numel(spacings)
  g = gaussian_pair_system(spacings(k));
  electrons = trace(D * g.S);
  rho = {{zeros(g.npoints, 1), [], [], [], [], [], []}};   % a fresh output array
  orbmat2grid({{D_upper}}, g.species, rho, g.grid_info, int32([1 0 0 0 0 0 0]), g.block_lists, g.E, ...
              g.atoms, g.pair_map, g.filter);
  errors(k) = abs(sum(rho{1}{1}) * g.dV - electrons);

  % Adjointness: sum_p rho(p) dV equals the sum of D_upper .* grid2orbmat(dV) on the same grid.
  M = {{{zeros(g.n)}}};
  grid2orbmat(M, g.species, {g.dV * ones(g.npoints, 1)}, g.grid_info, int32([1 0 0 0 0 0 0]), ...
              g.block_lists, g.E, g.atoms, g.pair_map, g.filter);
  assert(abs(sum(rho{1}{1}) * g.dV - sum(sum(D_upper .* M{1}{1}{1}))) < 1e-12 * electrons);
end
fprintf('orbmat2grid electron-count errors at spacings %s: %s (trace(D S) = %.12g)\n', ...
       mat2str(spacings), mat2str(errors, 3), electrons);
assert(all(diff(errors) < 0), 'the error falls as the grid is refined');
assert(errors(end) < 1e-6 * electrons);

% Only the upper triangle is read: a matrix with garbage below the diagonal gives the same grid.
g = gaussian_pair_system(0.75);
flags = int32([1 0 1 0 0 0 1]);
clean = {{zeros(g.npoints, 1), [], zeros(g.npoints, 1), [], [], [], zeros(g.npoints, 1)}};
orbmat2grid({{D_upper}}, g.species, clean, g.grid_info, flags, g.block_lists, g.E, ...
            g.atoms, g.pair_map, g.filter);
noisy = {{zeros(g.npoints, 1), [], zeros(g.npoints, 1), [], [], [], zeros(g.npoints, 1)}};
orbmat2grid({{D_upper + tril(ones(5), -1) * 3}}, g.species, noisy, g.grid_info, flags, ...
            g.block_lists, g.E, g.atoms, g.pair_map, g.filter);
assert(isequal(clean, noisy));

% Sparse matrices with the same values give the same bits; unstored elements read as 0.
sparse_out = {{zeros(g.npoints, 1), [], zeros(g.npoints, 1), [], [], [], zeros(g.npoints, 1)}};
orbmat2grid({{sparse(D_upper)}}, g.species, sparse_out, g.grid_info, flags, g.block_lists, g.E, ...
            g.atoms, g.pair_map, g.filter);
assert(isequal(sparse_out, clean));
diagonal_only = {{zeros(g.npoints, 1), [], [], [], [], [], []}};
orbmat2grid({{sparse(diag(diag(D)))}}, g.species, diagonal_only, g.grid_info, int32([1 0 0 0 0 0 0]), ...
            g.block_lists, g.E, g.atoms, g.pair_map, g.filter);
assert(abs(sum(diagonal_only{1}{1}) * g.dV - sum(diag(D) .* diag(g.S))) < 1e-3 * electrons);

% Two spin channels, and the grid points are assigned (not added): a second call gives the same.
two = {{7 * ones(g.npoints, 1)}, {7 * ones(g.npoints, 1)}};
for repeat = 1:2
  orbmat2grid({{D_upper}, {2 * D_upper}}, g.species, two, g.grid_info, int32([1 0 0 0 0 0 0]), ...
              g.block_lists, g.E, g.atoms, g.pair_map, g.filter);
  assert(isequal(two{1}{1}, clean{1}{1}) && isequal(two{2}{1}, 2 * clean{1}{1}));
end
