#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite qt6-qpa-plugins libgl-dev qt6-webengine-dev
  libgmime-3.0-dev libcurl4-openssl-dev libxlsxwriter-dev libminizip-dev libsodium-dev libsqlite3-dev libssl-dev
  libgtest-dev sqlite3 xdg-utils clang-format poppler-utils mdbtools
  libgumbo-dev libxcb1-dev
  ccache
  python3 python3-pyftpdlib python3-openssl python3-aiosmtpd python3-openpyxl
  python3-fusepy fuse3
  vsftpd openssl
  libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3 libacl1 libcap2
  perl nodejs
  xvfb xauth fonts-dejavu-core openbox xdotool x11-utils
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-dejavu
  qt6-webengine-dev
)

# Only for the benchmarks (scripts/install-deps.sh --bench): what bench/ftp compares with, what
# bench/intake's bench_fetch compares the fetch with, and the C SMTP sink (postfix's smtp-sink)
# bench/sending's bench_send runs against.
if [ "${1:-}" = "--bench" ]; then
  packages+=(lftp notmuch)
  # postfix takes the place of any other mail server package: where one is there, the
  # bench runs without smtp-sink rather than remove it.
  other_mta="$(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' 2>/dev/null |
    awk '$1 == "ii" && $2 != "postfix" && / mail-transport-agent/ { print $2 }')"
  if [ -z "$other_mta" ]; then
    packages+=(postfix)
  else
    echo "install-deps: $other_mta is installed; postfix (smtp-sink) left out" >&2
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  # A new postfix stays unconfigured: only its smtp-sink is wanted, no mail server on port 25.
  if [[ " ${missing[*]} " == *" postfix "* ]]; then
    echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
  fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [[ " ${missing[*]} " == *" postfix "* ]] && command -v systemctl >/dev/null; then
    $SUDO systemctl disable --now postfix >/dev/null 2>&1 || true
  fi
  # The tests start vsftpd with configs of their own; no FTP server of the system on port 21.
  if [[ " ${missing[*]} " == *" vsftpd "* ]] && command -v systemctl >/dev/null; then
    $SUDO systemctl disable --now vsftpd >/dev/null 2>&1 || true
  fi
fi

# Real Access files for the import tests (mdbtools cannot write one). Two Debian
# packages ship such files as examples; they are unpacked, not installed, so a
# system whose dpkg leaves out /usr/share/doc still has them. The tests read them
# from this folder (LQ_MDB_FIXTURES, as in tests/import).
fixtures="${LQ_MDB_FIXTURES:-/opt/lumenquill-fixtures/mdb}"
if [ ! -f "$fixtures/Monitor.mdb" ] || [ ! -f "$fixtures/testodbc.mdb" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  fetch() { (cd "$work" && chmod 777 . && apt-get download -qq mrtg-contrib fp-units-db-3.2.2 >/dev/null); }
  # The package lists may be missing or stale when every package above was already installed.
  fetch || { $SUDO apt-get update -qq && fetch; }
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/x"; done
  $SUDO mkdir -p "$fixtures"
  $SUDO cp "$work/x/usr/share/doc/mrtg-contrib/examples/contrib/monitor/Monitor.mdb" "$fixtures/Monitor.mdb"
  gunzip -c "$work/x/usr/share/doc/fp-units-db/3.2.2/examples/odbc/testodbc.mdb.gz" >"$work/testodbc.mdb"
  $SUDO cp "$work/testodbc.mdb" "$fixtures/testodbc.mdb"
  $SUDO chmod 644 "$fixtures/Monitor.mdb" "$fixtures/testodbc.mdb"
fi

# proftpd for tests/ftp (a server with rules on single names). Its package conflicts with vsftpd's
# (both are "ftp-server") and would start a server on port 21, so it is unpacked, not installed:
# the tests run its binary from this folder (LQ_PROFTPD, as in tests/ftp) with configs of their
# own; the libraries it needs are in the package list above.
proftpd_dir="${LQ_PROFTPD:-/opt/lumenquill-fixtures/proftpd}"
if [ ! -x "$proftpd_dir/usr/sbin/proftpd" ]; then
  pwork="$(mktemp -d)"
  trap 'rm -rf "${work:-}" "$pwork"' EXIT
  pfetch() { (cd "$pwork" && chmod 777 . && apt-get download -qq proftpd-core >/dev/null); }
  pfetch || { $SUDO apt-get update -qq && pfetch; }
  $SUDO mkdir -p "$proftpd_dir"
  $SUDO dpkg-deb -x "$pwork"/proftpd-core_*.deb "$proftpd_dir"
fi
