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
  # The full image and the layers as PNG files beside the samples.
  stem="$build/demo/${name%.*}"
  mkdir -p "$build/demo"
  "$host" image "$build/fixtures/$name" "$stem.png" > /dev/null 2>&1 || true
  "$host" layers "$build/fixtures/$name" "$stem.layers" > /dev/null 2>&1 || true
done < "$build/fixtures/INDEX"
echo "== PNG files of the images and layers: $build/demo"
