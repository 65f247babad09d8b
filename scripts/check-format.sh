#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the tree's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench -name '*.cpp' -o -name '*.h')
bad=$(echo "$files" | xargs -r clang-format --dry-run -Werror 2>&1 | grep -oE '^[^:]+\.(cpp|h)' | sort -u || true)
if [ -n "$bad" ]; then
  echo "These files differ from .clang-format (run: clang-format -i FILE):"
  echo "$bad"
  exit 1
fi
