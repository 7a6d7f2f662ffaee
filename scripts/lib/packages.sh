# ensure_packages <package>...: makes sure the Debian packages are installed.
# As root, installs what is missing (one apt-get update per run); otherwise
# names the missing packages and returns 1.
_apt_updated=0

missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || echo "$package"
  done
}

ensure_packages() {
  local missing
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (install them with: sudo apt-get install $(echo $missing)):" >&2
    echo "  $(echo $missing)" >&2
    return 1
  fi
  if [ "$_apt_updated" -eq 0 ]; then
    apt-get update -qq || return 1
    _apt_updated=1
  fi
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null || return 1
}
