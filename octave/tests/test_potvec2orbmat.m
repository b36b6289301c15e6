% potvec2orbmat on the Octave fixture equals orbvec2grid of the auxiliary coefficients (V and its
% gradient on the grid) followed by grid2orbmat of those grids, bit for bit.
fx = make_fixture();
ns = 2;
nmat = double(max(fx.pair_map(:)));
n = fx.nbasis;

% The auxiliary basis as an ordinary orbital basis.
aux_atoms = fx.atoms;
for k = 1:numel(aux_atoms)
  aux_atoms(k).basisindex = aux_atoms(k).potentialbasisindex;
end

coefficients = cell(1, ns);
for s = 1:ns
  coefficients{s} = make_vector_container(reshape(fixture_values(fx.naux * fx.ndisp, 0.3 + s), fx.naux, fx.ndisp));
end

% Direct road: all ten components into zero matrices.
direct = cell(1, ns);
for s = 1:ns
  direct{s} = cell(1, 10);
  for t = 1:10
    direct{s}{t} = make_matrix_container(zeros(n, n, nmat));
  end
end
potvec2orbmat(coefficients, fx.aux_species, direct, fx.species, fx.grid_info, int32(ones(1, 10)), ...
              fx.block_lists, fx.E, fx.atoms, fx.pair_map, fx.filter);

% Composed road: V and grad V on the grid ...
grids = cell(1, ns);
for s = 1:ns
  grids{s} = {zeros(fx.npoints, 1), zeros(fx.npoints, 1), zeros(fx.npoints, 1), zeros(fx.npoints, 1)};
end
orbvec2grid(coefficients, fx.aux_species, grids, fx.grid_info, int32([1 1 1 1]), fx.block_lists, fx.E, ...
            aux_atoms, fx.filter);

% ... then the pair sums: (potential component g, pair component t7) for every potvec component t.
source = [0 1 2 3 0 0 0 0 0 0];       % V, then its x, y, z derivatives
pair_component = [0 0 0 0 1 2 3 4 5 6];
for t = 1:10
  potentials = cell(1, ns);
  composed = cell(1, ns);
  for s = 1:ns
    potentials{s} = grids{s}{source(t) + 1};
    composed{s} = cell(1, 7);
    for u = 1:7
      composed{s}{u} = make_matrix_container(zeros(n, n, nmat));
    end
  end
  flags = zeros(1, 7, 'int32');
  flags(pair_component(t) + 1) = 1;
  grid2orbmat(composed, fx.species, potentials, fx.grid_info, flags, fx.block_lists, fx.E, fx.atoms, ...
              fx.pair_map, fx.filter);
  for s = 1:ns
    for m = 1:nmat
      got = direct{s}{t}{m};
      expected = composed{s}{pair_component(t) + 1}{m};
      assert(isequal(got, expected), sprintf('component %d, spin %d, matrix %d', t - 1, s, m));
    end
    assert(any(cellfun(@(M) any(M(:) ~= 0), direct{s}{t})), sprintf('component %d received nothing', t - 1));
  end
end
