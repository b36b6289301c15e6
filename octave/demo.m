% Demo of the plug-ins in Octave.
printf('Plug-ins built for Octave:\n');
names = {'grid2orbvec', 'orbvec2grid', 'grid2orbmat', 'orbmat2grid', 'potvec2orbmat', ...
         'grid2orbvec_force', 'grid2orbmat_force', 'gga_corr_pbe96', 'gga_exch_rpbe99'};
for k = 1:numel(names)
  if exist(names{k}) == 3
    state = 'loaded';
  else
    state = 'missing';
  end
  printf('  %-18s %s\n', names{k}, state);
end

% ---------------------------------------------------------------------------------------------
% grid2orbmat and orbmat2grid: the overlap matrix of Gaussian orbitals summed on the grid, and
% the electron density of a density matrix on the grid with its electron count.
printf('\ngrid2orbmat: overlap matrix of two atoms (s and p orbitals on atom 1, s on atom 2)\n');
for h = [1.0, 0.75, 0.5]
  g = gaussian_pair_system(h);
  M = {{{zeros(g.n)}}};   % a fresh matrix: the plug-in adds into it in place
  grid2orbmat(M, g.species, {g.dV * ones(g.npoints, 1)}, g.grid_info, int32([1 0 0 0 0 0 0]), ...
              g.block_lists, g.E, g.atoms, g.pair_map, g.filter);
  S_grid = M{1}{1}{1};
  printf('  spacing %.2f bohr (%6d points): largest deviation from the analytic overlap %.2e\n', ...
         h, g.npoints, max(max(abs(S_grid - triu(g.S)))));
end
printf('  grid sums (upper triangle; earlier orbital as row):\n');
printf('    %9.6f %9.6f %9.6f %9.6f %9.6f\n', S_grid');
printf('  analytic overlap:\n');
printf('    %9.6f %9.6f %9.6f %9.6f %9.6f\n', g.S');

printf('\norbmat2grid: density of a density matrix D and its electron count\n');
D = diag([2.0, 0.4, 0.3, 0.5, 1.6]);
D(1, 5) = 0.35;
D(5, 1) = 0.35;
D(1, 4) = -0.2;
D(4, 1) = -0.2;
for h = [1.0, 0.75, 0.5]
  g = gaussian_pair_system(h);
  rho = {{zeros(g.npoints, 1)}};
  % Each pair once with the earlier orbital as row: the off-diagonal elements doubled.
  orbmat2grid({{triu(D) + triu(D, 1)}}, g.species, rho, g.grid_info, int32([1 0 0 0 0 0 0]), ...
              g.block_lists, g.E, g.atoms, g.pair_map, g.filter);
  printf('  spacing %.2f bohr: electrons on the grid %.10f, trace(D S) = %.10f\n', ...
         h, sum(rho{1}{1}) * g.dV, trace(D * g.S));
end
