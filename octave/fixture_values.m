function v = fixture_values(n, seed)
% FIXTURE_VALUES  Deterministic test numbers sin(1.3 k + SEED), k = 0 .. N - 1, as a column.
%   Reshape them for vectors (n x ndisp) or matrices (n x n x nmat).
%
%   See also MAKE_FIXTURE.
  v = sin(1.3 * (0:n-1)' + seed);
end
