#!/usr/bin/env bash
# Renders the page's pictures from their SVG sources in web/assets/artwork/ to
# the PNG sizes the pages use, then shrinks them to a palette (the stored page
# set has a size budget). The PNGs are committed, so builds do not need this.
# Needs: rsvg-convert (librsvg2-bin) and pngquant.
set -euo pipefail
cd "$(dirname "$0")/../web/assets"

for tool in rsvg-convert pngquant; do
  command -v "$tool" >/dev/null || { echo "render-artwork: $tool missing (apt-get install librsvg2-bin pngquant)" >&2; exit 1; }
done

render() { # name width height
  local name=$1 width=$2 height=$3 raw
  raw=$(mktemp --suffix=.png)
  rsvg-convert --width "$width" --height "$height" "artwork/$name.svg" --output "$raw"
  # No dithering: flat drawings and gentle gradients stay clean and compress far better.
  pngquant 256 --nofs --speed 1 --strip --force --output "$name.png" "$raw"
  rm -f "$raw"
  echo "$name.png ${width}x${height} $(stat -c %s "$name.png") bytes"
}

# Shown at 80 × 80: twice that stays sharp on a double-density screen.
render icon 160 160
render finished 177 120
render install_carousel_1 436 236
render install_carousel_2 368 213
render install_carousel_3 381 271
