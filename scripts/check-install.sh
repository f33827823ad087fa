#!/usr/bin/env bash
# Checks the release as a user meets it:
#  - the library and the tool build where GoogleTest is missing, and
#    `cmake --install` puts them under a prefix; the tree, moved elsewhere,
#    still runs (`ravelo --version`, a conversion of the bundled sample, its
#    Japanese messages);
#  - the README's pkg-config example, as written, builds a program that runs;
#  - a C program builds against the moved tree with pkg-config, and a CMake
#    project with find_package(Ravelo); both convert the sample;
#  - the Python package installed with them: the system's python3 imports it
#    (from PREFIX/lib/python3/dist-packages), says the project's version and
#    converts the sample through the installed library; `python -m ravelo
#    info` runs the installed tool;
#  - `cpack -G DEB` makes the Debian package, `apt-get install` of it gives a
#    working `ravelo --version`, `man ravelo` and a Python package that
#    /usr/bin/python3 finds with nothing set, a ravelo that loads netCDF-C
#    (a dependency named in the package) only for `export --format netcdf`,
#    and it is removed again, byte code included (only when run as root with
#    apt-get; CHECK_DEB=0 skips it).
# Installs what it needs (pkg-config, dpkg-dev, file, the tool's build tools,
# man-db) with apt-get when missing.
# The last line is "N passed, M failed"; exits nonzero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
version=$(sed -n 's/^project(Ravelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
finish() {
  echo "== summary: install checks =="
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

need=()
command -v pkg-config >/dev/null || need+=(pkgconf)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)  # CPack looks for ELF files with it
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v gcc >/dev/null || need+=(gcc g++)
# The tool's headers, its catalogue and man page, and `man` to read it.
[ -e /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -e /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
command -v msgfmt >/dev/null || need+=(gettext)
command -v help2man >/dev/null || need+=(help2man)
command -v man >/dev/null || need+=(man-db)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" \
    >/dev/null || { fail "installing ${need[*]}"; finish; }
fi

tmp=$(mktemp -d /tmp/ravelo-install.XXXXXX)
build=$tmp/build
sample=$root/samples/STATION_A1.Q38
# The sample spans 15 days: 20 May to 2 June 2024 and the midnight record of 3 June.
day_files() { find "$1/CSV/Day" -name 'STATION_*.CSV' 2>/dev/null | wc -l; }

echo "== build and install =="
# As on a machine without GoogleTest: configuring says so, and the library
# and the tool build all the same.
if cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
     -DRAVELO_BUILD_BENCH=OFF >"$tmp/configure.log" 2>&1 &&
   cmake --build "$build" -j "$jobs" >"$tmp/build.log" 2>&1; then
  pass "library and tool build"
else
  tail -30 "$tmp/configure.log" "$tmp/build.log"; fail "library and tool build"; finish
fi
if grep -q '^-- Tests are off: GoogleTest was not found' "$tmp/configure.log" &&
   ! [ -e "$build/tests" ]; then
  pass "without GoogleTest: $(sed -n 's/^-- \(Tests are off: [^(]*\).*/\1/p' "$tmp/configure.log")"
else
  cat "$tmp/configure.log"; fail "without GoogleTest, configuring says the tests are off"
fi
if cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1; then
  pass "cmake --install"
else
  cat "$tmp/install.log"; fail "cmake --install"; finish
fi
want="bin/ravelo include/ravelo.h lib/cmake/Ravelo/RaveloConfig.cmake
lib/cmake/Ravelo/RaveloConfigVersion.cmake lib/libravelo.so lib/libravelo.so.1
lib/libravelo.so.$version lib/pkgconfig/ravelo.pc share/doc/ravelo/LICENSE
share/man/man1/ravelo.1 share/bash-completion/completions/ravelo
share/locale/ja/LC_MESSAGES/ravelo.mo
lib/python3/dist-packages/ravelo/__init__.py lib/python3/dist-packages/ravelo/_install.py"
missing=""
for f in $want; do [ -e "$tmp/prefix/$f" ] || missing+=" $f"; done
if [ -z "$missing" ] && [ "$(readlink "$tmp/prefix/lib/libravelo.so")" = libravelo.so.1 ] &&
   [ "$(readlink "$tmp/prefix/lib/libravelo.so.1")" = "libravelo.so.$version" ]; then
  pass "installed: tool, man page, completion, catalogue, header, library with its version links, pkg-config, CMake package"
else
  ls -lR "$tmp/prefix"; fail "installed files (missing:$missing)"
fi

echo "== the installed tree, moved =="
mv "$tmp/prefix" "$tmp/moved"
moved=$tmp/moved
out=$(env -u LD_LIBRARY_PATH "$moved/bin/ravelo" --version 2>&1)
if [ "$out" = "ravelo $version" ]; then pass "moved ravelo --version: $out"; else
  echo "$out"; fail "moved ravelo --version"; fi
if env -u LD_LIBRARY_PATH "$moved/bin/ravelo" convert "$sample" --out "$tmp/out-tool" \
     >"$tmp/tool.log" 2>&1 && [ "$(day_files "$tmp/out-tool")" = 15 ]; then
  pass "moved ravelo converts the sample into 15 day files"
else
  cat "$tmp/tool.log"; fail "moved ravelo converts the sample"
fi

# The catalogue is found relative to the moved program, with a Japanese
# locale that this system may not have generated.
out=$(env -u LD_LIBRARY_PATH LC_ALL=ja_JP.UTF-8 "$moved/bin/ravelo" frob 2>&1)
if [ "$out" = "$(printf "ravelo: 不明なコマンド 'frob'\n詳しくは 'ravelo --help' を実行してください。")" ]; then
  pass "moved ravelo speaks Japanese: $(head -1 <<<"$out")"
else
  echo "$out"; fail "moved ravelo speaks Japanese"
fi

# The CSV files are compared; the tool keeps its lock file .ravelo.lock in DEST.
echo "== the README's pkg-config example, as written =="
# Its commands with the moved tree for ~/opt/ravelo and the test program for myhost.c.
example=$(sed -n '/^\*\*Using the library\*\*/,/^```$/p' README.md | sed -n '/^```sh$/,/^```$/p' | sed '1d;$d')
example=${example//\~\/opt\/ravelo/$moved}
example=${example//myhost.c/$root/tests/install/use_ravelo.c}
mkdir -p "$tmp/readme" "$tmp/work-readme" "$tmp/out-readme"
if [ -n "$example" ] && (cd "$tmp/readme" && env -u LD_LIBRARY_PATH bash -euc "$example") >"$tmp/readme.log" 2>&1 &&
   env -u LD_LIBRARY_PATH "$tmp/readme/myhost" "$sample" "$tmp/out-readme" "$tmp/work-readme" \
     >>"$tmp/readme.log" 2>&1 && diff -r -x .ravelo.lock "$tmp/out-tool" "$tmp/out-readme" >/dev/null; then
  pass "README's pkg-config example builds a program that runs"
else
  echo "$example"; cat "$tmp/readme.log"; fail "README's pkg-config example builds a program that runs"
fi

echo "== the Python package of the moved tree =="
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
# What the package says and where its library is; then a conversion through it.
py_check() {  # PYTHONPATH OUT
  env -u LD_LIBRARY_PATH -u RAVELO_LIBRARY -u RAVELO_CLI -u PYTHONPATH ${1:+PYTHONPATH="$1"} \
    "$python" -c 'import ravelo, sys
print(ravelo.__version__, ravelo.library_path())
ravelo.convert(sys.argv[1], sys.argv[2])' "$sample" "$2" 2>&1
}
if [ -z "$python" ]; then
  echo "SKIP the Python package: no python3"
else
  out=$(py_check "$moved/lib/python3/dist-packages" "$tmp/out-py")
  if [ "$out" = "$version $moved/lib/libravelo.so.1" ]; then
    pass "python3 with PYTHONPATH=PREFIX/lib/python3/dist-packages: ravelo $out"
  else
    echo "$out"; fail "python3 imports the installed package ($version, $moved/lib/libravelo.so.1)"
  fi
  # (the package keeps the lock file it made in the destination)
  if diff -r -x .ravelo.lock "$tmp/out-tool" "$tmp/out-py" >/dev/null; then
    pass "the installed Python package converts the sample as the tool does"
  else
    fail "the installed Python package converts the sample as the tool does"
  fi
  if env -u RAVELO_CLI -u RAVELO_LIBRARY PYTHONPATH="$moved/lib/python3/dist-packages" \
       "$python" -m ravelo info \
       "$sample" >"$tmp/py-info.log" 2>&1 && grep -q '^memo 1: *STATION_A1' "$tmp/py-info.log"; then
    pass "python -m ravelo info runs the installed tool"
  else
    cat "$tmp/py-info.log"; fail "python -m ravelo info runs the installed tool"
  fi
fi

echo "== a C program with pkg-config =="
mkdir -p "$tmp/pc" "$tmp/work-pc" "$tmp/out-pc"
flags=$(PKG_CONFIG_PATH="$moved/lib/pkgconfig" pkg-config --cflags --libs ravelo)
modversion=$(PKG_CONFIG_PATH="$moved/lib/pkgconfig" pkg-config --modversion ravelo)
# shellcheck disable=SC2086
if gcc -std=c11 -Wall -Wextra -Werror -o "$tmp/pc/use_ravelo" tests/install/use_ravelo.c \
     $flags -Wl,-rpath,"$moved/lib" 2>"$tmp/pc.log" && [ "$modversion" = "$version" ]; then
  pass "C program builds with pkg-config ($flags)"
else
  cat "$tmp/pc.log"; echo "modversion: $modversion"; fail "C program builds with pkg-config"
fi
if "$tmp/pc/use_ravelo" "$sample" "$tmp/out-pc" "$tmp/work-pc" >"$tmp/pc-run.log" 2>&1 &&
   diff -r -x .ravelo.lock "$tmp/out-tool" "$tmp/out-pc" >/dev/null; then
  pass "pkg-config program converts the sample as the tool does"
else
  cat "$tmp/pc-run.log"; fail "pkg-config program converts the sample as the tool does"
fi

echo "== a CMake project with find_package(Ravelo) =="
mkdir -p "$tmp/work-cm" "$tmp/out-cm"
if cmake -S tests/install -B "$tmp/cm" -G Ninja -DCMAKE_PREFIX_PATH="$moved" \
     >"$tmp/cm.log" 2>&1 && cmake --build "$tmp/cm" >>"$tmp/cm.log" 2>&1; then
  pass "CMake project builds with find_package(Ravelo)"
else
  cat "$tmp/cm.log"; fail "CMake project builds with find_package(Ravelo)"
fi
if "$tmp/cm/use_ravelo" "$sample" "$tmp/out-cm" "$tmp/work-cm" >"$tmp/cm-run.log" 2>&1 &&
   diff -r -x .ravelo.lock "$tmp/out-tool" "$tmp/out-cm" >/dev/null; then
  pass "find_package program converts the sample as the tool does"
else
  cat "$tmp/cm-run.log"; fail "find_package program converts the sample as the tool does"
fi

echo "== the Debian package =="
if (cd "$build" && cpack -G DEB) >"$tmp/cpack.log" 2>&1; then
  deb=$(ls "$build"/ravelo_"$version"_*.deb 2>/dev/null | head -1)
fi
if [ -n "${deb:-}" ]; then
  pass "cpack -G DEB: $(basename "$deb")"
  info=$(dpkg-deb --field "$deb" Depends Description)
  echo "$info" | sed 's/^/    /'
  if grep -q '^Depends: .*libc6' <<<"$info" && grep -q '^Depends: .*libnetcdf' <<<"$info" &&
     grep -q '^Description: ' <<<"$info" &&
     dpkg-deb --contents "$deb" >"$tmp/deb-contents.txt" &&
     grep -q '/usr/share/doc/ravelo/copyright$' "$tmp/deb-contents.txt" &&
     grep -q '/usr/share/man/man1/ravelo.1$' "$tmp/deb-contents.txt" &&
     grep -q '/usr/share/bash-completion/completions/ravelo$' "$tmp/deb-contents.txt" &&
     grep -q '/usr/share/locale/ja/LC_MESSAGES/ravelo.mo$' "$tmp/deb-contents.txt"; then
    pass "package has its dependencies, a description, the licence, man page, completion and catalogue"
  else
    fail "package has its dependencies, a description, the licence, man page, completion and catalogue"
  fi
  if dpkg-deb --contents "$deb" | grep -c ' \./usr/lib/python3/dist-packages/ravelo/__init__\.py$' \
       >/dev/null; then  # -c: reads to the end, as pipefail wants
    pass "package holds the Python package in /usr/lib/python3/dist-packages"
  else
    dpkg-deb --contents "$deb"; fail "package holds the Python package"
  fi
else
  tail -30 "$tmp/cpack.log"; fail "cpack -G DEB"
fi
if [ "${CHECK_DEB:-1}" = 1 ] && [ -n "${deb:-}" ] && [ "$(id -u)" = 0 ] &&
   command -v apt-get >/dev/null; then
  if [ "$(dpkg-query -W -f '${Status}' ravelo 2>/dev/null)" = "install ok installed" ]; then
    fail "the package ravelo is installed already: not touched"
  elif DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$deb" >"$tmp/apt.log" 2>&1; then
    out=$(env -u LD_LIBRARY_PATH /usr/bin/ravelo --version 2>&1)
    if [ "$out" = "ravelo $version" ]; then pass "installed package: ravelo --version: $out"
    else echo "$out"; fail "installed package: ravelo --version"; fi
    if man -P cat ravelo 2>/dev/null | grep -q 'COMMAND: RAVELO CONVERT' &&
       [ -e /usr/share/bash-completion/completions/ravelo ]; then
      pass "installed package: man ravelo, with a section per command; the bash completion"
    else
      fail "installed package: man ravelo and the bash completion"
    fi
    if /usr/bin/ravelo convert "$sample" --out "$tmp/out-deb" >"$tmp/deb-run.log" 2>&1 &&
       diff -r -x .ravelo.lock "$tmp/out-tool" "$tmp/out-deb" >/dev/null; then
      pass "installed package converts the sample"
    else
      cat "$tmp/deb-run.log"; fail "installed package converts the sample"
    fi
    # netCDF-C is loaded by export --format netcdf alone, not at every start.
    if ! ldd /usr/bin/ravelo | grep -q libnetcdf &&
       /usr/bin/ravelo export "$tmp/out-deb" --format netcdf -o "$tmp/deb.nc" >"$tmp/deb-nc.log" 2>&1 &&
       [ -s "$tmp/deb.nc" ]; then
      pass "installed package: ravelo starts without netCDF-C and loads it for --format netcdf"
    else
      cat "$tmp/deb-nc.log"; fail "installed package: netCDF-C loaded for --format netcdf only"
    fi
    if [ -n "$python" ]; then
      out=$(cd / && py_check "" "$tmp/out-deb-py")
      lib=$(dpkg -L ravelo | grep '/libravelo\.so\.1$' | head -1)
      if [ "$out" = "$version $lib" ]; then
        pass "installed package: $python imports ravelo $out"
      else
        echo "$out"; fail "installed package: $python imports ravelo ($version $lib)"
      fi
      if diff -r -x .ravelo.lock "$tmp/out-tool" "$tmp/out-deb-py" >/dev/null; then
        pass "installed package: the Python package converts the sample as the tool does"
      else
        fail "installed package: the Python package converts the sample as the tool does"
      fi
    fi
    if DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq ravelo >>"$tmp/apt.log" 2>&1 &&
       ! [ -e /usr/bin/ravelo ] && ! [ -e /usr/lib/python3/dist-packages/ravelo ]; then
      pass "package removed"
    else
      tail "$tmp/apt.log"; fail "package removed"
    fi
  else
    tail -20 "$tmp/apt.log"; fail "apt-get install of the package"
  fi
fi

if [ "$failed" = 0 ]; then rm -rf "$tmp"; else echo "outputs kept in $tmp"; fi
finish
