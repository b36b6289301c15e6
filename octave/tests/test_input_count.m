% Every plug-in reports a wrong number of inputs with its fixed message and changes nothing.
transfer = {'grid2orbvec', 9; 'orbvec2grid', 9; 'grid2orbmat', 10; 'orbmat2grid', 10; ...
            'potvec2orbmat', 11; 'grid2orbvec_force', 9; 'grid2orbmat_force', 11};
xc = {'gga_corr_pbe96', 19; 'gga_exch_rpbe99', 19};
cases = [transfer; xc];
for k = 1:size(cases, 1)
  name = cases{k, 1};
  assert(exist(name) == 3, sprintf('%s is not built', name));
  expected = 'The number of input parameters is not correct !!!';
  if k > size(transfer, 1)
    expected = 'The number of input parameters is not correct!!!';
  end
  for n = [0, cases{k, 2} - 1, cases{k, 2} + 1]
    args = repmat({[]}, 1, n);
    try
      feval(name, args{:});
      error('no error from %s with %d inputs', name, n);
    catch err
      % Octave puts the plug-in's name in front of the text of mexErrMsgTxt.
      msg = regexprep(err.message, ['^' name ': '], '');
      assert(strcmp(msg, expected), sprintf('%s: "%s"', name, err.message));
    end
  end
end
