function c = make_matrix_container(mats, seed)
% MAKE_MATRIX_CONTAINER  Cell of square pair matrices, one per pair-map value.
%   C = MAKE_MATRIX_CONTAINER(MATS) takes an n x n x nmat array and returns a 1 x nmat cell
%   whose cell m is the dense matrix MATS(:, :, m).
%   C = MAKE_MATRIX_CONTAINER(MATS, SEED) returns sparse matrices instead, matrix m storing the
%   elements (u, v) (0-based) with mod(7 u + 3 v + SEED + m - 1, 5) ~= 0 and their values.
%   Octave keeps no explicit zeros, so an output container must start with nonzero stored
%   values (compare the change, not the result).
%
%   See also MAKE_FIXTURE, MAKE_VECTOR_CONTAINER.
  n = size(mats, 1);
  nmat = size(mats, 3);
  c = cell(1, nmat);
  [u, v] = ndgrid(0:n-1, 0:n-1);
  for m = 1:nmat
    if nargin < 2 || isempty(seed)
      c{m} = mats(:, :, m);
    else
      keep = mod(7 * u + 3 * v + seed + m - 1, 5) ~= 0;
      M = mats(:, :, m);
      c{m} = sparse(u(keep) + 1, v(keep) + 1, M(keep), n, n);
    end
  end
end
