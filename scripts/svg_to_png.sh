#!/usr/bin/env bash
# Renders an SVG chart to PNG with headless Chromium: svg_to_png.sh IN.svg OUT.png
set -euo pipefail
in="$(realpath "$1")"
out="$(realpath -m "$2")"
size=$(sed -n "s/.*<svg[^>]* width='\([0-9]*\)' height='\([0-9]*\)'.*/\1,\2/p" "$in" | head -1)
if ! command -v chromium > /dev/null; then echo "chromium missing: $out not written"; exit 0; fi
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size="${size:-900,500}" \
  --screenshot="$out" "file://$in" > /dev/null 2>&1
echo "wrote $out"
