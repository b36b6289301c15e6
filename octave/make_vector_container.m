function c = make_vector_container(values, seed)
% MAKE_VECTOR_CONTAINER  Cell of orbital vectors, one per displacement index.
%   C = MAKE_VECTOR_CONTAINER(VALUES) takes an n x ndisp matrix and returns a 1 x ndisp cell
%   whose cell d is the dense column VALUES(:, d).
%   C = MAKE_VECTOR_CONTAINER(VALUES, SEED) returns n x 1 sparse columns instead, storing the
%   rows r (0-based) with mod(7 r + 3 (d - 1) + SEED, 5) ~= 0 and their values. Octave keeps no
%   explicit zeros, so an output container must start with nonzero stored values (compare the
%   change, not the result).
%   A per-atom vector is the same with one column (take C{1}).
%
%   See also MAKE_FIXTURE, MAKE_MATRIX_CONTAINER.
  [n, ndisp] = size(values);
  c = cell(1, ndisp);
  for d = 1:ndisp
    if nargin < 2 || isempty(seed)
      c{d} = values(:, d);
    else
      r = (0:n-1)';
      keep = mod(7 * r + 3 * (d - 1) + seed, 5) ~= 0;
      rows_ = find(keep);
      c{d} = sparse(rows_, ones(size(rows_)), values(rows_, d), n, 1);
    end
  end
end
