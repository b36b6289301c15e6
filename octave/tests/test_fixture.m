% The shared test system: classes, shapes and the numbers the C++ twin has too.
fx = make_fixture();
assert(numel(fx.species) == 2 && numel(fx.aux_species) == 2);
assert(numel(fx.atoms) == 15);
assert(fx.nbasis == 22 && fx.naux == 14 && fx.ndisp == 5 && fx.natoms == 3);
assert(fx.npoints == 630 && fx.nblocks == 18 && numel(fx.block_lists) == 18);
assert(isa(fx.E, 'int32') && fx.E == 4 && isempty(fx.filter));
assert(isequal([fx.atoms(1).basisindex, fx.atoms(6).basisindex, fx.atoms(11).basisindex], int32([14 10 1])));
assert(fx.atoms(1).potentialbasisindex == 11);
assert(sum(cellfun(@numel, fx.block_lists)) == 156);

% Species tables: cells of column vectors of the shortest allowed length.
sp = fx.species(1);
assert(iscell(sp.normalizedRnl) && numel(sp.normalizedRnl) == 3 && numel(sp.normalizedDRnl) == 3);
assert(isa(sp.ell, 'int32') && isequal(sp.ell, int32([0 1 2])));
assert(isa(sp.rcut, 'double') && isa(sp.dr, 'double'));
for k = 1:3
  R = sp.normalizedRnl{k};
  assert(iscolumn(R) && numel(R) == floor(sp.rcut(k) / sp.dr(k)) + 2 && R(end) == 0);
  % R'(r)/r against a central difference of R.
  D = sp.normalizedDRnl{k};
  h = sp.dr(k);
  r = (1:numel(R) - 2)' * h;
  fd = (R(3:end) - R(1:end-2)) / (2 * h) ./ r;
  assert(max(abs(D(2:end-1) - fd)) < 2e-2 * max(abs(D)));
end

% Atom table classes.
a = fx.atoms(7);
assert(isequal(size(a.position), [1 3]) && isa(a.position, 'double'));
for f = {'neutralatomindex', 'dispindex', 'atomindex', 'basisindex', 'potentialbasisindex'}
  assert(isa(a.(f{1}), 'int32'));
end
assert(a.atomindex == 2 && a.dispindex == 2 && a.neutralatomindex == 2);
assert(abs(fx.atoms(2).position(1) - fx.atoms(1).position(1) - 3) < 1e-12);

% Block lists: int32 rows, ascending, and exactly the entries that reach each block.
n = [10 9 7];
[i1, i2, i3] = ndgrid(0:n(1)-1, 0:n(2)-1, 0:n(3)-1);
blk = floor(i1(:) / 4) + 3 * (floor(i2(:) / 4) + 3 * floor(i3(:) / 4)) + 1;
assert(isequal(sort(unique(blk))', 1:18));
for b = 1:18
  L = fx.block_lists{b};
  assert(isa(L, 'int32') && size(L, 1) == 1 && issorted(L));
  for e = 1:numel(fx.atoms)
    s = fx.atoms(e).neutralatomindex;
    rc = max([fx.species(s).rcut, fx.aux_species(s).rcut]);
    r = sqrt(sum((fx.points(blk == b, :) - fx.atoms(e).position) .^ 2, 2));
    assert(any(L == e) == any(r <= rc));
  end
end

% Grid description and pair map.
g = fx.grid_info;
assert(g.numberOfGrids2 == 9 && isequal(g.gridBasisVector2, [0.05 0.28 0]));
assert(isa(fx.pair_map, 'int32') && fx.pair_map(2, 1) == 2 && fx.pair_map(1, 2) == 6);

% Containers.
vals = reshape(fixture_values(fx.nbasis * fx.ndisp, 0.5), fx.nbasis, fx.ndisp);
c = make_vector_container(vals);
assert(iscell(c) && numel(c) == 5 && isequal(c{3}, vals(:, 3)));
cs = make_vector_container(vals, 1);
assert(issparse(cs{2}) && isequal(size(cs{2}), [22 1]));
r = (0:21)';
keep = mod(7 * r + 3 + 1, 5) ~= 0;
assert(isequal(full(cs{2}), vals(:, 2) .* keep));
mats = reshape(fixture_values(22 * 22 * 3, 2), 22, 22, 3);
m = make_matrix_container(mats);
assert(numel(m) == 3 && isequal(m{2}, mats(:, :, 2)));
ms = make_matrix_container(mats, 2);
assert(issparse(ms{1}) && nnz(ms{1}) < 22 * 22 && nnz(ms{1}) > 0);
assert(full(ms{1}(1, 1)) == mats(1, 1, 1));  % (0, 0): 2 mod 5 ~= 0, kept

% Options: the overflow knob and l = 3.
big = make_fixture(struct('radial_repeat', 4, 'with_l3', true));
assert(numel(big.species(1).normalizedRnl) == 12 && isequal(big.species(2).ell(1:3), int32([0 1 3])));
assert(big.nbasis == 4 * 9 * 2 + 4 * 11);
