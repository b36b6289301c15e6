% The mex command lines of build_plugins under MATLAB, recorded by a stand-in for mex: where the
% optimisation level and the exact-math flags land for GCC and for MSVC, that every path handed
% to mex is relative to the build's own folder (so spaces and quotes in the repository's or the
% output folder's path never reach a compiler command line), what is compiled and linked, where
% the binaries and help texts go (~ expanded), and that the printed addpath line is valid.
function test_build_plugins()
  global mex_stand_in
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  work = tempname();
  mkdir(work);
  here = pwd;
  home = getenv('HOME');
  temp = getenv('TMPDIR');
  before = path;
  cleanup = onCleanup(@() restore(here, home, temp, work, before));
  addpath(root);
  setenv('TMPDIR', fullfile(work, 'temp'));
  mkdir(fullfile(work, 'temp'));

  % The library's sources, each compiled once; the xc plug-ins' extra sources, the gateway once.
  library = {};
  for folder = {'transfer/kernels', 'transfer/orbitals', 'transfer/frame'}
    listing = dir(fullfile(root, folder{1}, '*.cpp'));
    library = [library, strcat([folder{1} '/'], {listing.name})];
  end
  extra = {'xc/xc_gateway.cpp', 'xc/pbe_correlation_chunk.cpp', 'xc/rpbe_exchange_chunk.cpp'};
  plugins = {'grid2orbvec', 'transfer/plugins/grid2orbvec.cpp';
             'orbvec2grid', 'transfer/plugins/orbvec2grid.cpp';
             'grid2orbmat', 'transfer/plugins/grid2orbmat.cpp';
             'orbmat2grid', 'transfer/plugins/orbmat2grid.cpp';
             'potvec2orbmat', 'transfer/plugins/potvec2orbmat.cpp';
             'grid2orbvec_force', 'transfer/plugins/grid2orbvec_force.cpp';
             'grid2orbmat_force', 'transfer/plugins/grid2orbmat_force.cpp';
             'gga_corr_pbe96', 'xc/gga_corr_pbe96.cpp';
             'gga_exch_rpbe99', 'xc/gga_exch_rpbe99.cpp'};

  % family, object extension, the two flag assignments every mex call gets (the optimisation
  % level after MATLAB's own optimisation flags, the exact-math flags last in both).
  cases = {'gcc', '.o', 'CXXFLAGS=$CXXFLAGS -std=c++17 -fvisibility=hidden -ffp-contract=off -fno-fast-math', ...
                        'CXXOPTIMFLAGS=$CXXOPTIMFLAGS -O2 -ffp-contract=off -fno-fast-math';
           'msvc', '.obj', 'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise /FIexact_math_msvc.h', ...
                           'OPTIMFLAGS=$OPTIMFLAGS /O2 /fp:precise /FIexact_math_msvc.h'};
  for c = 1:size(cases, 1)
    family = cases{c, 1};
    outdir = fullfile(work, family, 'O''Neil "x" plug-ins');
    host = struct('octave', false, 'family', family, 'compiler', 'stand-in', ...
                  'mex', @record_mex, 'extension', 'mexa64');
    mex_stand_in = struct('calls', {{}}, 'object', cases{c, 2}, 'fail', false);
    printed = evalc('build_plugins(outdir, host)');
    calls = mex_stand_in.calls;
    assert(strcmp(pwd, here), sprintf('%s: the current folder is now %s', family, pwd));
    assert(isempty(ls_names(fullfile(work, 'temp'))), ...
           sprintf('%s: the scratch folder is left behind', family));

    compiled = {};
    linked = {};
    for k = 1:numel(calls)
      args = calls{k}.args;
      where = sprintf('%s, mex call %d', family, k);
      assert(strcmp(args{1}, '-c') || strcmp(args{1}, '-largeArrayDims'), where);
      assert(sum(strcmp(args, '-largeArrayDims')) == 1, where);
      assert(sum(strcmp(args, cases{c, 3})) == 1, sprintf('%s: no "%s"', where, cases{c, 3}));
      assert(sum(strcmp(args, cases{c, 4})) == 1, sprintf('%s: no "%s"', where, cases{c, 4}));
      assert(isempty(calls{k}.missing), sprintf('%s: %s is not in the build folder', where, ...
             strjoin(calls{k}.missing, ', ')));
      % Only the flag assignments hold blanks; no path is absolute.
      paths = args(cellfun(@isempty, strfind(args, '=')));
      assert(all(cellfun(@isempty, regexp(paths, '^(-I)?([/\\]|[A-Za-z]:)|\s', 'once'))), ...
             sprintf('%s: an absolute path or a blank: %s', where, strjoin(paths, ' | ')));
      if strcmp(args{1}, '-c')
        compiled{end + 1} = args{end};
      else
        linked(end + 1, :) = {value_after(args, '-output'), args(~cellfun(@isempty, ...
                              regexp(args, '\.(cpp|o|obj)$', 'once')))};
      end
    end
    assert(numel(compiled) == numel(unique(compiled)), [family ': a source compiled twice']);
    assert(isempty(setxor(compiled, [library, extra])), ...
           sprintf('%s: compiled %s', family, strjoin(setxor(compiled, [library, extra]), ', ')));
    assert(isequal(linked(:, 1), plugins(:, 1)), [family ': the plug-ins linked']);
    for p = 1:size(plugins, 1)
      parts = linked{p, 2};
      % The plug-in's own first source is compiled in the link step, so that mex links as C++.
      assert(strcmp(parts{1}, plugins{p, 2}), sprintf('%s: %s links %s', family, plugins{p, 1}, parts{1}));
      objects = numel(parts) - 1;
      expected = numel(library);
      if p > 7
        expected = 2;
      end
      assert(objects == expected, sprintf('%s: %s links %d objects', family, plugins{p, 1}, objects));
    end

    names = ls_names(outdir);
    expected = [strcat(plugins(:, 1)', '.mexa64'), strcat(plugins(:, 1)', '.m')];
    assert(isempty(setxor(names, expected)), sprintf('%s: %s holds %s', family, outdir, strjoin(names, ', ')));
    line = regexp(printed, 'addpath\([^\n]*\)', 'match', 'once');
    searched = path;
    try
      eval(line);
    catch err
      error('%s: the printed line "%s" fails: %s', family, line, err.message);
    end
    added = path;
    path(searched);
    assert(~isempty(strfind(added, [outdir pathsep])), sprintf('%s: "%s" adds no %s', family, line, outdir));
  end

  % A leading ~ is the home folder, not a folder named ~.
  setenv('HOME', fullfile(work, 'home folder'));
  mkdir(fullfile(work, 'home folder'));
  cd(work);
  mex_stand_in = struct('calls', {{}}, 'object', '.o', 'fail', false);
  host.family = 'gcc';
  evalc('build_plugins(''~/plug-ins'', host)');
  assert(exist(fullfile(work, 'home folder', 'plug-ins', 'grid2orbvec.mexa64'), 'file') == 2, ...
         'build_plugins(''~/plug-ins'') built elsewhere');
  assert(~exist(fullfile(work, '~'), 'dir'), 'build_plugins(''~/plug-ins'') made a folder named ~');

  % A failed mex call stops the build, and the current folder and the scratch folder are
  % restored and removed all the same.
  mex_stand_in = struct('calls', {{}}, 'object', '.o', 'fail', true);
  failed = false;
  try
    evalc('build_plugins(fullfile(work, ''failed''), host)');
  catch err
    failed = ~isempty(strfind(err.message, 'mex stand-in failed'));
  end
  assert(failed, 'a failing mex call did not stop build_plugins');
  assert(strcmp(pwd, work), 'a failed build left the current folder elsewhere');
  assert(isempty(ls_names(fullfile(work, 'temp'))), 'a failed build left its scratch folder');
end

% The stand-in for MATLAB's mex: records the arguments and the relative paths among them that
% do not exist in the current folder, and makes the object or binary that mex would make.
function record_mex(varargin)
  global mex_stand_in
  args = varargin;
  missing = {};
  for k = 1:numel(args)
    a = args{k};
    if strncmp(a, '-I', 2) && ~exist(a(3:end), 'dir')
      missing{end + 1} = a;
    elseif ~isempty(regexp(a, '\.(cpp|o|obj)$', 'once')) && ~exist(fullfile(pwd, a), 'file')
      missing{end + 1} = a;
    end
  end
  outdir = value_after(args, '-outdir');
  if ~exist(fullfile(pwd, outdir), 'dir')
    missing{end + 1} = outdir;
  end
  mex_stand_in.calls{end + 1} = struct('args', {args}, 'missing', {missing});
  if strcmp(args{1}, '-c')
    [~, base] = fileparts(args{end});
    touch(fullfile(pwd, outdir, [base mex_stand_in.object]));
  else
    if mex_stand_in.fail
      error('mex stand-in failed');
    end
    touch(fullfile(pwd, outdir, [value_after(args, '-output') '.mexa64']));
  end
end

function value = value_after(args, option)
  k = find(strcmp(args, option), 1);
  assert(~isempty(k) && k < numel(args), sprintf('no %s in the mex call', option));
  value = args{k + 1};
end

function touch(file)
  f = fopen(file, 'w');
  assert(f >= 0, sprintf('cannot write %s', file));
  fclose(f);
end

function names = ls_names(folder)
  listing = dir(folder);
  names = setdiff({listing.name}, {'.', '..'});
end

function restore(here, home, temp, work, before)
  cd(here);
  path(before);
  setenv('HOME', home);
  setenv('TMPDIR', temp);
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    confirm = confirm_recursive_rmdir(false);   % Octave asks otherwise
    rmdir(work, 's');
    confirm_recursive_rmdir(confirm);
  else
    rmdir(work, 's');
  end
end
