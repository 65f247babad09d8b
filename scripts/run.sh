#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. Extra arguments go to
# the program (e.g. --home DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec ./build/src/lumenquill "$@"
