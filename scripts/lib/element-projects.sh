# shellcheck shell=bash
# Element projects built out of this tree against an unpacked package, as an
# element author builds them: the package's template and example elements,
# copied out of it; a plain C module from the interface's header alone; and
# the ground's own folder, whose module must be the one the package ships.
# Each module must export the five entry points and nothing else, is checked
# by the package's own host, and a project's netlist
# simulated, its columns held to each other as it says
# (scripts/check-agreement.sh). Sourced by scripts/check-packages.sh, whose
# work folder, fail and run_program it uses.
#
#   element_projects <tree> <prefix>
#
# <tree> is tarball, deb or zip, <prefix> the unpacked package's top. The ZIP
# cross-builds with MinGW-w64 through the toolchain file it ships, and its
# programs run under Wine. Any file the projects need that the package lacks
# fails the build, and with it the leg.

# element_project <tree> <prefix> <toolchain> <sources> <module> <answer>
# [cmake args]: configures and builds the project in <sources> (a copy of
# its own, as an author makes it) with warnings as errors, and checks the
# module <module> it makes, with --answer <answer> when that is not empty,
# as the user's guide shows it.
element_project() {
  local tree=$1 prefix=$2 toolchain=$3 sources=$4 module=$5 answer=$6
  shift 6
  local project="$work/elements-$tree/$module"
  mkdir -p "$work/elements-$tree"
  cp -r "$sources" "$project" || fail "$tree: no element project at $sources"
  # Release at -O2, as the packages are built.
  local args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DROTATIONAL_GROUND_WARNINGS_AS_ERRORS=ON
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF "$@")
  local suffix=.so
  if [ -n "$toolchain" ]; then
    # The package's own toolchain file finds the package by itself.
    args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
    suffix=.dll
  else
    args+=(-DCMAKE_PREFIX_PATH="$prefix")
  fi
  local log="$work/elements-$tree-$module.log"
  cmake -S "$project" -B "$project/build" "${args[@]}" >"$log" 2>&1 ||
    { cat "$log"; fail "$tree: the element project $module does not configure"; }
  local found
  found=$(sed -n 's/^RotationalGround_DIR:[A-Z]*=//p' "$project/build/CMakeCache.txt")
  [ "$found" = "$prefix/lib/cmake/RotationalGround" ] || fail "$tree: $module found the package at '$found'"
  cmake --build "$project/build" >>"$log" 2>&1 || { cat "$log"; fail "$tree: the element project $module does not build"; }
  [ -f "$project/build/$module$suffix" ] || fail "$tree: $module made no $module$suffix"
  local exported
  exported=$(exports_of "$project/build/$module$suffix")
  [ "$exported" = "$(entry_points)" ] ||
    fail "$tree: $module$suffix exports $(echo $exported), not exactly the entry points $(echo $(entry_points))"
  local host="$prefix/bin/rotational_host"
  [ -z "$toolchain" ] || host="$prefix/bin/rotational_host.exe"
  local check=(check "build/$module$suffix")
  [ -z "$answer" ] || check+=(--answer "$answer")
  # From the project's folder, by a relative path, as the ZIP's host under
  # Wine takes it.
  (cd "$project" && run_program "$tree" "$host" "${check[@]}") >"$work/elements-$tree-$module-check.txt" ||
    { cat "$work/elements-$tree-$module-check.txt"; fail "$tree: rotational_host check $module$suffix fails"; }
  if [ -n "$answer" ]; then
    grep -q "^NOTE  host requests 1-3: .*answered with a text" "$work/elements-$tree-$module-check.txt" ||
      fail "$tree: check --answer $answer did not answer $module$suffix's request with its text"
  fi
  echo "$tree: $module$suffix built against the package: check${answer:+ --answer $answer}: $(tr -d '\r' \
    <"$work/elements-$tree-$module-check.txt" | sed -n 's/^summary: //p')"
  [ -f "$project/$module.net" ] || return 0
  (cd "$project" && run_program "$tree" "$host" simulate "$module.net" -o "$module.csv" >/dev/null) ||
    fail "$tree: rotational_host simulate $module.net fails"
  bash "$root/scripts/check-agreement.sh" "$project/$module.net" "$project/$module.csv" | sed "s/^/$tree: $module.net: /" ||
    fail "$tree: $module.net: its columns do not agree"
}

# entry_points: the names a module exports, one a line, sorted, from the
# tree's one list of them (cmake/RotationalGroundEntryPoints.cmake).
entry_points() {
  printf 'include("%s")\nlist(JOIN ROTATIONAL_GROUND_ENTRY_POINTS "\\n" names)\nmessage("${names}")\n' \
    "$root/cmake/RotationalGroundEntryPoints.cmake" >"$work/entry_points.cmake"
  cmake -P "$work/entry_points.cmake" 2>&1 | LC_ALL=C sort
}

# exports_of <module>: the names a module's export table holds (a DLL's) or
# its dynamic symbol table defines (an ELF module's), one a line, sorted.
exports_of() {
  case $1 in
    *.dll) x86_64-w64-mingw32-objdump -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' ;;
    *) nm -D --defined-only "$1" | awk '{ print $3 }' ;;
  esac | LC_ALL=C sort
}

# image_base <file>: a DLL's preferred load address, 0 for an ELF module.
image_base() {
  local base
  base=$(x86_64-w64-mingw32-objdump -p "$1" 2>/dev/null | sed -n 's/^ImageBase[[:space:]]*//p')
  echo $((16#${base:-0}))
}

# same_code <tree> <built> <shipped>: two modules whose code sections hold
# the same bytes. A DLL's linker picks its preferred address from the
# file's path, so there the absolute addresses its code section holds (its
# constructor list) may differ by the two addresses' difference, and only by that.
same_code() {
  local tree=$1 objcopy=objcopy
  [ "$tree" != zip ] || objcopy=x86_64-w64-mingw32-objcopy
  "$objcopy" -O binary --only-section=.text "$2" "$work/built.text" &&
    "$objcopy" -O binary --only-section=.text "$3" "$work/shipped.text" || fail "$tree: no code section in $2 or $3"
  local delta=0
  [ "$tree" != zip ] || delta=$(($(image_base "$3") - $(image_base "$2")))
  local built shipped differing=0
  while read -r built shipped; do
    [ "$built" = "$shipped" ] && continue
    [ $((16#$shipped - 16#$built)) -eq "$delta" ] && [ "$delta" -ne 0 ] ||
      fail "$tree: the ground built against the package differs from the module it ships"
    differing=$((differing + 1))
  done < <(paste -d ' ' <(od -An -v -t x8 -w8 "$work/built.text") <(od -An -v -t x8 -w8 "$work/shipped.text"))
  [ "$(stat -c %s "$work/built.text")" = "$(stat -c %s "$work/shipped.text")" ] ||
    fail "$tree: the ground built against the package has code of another size than the module it ships"
  echo "$tree: the ground built from its folder against the package has the shipped module's code," \
    "$(stat -c %s "$work/built.text") bytes, of which $differing words are addresses moved with the load address"
}

element_projects() {
  local tree=$1 prefix=$2 toolchain="" shared="$2/share/rotational_ground"
  [ "$tree" != zip ] || toolchain="$shared/toolchains/mingw-w64-x86_64.cmake"
  # The elements that read request 1, checked as the guide shows; the
  # tree's own tests check them without an answer.
  element_project "$tree" "$prefix" "$toolchain" "$shared/template" my_damper 1=500m
  local element
  for element in damper torque_source; do
    element_project "$tree" "$prefix" "$toolchain" "$shared/examples/elements/$element" "$element" 1=500m
  done
  element_project "$tree" "$prefix" "$toolchain" "$root/tests/contract" plain_c_damper ""
  element_project "$tree" "$prefix" "$toolchain" "$root/tests/contract/ground" rotational_ground "" \
    -DGROUND_DIR="$root/elements/ground"
  local suffix=.so shipped="$prefix/lib/rotational-ground/rotational_ground.so"
  [ -z "$toolchain" ] || { suffix=.dll shipped="$prefix/bin/rotational_ground.dll"; }
  same_code "$tree" "$work/elements-$tree/rotational_ground/build/rotational_ground$suffix" "$shipped"
}
