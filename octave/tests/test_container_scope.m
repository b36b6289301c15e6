% Containers are needed only for the rows that processed blocks really make, a species without
% radial functions may leave its fields empty, and an empty first argument ends an
% exchange-correlation call: each such call succeeds with the results of the tidy call.
% Every output is built fresh for its own call (the plug-ins write in place).
fx = make_fixture();
n = fx.nbasis;
nmat = double(max(fx.pair_map(:)));
V = fixture_values(fx.npoints, 0.4);
Vx = fixture_values(fx.npoints, 0.9);

% Displacement indices 2 and 3 in no common block (the images of 3 leave every block that lists
% an image of 2); both stay in use.
lists = fx.block_lists;
disp_of = zeros(1, numel(fx.atoms));
for k = 1:numel(fx.atoms)
  disp_of(k) = double(fx.atoms(k).dispindex);
end
for b = 1:numel(lists)
  if any(disp_of(lists{b}) == 2)
    lists{b} = lists{b}(disp_of(lists{b}) ~= 3);
  end
end
used = [lists{:}];
assert(any(disp_of(used) == 2) && any(disp_of(used) == 3));

% Entries (2, 3) and (3, 2) name matrices m23 and m32 of every container; the tidy map has 0
% there.  Variants: those cells empty, 1 x 1, or the entries beyond the containers.
m23 = double(fx.pair_map(2, 3));
m32 = double(fx.pair_map(3, 2));
tidy_map = fx.pair_map;
tidy_map(2, 3) = 0;
tidy_map(3, 2) = 0;
D = reshape(fixture_values(n * n * nmat, 0.7), n, n, nmat);
for variant = 1:3
  map = fx.pair_map;
  if variant == 3
    map(2, 3) = nmat + 1;
    map(3, 2) = nmat + 15;
  end
  results = cell(1, 2);
  for road = 1:2
    if road == 1
      m = tidy_map;
    else
      m = map;
    end
    out = cell(1, 7);
    dens = make_matrix_container(D);
    for t = 1:7
      out{t} = make_matrix_container(zeros(n, n, nmat));
    end
    if variant < 3
      filler = [];
      if variant == 2
        filler = 1;
      end
      dens{m23} = filler;
      dens{m32} = filler;
      for t = 1:7
        out{t}{m23} = filler;
        out{t}{m32} = filler;
      end
    end
    grid2orbmat({out}, fx.species, {V}, fx.grid_info, int32(ones(1, 7)), lists, fx.E, fx.atoms, m, fx.filter);
    grids = {zeros(fx.npoints, 1), zeros(fx.npoints, 1), zeros(fx.npoints, 1), zeros(fx.npoints, 1), ...
             zeros(fx.npoints, 1), zeros(fx.npoints, 1), zeros(fx.npoints, 1)};
    orbmat2grid({dens}, fx.species, {grids}, fx.grid_info, int32(ones(1, 7)), lists, fx.E, fx.atoms, m, fx.filter);
    forces = cell(1, 12);
    for t = 1:12
      forces{t} = zeros(3, 1);
    end
    grid2orbmat_force({forces}, {dens}, fx.species, {V}, fx.grid_info, int32([1 1]), lists, fx.E, fx.atoms, m, ...
                      fx.filter);
    pout = cell(1, 10);
    for t = 1:10
      pout{t} = make_matrix_container(zeros(n, n, nmat));
      if variant < 3
        pout{t}{m23} = filler;
        pout{t}{m32} = filler;
      end
    end
    coefficients = make_vector_container(reshape(fixture_values(fx.naux * fx.ndisp, 0.2), fx.naux, fx.ndisp));
    potvec2orbmat({coefficients}, fx.aux_species, {pout}, fx.species, fx.grid_info, int32(ones(1, 10)), lists, ...
                  fx.E, fx.atoms, m, fx.filter);
    results{road} = {out, grids, forces, pout};
  end
  assert(isequal(results{1}, results{2}), sprintf('variant %d: the results differ from the tidy call', variant));
  assert(any(results{1}{1}{1}{1}(:) ~= 0) && any(results{1}{2}{1} ~= 0) && any(results{1}{3}{1} ~= 0));
end

% An image listed for block 1 that reaches none of its points (displacement index 6, beyond the
% five vector cells and the pair map's diagonal entry 0; atom index 9, beyond the per-atom
% vectors): the results of the call that does not list it.
atoms = fx.atoms;
far = numel(atoms) + 1;
atoms(far) = atoms(1);
atoms(far).position = atoms(1).position + [100 0 0];
atoms(far).dispindex = int32(6);
atoms(far).atomindex = int32(9);
far_lists = fx.block_lists;
far_lists{1}(end + 1) = int32(far);
wide_map = zeros(6, 6, 'int32');
wide_map(1:5, 1:5) = fx.pair_map;
results = cell(1, 2);
for road = 1:2
  if road == 1
    l = fx.block_lists;
  else
    l = far_lists;
  end
  vout = {make_vector_container(zeros(n, fx.ndisp)), [], [], make_vector_container(zeros(n, fx.ndisp))};
  grid2orbvec({vout}, fx.species, {V}, fx.grid_info, int32([1 0 0 1]), l, fx.E, atoms, fx.filter);
  mout = {make_matrix_container(zeros(n, n, nmat)), [], [], [], [], [], []};
  grid2orbmat({mout}, fx.species, {V}, fx.grid_info, int32([1 0 0 0 0 0 0]), l, fx.E, atoms, wide_map, fx.filter);
  forces = {zeros(3, 1), zeros(3, 1), zeros(3, 1)};
  grid2orbvec_force({forces}, fx.species, {V}, fx.grid_info, int32([1 0]), l, fx.E, atoms, fx.filter);
  results{road} = {vout, mout, forces};
end
assert(isequal(results{1}, results{2}), 'an image without rows changed the results');
assert(any(results{1}{1}{1}{1} ~= 0) && any(results{1}{2}{1}{1}(:) ~= 0) && any(results{1}{3}{1} ~= 0));

% A species without radial functions, its five fields [] (double): an atom of it listed in
% block 1 makes no rows.
species = fx.species;
bare_species = numel(species) + 1;
species(bare_species).normalizedRnl = [];
aux_species = fx.aux_species;
aux_species(bare_species).normalizedRnl = [];
assert(isempty(species(bare_species).ell) && isempty(species(bare_species).dr));
atoms = fx.atoms;
bare = numel(atoms) + 1;
atoms(bare) = atoms(1);
atoms(bare).neutralatomindex = int32(bare_species);
bare_lists = fx.block_lists;
bare_lists{1}(end + 1) = int32(bare);
results = cell(1, 2);
for road = 1:2
  if road == 1
    l = fx.block_lists;
  else
    l = bare_lists;
  end
  coefficients = make_vector_container(reshape(fixture_values(n * fx.ndisp, 0.3), n, fx.ndisp));
  grids = {zeros(fx.npoints, 1), zeros(fx.npoints, 1), [], []};
  orbvec2grid({coefficients}, species, {grids}, fx.grid_info, int32([1 1 0 0]), l, fx.E, atoms, fx.filter);
  aux = make_vector_container(reshape(fixture_values(fx.naux * fx.ndisp, 0.2), fx.naux, fx.ndisp));
  pout = {make_matrix_container(zeros(n, n, nmat)), [], [], [], [], [], [], [], [], []};
  potvec2orbmat({aux}, aux_species, {pout}, species, fx.grid_info, int32([1 0 0 0 0 0 0 0 0 0]), l, fx.E, atoms, ...
                fx.pair_map, fx.filter);
  results{road} = {grids, pout};
end
assert(isequal(results{1}, results{2}), 'an atom of a species without radial functions changed the results');
assert(any(results{1}{1}{2} ~= 0) && any(results{1}{2}{1}{1}(:) ~= 0));

% Exchange-correlation: an empty first argument, of any class, ends the call whatever the other
% arguments hold; the accumulators keep their values.
acc = ones(5, 1);
expected = ones(5, 1);
for first = {[], {}, int32([]), ''}
  gga_corr_pbe96(first{1}, 'x', {}, [], acc, 'y', {1}, [], acc, acc, acc, acc, acc, acc, acc, acc, acc, [], []);
  gga_exch_rpbe99(first{1}, {}, 'x', [], [], [], [], [], acc, acc, acc, acc, acc, acc, acc, acc, acc, 'z', {});
end
assert(isequal(acc, expected));
