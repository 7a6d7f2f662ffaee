#!/usr/bin/env bash
# run-under-wine.sh with a stand-in for Wine that fails its first starts as
# a Wine process does when it cannot reach its server: such a start is made
# again, and a failure of the program itself is never repeated.
runner="$(dirname "${BASH_SOURCE[0]}")/../../cmake/toolchains/run-under-wine.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/run-under-wine-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The stand-in: its first LOST starts print Wine's client error and fail;
# the next one runs the "program", which prints its arguments and exits with
# the status it is given.
cat >"$work/wine" <<'STANDIN'
#!/usr/bin/env bash
count_file=$STANDIN_DIR/starts
starts=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
echo "$starts" >"$count_file"
if [ "$starts" -le "$LOST" ]; then
  echo "wine client error:0: recvmsg: Connection reset by peer" >&2
  exit 1
fi
echo "ran $*"
echo "the program's own error" >&2
exit "$STATUS"
STANDIN
chmod +x "$work/wine"

failed=0
# expect <lost starts> <program status> <status> <starts> <stdout>
expect() {
  local out status=0 starts
  rm -f "$work/starts"
  out=$(STANDIN_DIR=$work LOST=$1 STATUS=$2 bash "$runner" "$work/wine" test.exe --flag 2>"$work/stderr") || status=$?
  starts=$(cat "$work/starts")
  if [ "$status" -ne "$3" ] || [ "$starts" -ne "$4" ] || [ "$out" != "$5" ]; then
    echo "lost $1, program status $2: status $status after $starts starts with \"$out\"; expected $3 after $4 with \"$5\""
    cat "$work/stderr"
    failed=1
  fi
}

expect 0 0 0 1 "ran test.exe --flag"
expect 0 3 3 1 "ran test.exe --flag"
expect 1 0 0 2 "ran test.exe --flag"
expect 2 5 5 3 "ran test.exe --flag"
expect 3 0 1 3 ""

# The program's stderr still reaches the caller.
rm -f "$work/starts"
STANDIN_DIR=$work LOST=0 STATUS=0 bash "$runner" "$work/wine" x.exe 2>&1 >/dev/null | grep -q "the program's own error" ||
  { echo "the program's stderr did not reach the caller"; failed=1; }

[ "$failed" -eq 0 ] && echo "run-under-wine: a start that lost Wine's server is made again, twice at the most"
exit "$failed"
