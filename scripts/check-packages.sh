#!/usr/bin/env bash
# The packages as their users get them. Builds them from a fresh configure
# (scripts/package.sh), then for each one:
#   - its files against the expected list (scripts/package-contents/), so
#     nothing is missing and no test module, fuzzer or stray file ships;
#   - unpacked into a temporary folder (the .deb with dpkg-deb -x), with the
#     package build trees moved away: no path into the checkout in any file,
#     run paths only relative to $ORIGIN; its host checks its own module and
#     simulates every installed example netlist (the torque step against its
#     known answer); the ZIP's under Wine;
#   - an element project finds its support library through CMake and through
#     pkg-config, builds and runs;
#   - one version everywhere: project() in CMakeLists.txt, the file names,
#     rotational_host --version, the CMake package, the pkg-config file, the
#     .deb's control data and the DLL's version resource, whose export and
#     import tables are checked as well.
#
#   scripts/check-packages.sh
#
# As root it installs what it needs; otherwise it names the missing Debian
# packages and exits 77 (skipped).
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
root=$PWD

needed=(cmake ninja-build g++ libeigen3-dev libcli11-dev dpkg-dev file pkgconf unzip icoutils binutils)
ensure_packages "${needed[@]}" || skip_leg "check-packages needs the Debian packages ${needed[*]}"
# The ZIP is checked under Wine, so this is a Windows leg too.
windows_tools || skip_leg "check-packages needs MinGW-w64 and Wine to check the ZIP"

fail() {
  echo "check-packages: FAIL: $*" >&2
  exit 1
}
step() {
  echo
  echo "-- $*"
}

version=$(sed -n 's/^project([A-Za-z_]* VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project(... VERSION ...) line in CMakeLists.txt"
name=rotational_ground
tarball=build/package/$name-$version-Linux.tar.gz
deb=build/package/rotational-ground_${version}_$(dpkg --print-architecture).deb
zip=build/package-mingw/$name-$version-win64.zip

work=$(mktemp -d "${TMPDIR:-/tmp}/rg-packages.XXXXXX")
moved=()
wineserver=""
cleanup() {
  local tree
  for tree in "${moved[@]}"; do mv "$work/away/$(basename "$tree")" "$tree"; done
  if [ -n "$wineserver" ]; then WINEPREFIX="$work/wine-prefix" "$wineserver" -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

step "building the packages from a fresh configure"
bash scripts/package.sh
for package in "$tarball" "$deb" "$zip"; do
  [ -f "$package" ] || fail "$package was not built (its name carries the version $version)"
done

# ---- The files each package holds ----

# listed_files <list>: the expected files, comments left out.
listed_files() {
  grep -v '^#' "$1" | LC_ALL=C sort
}

# under_top <top>: the paths read on stdin, files only, relative to <top>;
# one outside it keeps its whole name, so that it shows as unexpected.
under_top() {
  grep -v '/$' | sed "s|^$1||" | LC_ALL=C sort
}

# same_files <package> <list> <actual>: the package holds the listed files.
same_files() {
  if ! diff -u --label "expected ($2)" --label "$1" <(listed_files "$2") "$3"; then
    fail "$1: its files differ from $2 (- missing, + not expected)"
  fi
  echo "$1: the $(wc -l <"$3") expected files"
}

step "package contents"
tar -tzf "$tarball" | under_top "$name-$version-Linux/" >"$work/tarball.files"
same_files "$tarball" scripts/package-contents/linux.txt "$work/tarball.files"
dpkg-deb --fsys-tarfile "$deb" | tar -t | under_top ./usr/ >"$work/deb.files"
same_files "$deb" scripts/package-contents/linux.txt "$work/deb.files"
unzip -Z1 "$zip" | under_top "$name-$version-win64/" >"$work/zip.files"
same_files "$zip" scripts/package-contents/windows.txt "$work/zip.files"

step "the .deb's control data"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: Version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# What the programs link, as dpkg-shlibdeps found it.
for library in libc6 libstdc++6; do
  [[ $depends == *"$library "* ]] || fail "$deb: Depends does not name $library: $depends"
done

# ---- Unpacked, away from the build ----

mkdir -p "$work/tarball" "$work/deb" "$work/zip" "$work/away"
tar -xzf "$tarball" -C "$work/tarball"
dpkg-deb -x "$deb" "$work/deb"
unzip -q "$zip" -d "$work/zip"
# The consumer's sources, for after the move.
cp -r "$root/examples/support_consumer" "$work/consumer-sources"
# The unpacked trees must not need the trees they were built in.
for tree in build/package build/package-mingw; do
  mv "$root/$tree" "$work/away/"
  moved+=("$root/$tree")
done

# no_build_paths <tree>: no file names the checkout, and every ELF run path
# starts at the file's own folder.
no_build_paths() {
  local found
  found=$(grep -rlF "$root" "$1" || true)
  [ -z "$found" ] || fail "files that name the checkout $root:"$'\n'"$found"
  local file runpath
  while IFS= read -r file; do
    file --brief "$file" | grep -q '^ELF' || continue
    runpath=$(readelf -d "$file" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
    local entry
    while IFS= read -r entry; do
      # shellcheck disable=SC2016 # $ORIGIN is the loader's, never the shell's
      [ -z "$entry" ] || [[ $entry == '$ORIGIN'* ]] || fail "$file: run path $runpath leaves its own folder"
    done < <(tr ':' '\n' <<<"$runpath")
    echo "${file#"$1"/}: run path ${runpath:-none}"
  done < <(find "$1" -type f)
}

# same_version <what> <version seen>
same_version() {
  [ "$2" = "$version" ] || fail "$1 says version '$2', project() says $version"
  echo "$1: $2"
}

# known_torque_step <csv>: the ground's torque M of torque_step.net at every
# step against tau * (1 - exp(-d*t/J)), the hub held at rest, 1 s in 1 ms.
known_torque_step() {
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    {
      rows++
      t = $col["time"]; error = $col["G1.M"] - 2 * (1 - exp(-0.5 * t / 0.1))
      if (error < 0) error = -error
      if (error > worst) worst = error
      if ($col["hub"] != 0) moving++
    }
    END {
      printf "torque_step.net: %d rows, largest |M - known| %.2e N·m\n", rows, worst
      exit !(rows == 1001 && worst < 5e-3 && moving == 0 && ("G1.M" in col))
    }' "$1" || fail "$1: the torque step does not follow its known answer"
}

# consumers <tree> <prefix> [toolchain]: an element project that finds the
# support library in <prefix> through CMake, and one through pkg-config.
consumers() {
  local tree=$1 prefix=$2 toolchain=${3:-}
  local build="$work/consumer-$tree" exe=""
  [ -z "$toolchain" ] || exe=.exe
  local args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  if [ -n "$toolchain" ]; then
    # A cross toolchain searches its own root only: the package is named.
    args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DRotationalGround_DIR="$prefix/lib/cmake/RotationalGround")
  else
    args+=(-DCMAKE_PREFIX_PATH="$prefix")
  fi
  cmake -S "$work/consumer-sources" -B "$build" "${args[@]}" >"$work/consumer-$tree.log" ||
    { cat "$work/consumer-$tree.log"; fail "$tree: the consumer does not configure"; }
  local found
  found=$(sed -n 's/^-- RotationalGround \([^ ]*\) from \(.*\)$/\1 \2/p' "$work/consumer-$tree.log")
  [ "${found#* }" = "$prefix/lib/cmake/RotationalGround" ] || fail "$tree: CMake found '${found#* }', not the package"
  same_version "$tree: CMake package" "${found%% *}"
  cmake --build "$build" >/dev/null || fail "$tree: the CMake consumer does not build"
  run_program "$tree" "$build/support_consumer$exe" || fail "$tree: the CMake consumer fails"

  # pkg-config sees this tree alone.
  local pc=(env PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= pkg-config)
  same_version "$tree: pkg-config" "$("${pc[@]}" --modversion rotational_support)"
  local cc=gcc cxx=g++ link=()
  if [ -n "$toolchain" ]; then
    # The program carries the compiler's runtime, as the toolchain's do.
    cc=x86_64-w64-mingw32-gcc-posix cxx=x86_64-w64-mingw32-g++-posix link=(-static)
  fi
  local cflags libs
  cflags=$("${pc[@]}" --cflags rotational_support)
  libs=$("${pc[@]}" --libs rotational_support)
  # shellcheck disable=SC2086 # the flags are words
  if ! { "$cc" -std=c11 $cflags -c "$work/consumer-sources/c_element.c" -o "$work/$tree-c_element.o" &&
    "$cxx" -std=c++20 $cflags "$work/consumer-sources/main.cpp" "$work/$tree-c_element.o" $libs "${link[@]}" \
      -o "$work/$tree-pc-consumer$exe"; }; then
    fail "$tree: the pkg-config consumer does not build"
  fi
  run_program "$tree" "$work/$tree-pc-consumer$exe" || fail "$tree: the pkg-config consumer fails"
}

# run_program <tree> <program> [arguments...]: the ZIP's programs run under
# Wine, the others directly, never with a library path of ours.
run_program() {
  local tree=$1
  shift
  if [ "$tree" = zip ]; then
    env -u LD_LIBRARY_PATH WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
      "$wine" "$@"
  else
    env -u LD_LIBRARY_PATH "$@"
  fi
}

# host_runs <tree> <folder> <host> <module>: in <folder>, the host's version,
# its check of the module, and every example netlist simulated.
host_runs() {
  local tree=$1 folder=$2 host=$3 module=$4 examples
  cd "$folder"
  examples=$(dirname "$host")/../share/$name/examples
  same_version "$tree: rotational_host --version" \
    "$(run_program "$tree" "$host" --version | tr -d '\r' | sed 's/^rotational_host //')"
  run_program "$tree" "$host" check "$module" >"$work/$tree-check.txt" ||
    { cat "$work/$tree-check.txt"; fail "$tree: rotational_host check $module fails"; }
  echo "$tree: check $(basename "$module"): $(grep -c '^PASS' "$work/$tree-check.txt") checks passed"
  local netlist csv
  for netlist in "$examples"/*.net; do
    csv="$work/$tree-$(basename "$netlist" .net).csv"
    run_program "$tree" "$host" simulate "$netlist" -o "$csv" >/dev/null ||
      fail "$tree: rotational_host simulate $netlist fails"
  done
  tr -d '\r' <"$work/$tree-torque_step.csv" >"$work/$tree-torque_step.unix.csv"
  known_torque_step "$work/$tree-torque_step.unix.csv"
  cd "$root"
}

for tree in tarball deb; do
  case $tree in
    tarball) prefix="$work/tarball/$name-$version-Linux" ;;
    deb) prefix="$work/deb/usr" ;;
  esac
  step "the $tree, unpacked"
  no_build_paths "$prefix"
  # From a folder of its own, by absolute paths.
  host_runs "$tree" "$work" "$prefix/bin/rotational_host" "$prefix/lib/rotational_ground.so"
  consumers "$tree" "$prefix"
done

step "the ZIP, unpacked, under Wine"
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
prefix="$work/zip/$name-$version-win64"
no_build_paths "$prefix"
run_program zip wineboot --init >/dev/null 2>&1 || fail "wineboot --init failed"
# From the unpacked bin folder, as a user would start it: the module by its
# file name beside the program.
host_runs zip "$prefix/bin" ./rotational_host.exe rotational_ground.dll

dll="$prefix/bin/rotational_ground.dll"
shown=${dll#"$work"/zip/}
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL="$dll" \
  -DEXPORTS=GetVersionNumber,UDCmodelOpt,UDMInit,ListNodeInfo2,UDMMain64 \
  -P tests/windows/check_dll_tables.cmake || fail "$shown: its export or import table is wrong"

# The version resource: its fixed part (file and product version as numbers)
# and its strings, as Windows shows them in the file's properties.
wrestool -x --raw --type=16 "$dll" >"$work/version.res" || fail "$shown: no version resource"
hex=$(od -An -tx1 -v "$work/version.res" | tr -d ' \n')
fixed=${hex#*bd04effe}
[ "$fixed" != "$hex" ] || fail "$shown: the version resource has no fixed file information"
# word <n>: the n-th 32-bit little-endian word after the signature.
word() {
  local w=${fixed:$((8 * $1)):8}
  echo $((16#${w:6:2}${w:4:2}${w:2:2}${w:0:2}))
}
numbers() {
  echo "$(($(word "$1") >> 16)).$(($(word "$1") & 0xffff)).$(($(word "$2") >> 16))"
}
same_version "$shown: fixed file version" "$(numbers 1 2)"
same_version "$shown: fixed product version" "$(numbers 3 4)"
# string_value <key>: the value after <key> in the resource's UTF-16 strings.
string_value() {
  strings -a -el "$work/version.res" | sed -n "/^$1\$/{n;p;q}"
}
same_version "$shown: FileVersion" "$(string_value FileVersion)"
same_version "$shown: ProductVersion" "$(string_value ProductVersion)"
description=$(string_value FileDescription)
[ -n "$description" ] || fail "$shown: the version resource has no FileDescription"
echo "$shown: FileDescription: $description"

step "the ZIP's support library in a Windows element project"
consumers zip "$prefix" "$root/cmake/toolchains/mingw-w64-x86_64.cmake"

echo
echo "check-packages: PASS - $(basename "$tarball"), $(basename "$deb") and $(basename "$zip"), version $version"
