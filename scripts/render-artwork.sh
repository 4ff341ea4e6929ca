#!/usr/bin/env bash
# Renders the page's pictures from their SVG sources in web/assets/artwork/ to
# the PNG sizes the pages use, and at twice that size for double-density
# screens (NAME@2x.png), then shrinks them to a palette. The window's
# blurred background becomes a JPEG instead: drawing its five wide blurs took
# the page's first paint about 150 ms in software, and a soft gradient keeps
# well in a few kilobytes of JPEG where a palette would band. The pictures
# are committed, so builds do not need this.
# Needs: rsvg-convert (librsvg2-bin), pngquant, pngtopnm (netpbm) and cjpeg
# (libjpeg-turbo-progs).
set -euo pipefail
cd "$(dirname "$0")/../web/assets"

for tool in rsvg-convert pngquant pngtopnm cjpeg; do
  command -v "$tool" >/dev/null || {
    echo "render-artwork: $tool missing (apt-get install librsvg2-bin pngquant netpbm libjpeg-turbo-progs)" >&2
    exit 1
  }
done

render() { # source output width height
  local source=$1 output=$2 width=$3 height=$4 raw
  raw=$(mktemp --suffix=.png)
  rsvg-convert --width "$width" --height "$height" "artwork/$source.svg" --output "$raw"
  # No dithering: flat drawings and gentle gradients stay clean and compress far better.
  pngquant 256 --nofs --speed 1 --strip --force --output "$output" "$raw"
  rm -f "$raw"
  echo "$output ${width}x${height} $(stat -c %s "$output") bytes"
}

render_photo() { # source output width height
  local source=$1 output=$2 width=$3 height=$4 raw
  raw=$(mktemp --suffix=.png)
  rsvg-convert --width "$width" --height "$height" "artwork/$source.svg" --output "$raw"
  pngtopnm "$raw" | cjpeg -quality 90 -optimize >"$output"
  rm -f "$raw"
  echo "$output ${width}x${height} $(stat -c %s "$output") bytes"
}

# Each at its own size and at twice that.
render_pair() { # name width height
  render "$1" "$1.png" "$2" "$3"
  render "$1" "$1@2x.png" $(($2 * 2)) $(($3 * 2))
}

# Shown at 80 × 80, so 512 px stays sharp at any density.
render icon icon.png 512 512
render_pair finished 177 120
render_pair install_carousel_1 436 236
render_pair install_carousel_2 368 213
render_pair install_carousel_3 381 271
render_photo background background.jpg 600 400
render_photo background background@2x.jpg 1200 800
