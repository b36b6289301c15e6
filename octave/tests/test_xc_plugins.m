% End-to-end test of gga_corr_pbe96 and gga_exch_rpbe99 in Octave: both plug-ins add their nine
% results, times the scale factor, into the caller's own arrays and leave the inputs untouched.
function test_xc_plugins()
  % Three points: equal spins with a gradient along x, a polarised point with general gradients,
  % and a point whose zero components enter as -1e-24.
  rho_up = [0.1; 0.3; 0.2];   gux = [0.05; 0.1; 0];  guy = [0; -0.2; 0];   guz = [0; 0.05; 0];
  rho_dn = [0.1; 0.05; 0.1];  gdx = [0; 0.02; 0];    gdy = [0; 0.03; 0];   gdz = [0; -0.01; 0];
  inputs = {rho_up, gux, guy, guz, rho_dn, gdx, gdy, gdz};
  inputs_before = cellfun(@(a) a + 0, inputs, 'UniformOutput', false);

  % Check values (nine significant digits), NaN where none is checked.
  pbe = [-0.0579707934, -0.0666208622, 0.00356877593, -1.42751037e-25, -1.42751037e-25, ...
         -0.0666208622, 0.00356877593, -1.42751037e-25, -1.42751037e-25;
         -0.0488066664, -0.0486495905, 0.00355397740, -0.00503480132, 0.00118465913, ...
         -0.125929235, 0.00355397740, -0.00503480132, 0.00118465913;
         -0.0592112320, -0.0572647404, NaN, NaN, NaN, -0.0856594678, NaN, NaN, NaN];
  rpbe_off = [-0.432814632, -0.573487336, -0.00720394921, 1.44078984e-25, 1.44078984e-25, ...
              -0.575882382, 1.44832092e-25, 1.44832092e-25, 1.44832092e-25;
              -0.586134402, -0.826695006, -0.00332784664, 0.00665569328, -0.00166392332, ...
              -0.450453169, -0.00716501754, -0.0107475263, 0.00358250877;
              NaN(1, 9)];
  rpbe_on = [-0.432764378, -0.573387181, -0.00720311277, NaN, NaN, -0.575782088, NaN, NaN, NaN;
             -0.586001223, -0.826394633, NaN, NaN, NaN, -0.450403257, NaN, NaN, NaN;
             NaN(1, 9)];

  check_plugin(@gga_corr_pbe96, inputs, 0, pbe);
  check_plugin(@gga_corr_pbe96, inputs, 1, pbe);   % the switch does not touch correlation
  check_plugin(@gga_exch_rpbe99, inputs, 0, rpbe_off);
  check_plugin(@gga_exch_rpbe99, inputs, 1, rpbe_on);

  for k = 1:8
    assert(isequal(inputs{k}, inputs_before{k}), 'input %d changed', k);
  end
end

% Calls the plug-in into zeroed accumulators with scale factor 1 and compares with the check
% values; then twice with scale factor 2 into accumulators preset to distinct values, which must
% hold exactly start + 2 r, then (start + 2 r) + 2 r.
function check_plugin(plugin, inputs, switch_value, want)
  n = numel(inputs{1});
  acc = cell(1, 9);
  for k = 1:9
    acc{k} = zeros(n, 1);          % a fresh array for every accumulator
  end
  plugin(inputs{:}, acc{:}, 1, switch_value);
  r = cell(1, 9);
  for k = 1:9
    r{k} = acc{k} + 0;
    for i = 1:n
      if isnan(want(i, k))
        assert(isfinite(r{k}(i)));
      else
        % One unit of the ninth significant digit of the check value.
        unit = 10 ^ (floor(log10(abs(want(i, k)))) - 8);
        assert(abs(r{k}(i) - want(i, k)) <= unit, '%s: result %d at point %d is %.12g, expected %.12g', ...
               func2str(plugin), k, i, r{k}(i), want(i, k));
      end
    end
  end

  start = cell(1, 9);
  for k = 1:9
    acc{k} = zeros(n, 1) + k;
    start{k} = zeros(n, 1) + k;    % kept apart: Octave would share the data of a plain copy
  end
  plugin(inputs{:}, acc{:}, 2, switch_value);
  plugin(inputs{:}, acc{:}, 2, switch_value);
  for k = 1:9
    once = 2 * r{k} + start{k};
    assert(isequal(acc{k}, 2 * r{k} + once), '%s: accumulator %d', func2str(plugin), k);
  end
end
