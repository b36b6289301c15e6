% A broken argument gives the plug-in's message, the same text as in every host after Octave's
% "<name>: " prefix, and leaves every output as it was.
function test_argument_checks()
  g = gaussian_pair_system(1.0);
  V = g.dV * ones(g.npoints, 1);
  flags = int32([1 0 0 0 0 0 0]);

  % The valid call works.
  out = {{{zeros(g.n)}}};
  grid2orbmat(out, g.species, {V}, g.grid_info, flags, g.block_lists, g.E, g.atoms, g.pair_map, g.filter);
  assert(any(out{1}{1}{1}(:) ~= 0));

  out = {{{ones(g.n)}}};
  expect_error('argument 5 (component flags) is a double array; it must be an int32 array', ...
               'grid2orbmat', out, g.species, {V}, g.grid_info, double(flags), g.block_lists, g.E, g.atoms, ...
               g.pair_map, g.filter);
  atoms = g.atoms;
  atoms(2).dispindex = int32(2);
  expect_error('argument 8 (atom table), element 2: dispindex 2 is outside argument 9 (pair map), which is 1 x 1', ...
               'grid2orbmat', out, g.species, {V}, g.grid_info, flags, g.block_lists, g.E, atoms, g.pair_map, g.filter);
  expect_error('argument 8 (atom table) has no field basisindex', ...
               'grid2orbmat', out, g.species, {V}, g.grid_info, flags, g.block_lists, g.E, ...
               rmfield(g.atoms, 'basisindex'), g.pair_map, g.filter);
  expect_error(sprintf('argument 3 (potentials) {1} has %d elements, but the grid has %d points', g.npoints - 1, g.npoints), ...
               'grid2orbmat', out, g.species, {V(2:end)}, g.grid_info, flags, g.block_lists, g.E, g.atoms, ...
               g.pair_map, g.filter);
  small = {{{ones(g.n - 1)}}};
  expect_error(sprintf(['argument 1 (matrix outputs) {1}{1}{1} is %d x %d, but functions up to index %d (rows) ' ...
                        'and %d (columns) reach it through argument 9 (pair map) (1, 1)'], g.n - 1, g.n - 1, g.n, g.n), ...
               'grid2orbmat', small, g.species, {V}, g.grid_info, flags, g.block_lists, g.E, g.atoms, g.pair_map, ...
               g.filter);
  lists = g.block_lists;
  lists{1} = int32([1 3]);
  expect_error('argument 6 (block atom lists) {1}: entry 2 is atom 3, but argument 8 (atom table) has 2 elements', ...
               'orbmat2grid', {{ones(g.n)}}, g.species, {{V}}, g.grid_info, flags, lists, g.E, g.atoms, g.pair_map, ...
               g.filter);
  % Nothing was written by the calls that raised.
  assert(isequal(out{1}{1}{1}, ones(g.n)));
  assert(isequal(small{1}{1}{1}, ones(g.n - 1)));

  % Exchange-correlation: every argument a real double array with a value for every point.
  n = 5;
  args = [repmat({0.1 * ones(n, 1)}, 1, 17), {1.0}, {0.0}];
  bad = args;
  bad{5} = ones(n - 1, 1);
  expect_error('argument 5 (rho_dn) has 4 elements, but argument 1 (rho_up) gives 5 points', 'gga_corr_pbe96', bad{:});
  bad = args;
  bad{12} = {1};
  expect_error('argument 12 (dgrad_up_y_acc) is a cell array; it must be a real double array (not sparse)', ...
               'gga_exch_rpbe99', bad{:});
  bad = args;
  bad{19} = [];
  expect_error('argument 19 (relativistic_switch) is empty; its first element is read', 'gga_corr_pbe96', bad{:});
end

% Calls FN with the arguments and expects it to raise "FN: EXPECTED".
function expect_error(expected, fn, varargin)
  try
    feval(fn, varargin{:});
    error('no error from %s, expected "%s"', fn, expected);
  catch err
    assert(strcmp(err.message, [fn ': ' expected]), sprintf('%s: got "%s"', fn, err.message));
  end
end
