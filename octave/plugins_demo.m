function plugins_demo()
% PLUGINS_DEMO  A tour of the nine plug-ins on small systems with known answers.
%   Run it from this folder with the plug-ins on the path, in MATLAB or Octave:
%     addpath('../build/mex'); plugins_demo
  fprintf('Plug-ins on the path:\n');
  names = {'grid2orbvec', 'orbvec2grid', 'grid2orbmat', 'orbmat2grid', 'potvec2orbmat', ...
           'grid2orbvec_force', 'grid2orbmat_force', 'gga_corr_pbe96', 'gga_exch_rpbe99'};
  for k = 1:numel(names)
    if exist(names{k}) == 3
      state = 'found';
    else
      state = 'missing';
    end
    fprintf('  %-18s %s\n', names{k}, state);
  end

  % ---------------------------------------------------------------------------------------------
  % grid2orbmat and orbmat2grid: the overlap matrix of Gaussian orbitals summed on the grid, and
  % the electron density of a density matrix on the grid with its electron count.
  fprintf('\ngrid2orbmat: overlap matrix of two atoms (s and p orbitals on atom 1, s on atom 2)\n');
  for h = [1.0, 0.75, 0.5]
    g = gaussian_pair_system(h);
    M = {{{zeros(g.n)}}};   % a fresh matrix: the plug-in adds into it in place
    grid2orbmat(M, g.species, {g.dV * ones(g.npoints, 1)}, g.grid_info, int32([1 0 0 0 0 0 0]), ...
                g.block_lists, g.E, g.atoms, g.pair_map, g.filter);
    S_grid = M{1}{1}{1};
    fprintf('  spacing %.2f bohr (%6d points): largest deviation from the analytic overlap %.2e\n', ...
           h, g.npoints, max(max(abs(S_grid - triu(g.S)))));
  end
  fprintf('  grid sums (upper triangle; earlier orbital as row):\n');
  fprintf('    %9.6f %9.6f %9.6f %9.6f %9.6f\n', S_grid');
  fprintf('  analytic overlap:\n');
  fprintf('    %9.6f %9.6f %9.6f %9.6f %9.6f\n', g.S');

  fprintf('\norbmat2grid: density of a density matrix D and its electron count\n');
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
    fprintf('  spacing %.2f bohr: electrons on the grid %.10f, trace(D S) = %.10f\n', ...
           h, sum(rho{1}{1}) * g.dV, trace(D * g.S));
  end

  % ---------------------------------------------------------------------------------------------
  % orbvec2grid and grid2orbvec: a grid function built from orbital coefficients on the shared
  % test system, projected back onto the orbitals, and the adjointness of the two plug-ins.
  fx = make_fixture();
  fprintf('\norbvec2grid / grid2orbvec on the test system: %d x %d x %d grid (%d points), %d atoms\n', ...
         fx.grid_info.numberOfGrids1, fx.grid_info.numberOfGrids2, fx.grid_info.numberOfGrids3, ...
         fx.npoints, fx.natoms);
  fprintf('  in %d periodic images, %d orbitals per image, %d blocks of %d^3 points\n', fx.ndisp, ...
         fx.nbasis, fx.nblocks, fx.E);
  c = reshape(fixture_values(fx.nbasis * fx.ndisp, 0.4), fx.nbasis, fx.ndisp);
  % Fresh output arrays: the plug-ins write into them in place.
  G = {{zeros(fx.npoints, 1), zeros(fx.npoints, 1), zeros(fx.npoints, 1), zeros(fx.npoints, 1)}};
  orbvec2grid({make_vector_container(c)}, fx.species, G, fx.grid_info, int32([1 1 1 1]), ...
              fx.block_lists, fx.E, fx.atoms, fx.filter);
  labels = {'value', 'd/dx ', 'd/dy ', 'd/dz '};
  for t = 1:4
    fprintf('  grid function from the coefficients, %s: range [%8.4f, %8.4f]\n', labels{t}, ...
           min(G{1}{t}), max(G{1}{t}));
  end
  % Project a smooth grid function back onto the orbitals (no volume element applied).
  p = fx.points;
  f = sin(0.8 + 0.7 * p(:, 1)) .* cos(0.4 * p(:, 2)) + 0.3 * cos(1.1 * p(:, 3));
  V = cell(1, 4);
  for t = 1:4
    V{t} = make_vector_container(zeros(fx.nbasis, fx.ndisp));
  end
  V = {V};
  grid2orbvec(V, fx.species, {f}, fx.grid_info, int32([1 1 1 1]), fx.block_lists, fx.E, fx.atoms, ...
              fx.filter);
  fprintf('  projection of f back onto the orbitals of image 1 (first 6 sums of f phi):\n   ');
  fprintf(' %9.4f', V{1}{1}{1}(1:6));
  fprintf('\n  adjointness sum_p f(p) orbvec2grid(c)(p) = sum_b c_b grid2orbvec(f)_b:\n');
  for t = 1:4
    grid_side = sum(f .* G{1}{t});
    vector_side = sum(sum(c .* [V{1}{t}{:}]));
    fprintf('    %s  %18.12f  %18.12f  (difference %.1e)\n', labels{t}, grid_side, vector_side, ...
           grid_side - vector_side);
  end

  % ---------------------------------------------------------------------------------------------
  % grid2orbmat_force: forces on the two atoms of the Gaussian system from the density of a
  % density matrix in an external potential, and the strain derivative of the energy, checked
  % against finite differences of E = sum_p v(p) rho(p) dV with rho from orbmat2grid.
  fprintf('\ngrid2orbmat_force: forces on the atoms from their density in an external potential\n');
  g = gaussian_pair_system(0.5);
  N = g.grid_info.numberOfGrids1;
  [x1, x2, x3] = ndgrid(-7.5 + (0:N-1) * g.grid_info.gridBasisVector1(1));
  pts = [x1(:), x2(:), x3(:)];
  v = -1.5 * exp(-0.3 * sum((pts - [0.6, 0.2, -0.3]) .^ 2, 2));   % a Gaussian well near the atoms
  Dm = diag([2.0, 0.4, 0.3, 0.5, 1.6]);
  Dm(1, 5) = 0.35;
  Dm(5, 1) = 0.35;
  Du = triu(Dm) + triu(Dm, 1);   % each pair once, the earlier orbital as row
  sums = {arrayfun(@(t) zeros(2, 1), 1:12, 'UniformOutput', false)};   % fresh vectors, added into
  grid2orbmat_force(sums, {{Du}}, g.species, {v}, g.grid_info, int32([1 1]), g.block_lists, g.E, ...
                    g.atoms, g.pair_map, g.filter);
  F = g.dV * [sums{1}{1:3}];     % F(n, a) = -dE/dR_na: the sums carry no volume element or sign
  % The same forces from central differences of the energy (atom n moved by +-step along a).
  step = 1e-3;
  F_fd = zeros(2, 3);
  for n = 1:2
    for a = 1:3
      E = zeros(1, 2);
      for k = 1:2
        gk = g;
        gk.atoms(n).position(a) = gk.atoms(n).position(a) + (3 - 2 * k) * step;
        rho = {{zeros(gk.npoints, 1)}};
        orbmat2grid({{Du}}, gk.species, rho, gk.grid_info, int32([1 0 0 0 0 0 0]), gk.block_lists, ...
                    gk.E, gk.atoms, gk.pair_map, gk.filter);
        E(k) = g.dV * sum(v .* rho{1}{1});
      end
      F_fd(n, a) = -(E(1) - E(2)) / (2 * step);
    end
  end
  fprintf('  atom   force from grid2orbmat_force            from finite differences of E\n');
  for n = 1:2
    fprintf('  %d    %9.6f %9.6f %9.6f     %9.6f %9.6f %9.6f\n', n, F(n, :), F_fd(n, :));
  end
  fprintf('  net force on the pair %9.6f %9.6f %9.6f (the well is fixed in space)\n', sum(F, 1));
  % dE/de_ab of the strain x -> (I + e) x of points and atoms: the stress sums of all atoms.
  W = g.dV * reshape(sum([sums{1}{4:12}], 1), 3, 3)';   % row b (offset), column a (gradient)
  fprintf('  strain derivative of E, dE/de_ab (row b, column a):\n');
  fprintf('    %10.6f %10.6f %10.6f\n', W');

  % ---------------------------------------------------------------------------------------------
  % gga_exch_rpbe99 / gga_corr_pbe96: exchange-correlation energy of a spin-polarised density
  fprintf('\ngga_exch_rpbe99 / gga_corr_pbe96: exchange and correlation of a Gaussian density\n');
  h = 0.2;
  [x, y, z] = ndgrid(-5:h:5);
  x = x(:); y = y(:); z = z(:);
  alpha = 0.8;
  n = 2 * (alpha / pi)^1.5 * exp(-alpha * (x.^2 + y.^2 + z.^2));   % two electrons
  dn = {-2 * alpha * x .* n, -2 * alpha * y .* n, -2 * alpha * z .* n};
  fprintf('  %d points, spacing %.2f bohr, electrons on the grid %.8f\n', numel(n), h, sum(n) * h^3);
  Ex = xc_energy('gga_exch_rpbe99', n, dn, 0.6, 0.4, 0, h^3);
  Ex_rel = xc_energy('gga_exch_rpbe99', n, dn, 0.6, 0.4, 1, h^3);
  Ec = xc_energy('gga_corr_pbe96', n, dn, 0.6, 0.4, 0, h^3);
  fprintf('  spin densities 0.6 n and 0.4 n: E_x(RPBE) = %.10f, with the relativistic correction %.10f\n', Ex, Ex_rel);
  fprintf('                                  E_c(PBE)  = %.10f Hartree\n', Ec);
  % Exchange obeys exact spin scaling: E_x[n_up, n_dn] = (E_x[n_up, n_up] + E_x[n_dn, n_dn]) / 2.
  Ex_up = xc_energy('gga_exch_rpbe99', n, dn, 0.6, 0.6, 0, h^3);
  Ex_dn = xc_energy('gga_exch_rpbe99', n, dn, 0.4, 0.4, 0, h^3);
  fprintf('  spin scaling of exchange: %.12f vs (E_x[2 n_up] + E_x[2 n_dn])/2 = %.12f\n', Ex, (Ex_up + Ex_dn) / 2);
end

% Energy sum_p (n_up + n_dn) eps(p) dV of a functional for the spin densities fu*n and fd*n.
function E = xc_energy(plugin, n, dn, fu, fd, switch_value, dV)
  acc = cell(1, 9);
  for k = 1:9
    acc{k} = zeros(size(n));    % fresh accumulators: the plug-in adds into them in place
  end
  feval(plugin, fu * n, fu * dn{1}, fu * dn{2}, fu * dn{3}, fd * n, fd * dn{1}, fd * dn{2}, ...
        fd * dn{3}, acc{:}, 1.0, switch_value);
  E = sum((fu + fd) * n .* acc{1}) * dV;
end
