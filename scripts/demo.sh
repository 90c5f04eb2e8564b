#!/usr/bin/env bash
# Runs the reference host on the sample files that the build generated.
set -euo pipefail
build="$1"
host="$build/fiohost"
echo "== format"
"$host" format
echo
while read -r name about; do
  echo "== $name: $about"
  "$host" info "$build/fixtures/$name" || true
  echo
done < "$build/fixtures/INDEX"
