% grid2orbmat in Octave: with V = the volume element, the pair sums of Gaussian orbitals approach
% the analytic overlap matrix as the grid is refined; the results land in the upper triangle
% (earlier orbital as row) and are added to what the matrices held.
spacings = [1.25, 1.0, 0.75, 0.5];
errors = zeros(size(spacings));
for k = 1:numel(spacings)
  g = gaussian_pair_system(spacings(k));
  V = g.dV * ones(g.npoints, 1);
  % Components 0 (phi_i phi_j), 1 (d/dx phi_i phi_j) and 4 (phi_i d/dx phi_j), each matrix a
  % fresh array of its own (the plug-in writes into it in place).
  out = {{{zeros(g.n)}, {zeros(g.n)}, [], [], {zeros(g.n)}, [], []}};
  grid2orbmat(out, g.species, {V}, g.grid_info, int32([1 1 0 0 1 0 0]), g.block_lists, g.E, ...
              g.atoms, g.pair_map, g.filter);
  M = out{1}{1}{1};
  assert(isequal(tril(M, -1), zeros(g.n)), 'nothing below the diagonal');
  errors(k) = max(max(abs(M - triu(g.S))));
  % The integral of d/dx (phi_i phi_j) vanishes: components 1 and 4 cancel as the grid is refined.
  d = out{1}{2}{1} + out{1}{5}{1};
  scale = max(max(abs(out{1}{2}{1})));
  assert(scale > 1e-2);
  if k == numel(spacings)
    assert(max(abs(d(:))) < 1e-6 * scale);
  end
end
fprintf('grid2orbmat overlap errors at spacings %s: %s\n', mat2str(spacings), mat2str(errors, 3));
assert(all(diff(errors) < 0), 'the error falls as the grid is refined');
assert(errors(end) < 1e-6 * max(abs(g.S(:))));

% Accumulation into dense and sparse matrices: the result is added to the caller's values; a
% sparse matrix keeps its pattern and receives nothing at absent elements.
g = gaussian_pair_system(0.75);
V = g.dV * ones(g.npoints, 1);
start = reshape(1:g.n ^ 2, g.n, g.n) / 10;
expected_start = start + 0;   % a copy of its own
dense = {{{start + 0}}};
grid2orbmat(dense, g.species, {V}, g.grid_info, int32([1 0 0 0 0 0 0]), g.block_lists, g.E, ...
            g.atoms, g.pair_map, g.filter);
added = dense{1}{1}{1} - expected_start;
assert(max(max(abs(added - triu(g.S)))) < 1e-3 * max(abs(g.S(:))));
pattern = mod((1:g.n)' + 2 * (1:g.n), 3) ~= 0;
sp = {{{sparse(start .* pattern)}}};
grid2orbmat(sp, g.species, {V}, g.grid_info, int32([1 0 0 0 0 0 0]), g.block_lists, g.E, ...
            g.atoms, g.pair_map, g.filter);
S1 = sp{1}{1}{1};
assert(issparse(S1) && isequal(S1 ~= 0, sparse(pattern)));
assert(max(max(abs((full(S1) - expected_start .* pattern) - added .* pattern))) < 1e-14);

% Two spin channels: the second potential is twice the first.
two = {{{zeros(g.n)}}, {{zeros(g.n)}}};
grid2orbmat(two, g.species, {V, 2 * V}, g.grid_info, int32([1 0 0 0 0 0 0]), g.block_lists, g.E, ...
            g.atoms, g.pair_map, g.filter);
assert(isequal(two{2}{1}{1}, 2 * two{1}{1}{1}));
assert(max(max(abs(two{1}{1}{1} - added))) < 1e-13);
