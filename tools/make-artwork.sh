#!/usr/bin/env bash
# Regenerates the launcher's artwork from Debian tools only:
#   dist/background.png    1519x855, 8-bit RGB   (page background)
#   dist/logo_velmor.png   520x227, 8-bit RGBA   (name lettering)
#   icons/32x32.png, icons/128x128.png, icons/icon.png (512x512), icons/icon.ico
#   icons/48x48.png, icons/64x64.png, icons/256x256.png (with 128 and 512: the installed
#   hicolor icons)
#
# Needs: imagemagick (convert), fonts-urw-base35 (P052 Bold, a Palatino-style roman).
# Every random texture starts from a fixed value, so a run gives the same pictures again.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
FONT=${ARTWORK_FONT:-/usr/share/fonts/opentype/urw-base35/P052-Bold.otf}
NAME_HEAD=VELMORO   # the name in capitals, split before its last letter,
NAME_TAIL=T         # which is painted red

command -v convert >/dev/null || { echo "make-artwork: needs ImageMagick (apt-get install imagemagick)" >&2; exit 1; }
[ -f "$FONT" ] || { echo "make-artwork: font $FONT missing (apt-get install fonts-urw-base35)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Small, reproducible PNGs: no timestamps or text chunks.
png_opts=(-strip -define png:exclude-chunks=date,time -define png:compression-level=9)

# ---------------------------------------------------------------------------
# lettering OUT POINTSIZE TRACKING GLOW
# The name in silver with a red last letter, a dark rim and a soft outer glow,
# on a transparent canvas trimmed to the lettering plus a margin for the glow.
lettering() {
  local out=$1 size=$2 track=$3 glow=$4
  local opts=(-background black -fill white -font "$FONT" -pointsize "$size" -kerning "$track")

  # The margin leaves room for the glow to fade out before the canvas edge.
  local margin=$((size / 2))
  convert "${opts[@]}" label:"$NAME_HEAD$NAME_TAIL" -trim +repage \
    -bordercolor black -border "$margin" word.png
  local w h head
  w=$(convert word.png -format %w info:)
  h=$(convert word.png -format %h info:)
  head=$(convert "${opts[@]}" label:"$NAME_HEAD" -trim +repage -format %w info:)
  # Split halfway into the gap between the last two letters.
  local split=$((margin + head + track / 2 + size / 40))

  # Chrome: bright top, a dark horizon just under the middle, lighter again below.
  local top=$((h * 52 / 100)) bottom
  bottom=$((h - top))
  convert \( -size "${w}x${top}" gradient:'#ffffff'-'#a7a1b6' \) \
          \( -size "${w}x${bottom}" gradient:'#5a5368'-'#ece9f3' \) -append silver.png
  convert \( -size "${w}x${top}" gradient:'#ff8a78'-'#c8202c' \) \
          \( -size "${w}x${bottom}" gradient:'#6e0710'-'#f0404a' \) -append red.png
  convert silver.png \( red.png -crop "$((w - split))x${h}+${split}+0" +repage \) \
    -geometry "+${split}+0" -composite paint.png

  convert paint.png word.png -alpha off -compose CopyOpacity -composite face.png
  # A dark rim around each letter keeps the silver readable on any ground.
  convert word.png -morphology Dilate Disk:$((size / 40 + 1)) rimmask.png
  convert -size "${w}x${h}" xc:'#140a1f' rimmask.png -alpha off -compose CopyOpacity -composite rim.png
  # Bevel: light from the upper left on the letter faces, kept inside the letters.
  convert word.png -blur 0x$((size / 50 + 1)) -shade 135x40 -normalize -level 35%,100% bevel.png
  convert face.png bevel.png -compose Overlay -composite \
    word.png -alpha off -compose CopyOpacity -composite face.png
  convert word.png -morphology Dilate Disk:$((size / 14 + 1)) -blur 0x$((size / 9 + 1)) \
    -evaluate multiply "$glow" glowmask.png
  convert -size "${w}x${h}" xc:'#9a48e6' glowmask.png -alpha off -compose CopyOpacity -composite halo.png

  convert halo.png rim.png -compose Over -composite face.png -compose Over -composite "$out"
}

# ---------------------------------------------------------------------------
# Logo: the lettering over a thin ornament, centred on a 520x227 transparent canvas.
make_logo() {
  lettering logo_word.png 110 6 0.4
  convert logo_word.png -trim +repage -bordercolor none -border 14 -resize '516x150>' logo_word.png
  convert -size 520x227 xc:none \
    logo_word.png -gravity center -geometry +0-14 -composite \
    \( -size 300x3 gradient:none-'#c9c4d6' \( -size 300x3 gradient:'#c9c4d6'-none \) +append \
       -resize 330x2\! \) -gravity center -geometry +0+58 -composite \
    -fill '#d23a3a' -stroke '#140a1f' -strokewidth 1 \
    -draw "polygon 260,162 266,168 260,174 254,168" \
    "${png_opts[@]}" PNG32:"$root/dist/logo_velmor.png"
}

# ---------------------------------------------------------------------------
# Background: night sky in violet, a glow behind the name, a misty mountain
# range, and a dark lower third where the page puts its cards.
make_background() {
  local W=1519 H=855

  convert -size ${W}x${H} gradient:'#1c0a31'-'#06030a' sky.png

  # Glow behind the title.
  convert -size 1300x620 radial-gradient:white-black -evaluate pow 1.8 -evaluate multiply 0.8 \
    -background black -gravity center -extent ${W}x${H}+0+170 glowmask.png
  convert -size ${W}x${H} xc:'#6a2aa8' glowmask.png -alpha off -compose CopyOpacity -composite glow.png

  # Nebula wisps, faded out towards the bottom.
  convert -seed 11 -size 380x214 plasma:fractal -colorspace Gray -blur 0x6 -auto-level \
    -sigmoidal-contrast 6x62% -resize ${W}x${H}\! neb.png
  convert -size ${W}x${H} gradient:white-black -evaluate pow 1.4 fade.png
  convert neb.png fade.png -compose Multiply -composite -evaluate multiply 0.32 nebmask.png
  convert -size ${W}x${H} gradient:'#b04adf'-'#5a2aa8' nebmask.png -alpha off \
    -compose CopyOpacity -composite neb.png

  # Stars, sparse and small, only in the sky.
  convert -seed 5 -size ${W}x${H} xc:black +noise Random -channel G -separate +channel \
    -threshold 99.87% -morphology Dilate Disk:0.8 -blur 0x0.7 \
    fade.png -compose Multiply -composite stars.png

  # Mountain ridges from a fixed random walk.
  ridge() { # start base amplitude step
    awk -v start="$1" -v base="$2" -v amp="$3" -v step="$4" -v W=$W -v H=$H 'BEGIN {
      srand(start); y = base; printf "polygon 0,%d", H;
      for (x = 0; x <= W + step; x += step) {
        y += (rand() - 0.5) * amp;
        if (y < base - amp * 2) y = base - amp * 2;
        if (y > base + amp * 2) y = base + amp * 2;
        printf " %d,%d", x, y;
      }
      printf " %d,%d", W, H;
    }'
  }
  # mountains NAME RIDGE TOP BOTTOM RIM: a ridge filled with a vertical gradient
  # and a faint violet rim where it meets the sky.
  mountains() {
    convert -size ${W}x${H} xc:black -fill white -draw "$2" -blur 0x0.8 "$1.mask.png"
    convert -size ${W}x${H} gradient:"$3"-"$4" "$1.mask.png" -alpha off \
      -compose CopyOpacity -composite "$1.body.png"
    convert "$1.mask.png" -morphology EdgeIn Diamond:2 -blur 0x1.5 -evaluate multiply "$5" "$1.rimmask.png"
    convert -size ${W}x${H} xc:'#b27be8' "$1.rimmask.png" -alpha off \
      -compose CopyOpacity -composite "$1.rim.png"
    convert "$1.body.png" "$1.rim.png" -compose Over -composite "$1.png"
  }
  mountains far "$(ridge 3 420 44 26)" '#2e1647' '#120920' 0.45
  mountains near "$(ridge 8 505 38 19)" '#1b0e2b' '#07040c' 0.3
  # Mist between the ridges.
  convert -size ${W}x160 gradient:none-'#5b2b8a' \( -size ${W}x120 gradient:'#5b2b8a'-none \) -append \
    -channel A -evaluate multiply 0.45 +channel \
    -background none -gravity north -extent ${W}x${H}+0-340 mist.png

  # The lower part goes nearly black for the cards.
  convert -size ${W}x$((H * 45 / 100)) xc:none \
    \( -size ${W}x$((H * 55 / 100)) gradient:none-'#05030a' \) -append shade.png

  lettering bg_word.png 176 10 0.85
  convert bg_word.png -resize '1120x600>' bg_word.png

  convert sky.png \
    glow.png -compose Screen -composite \
    neb.png -compose Screen -composite \
    stars.png -compose Screen -composite \
    far.png -compose Over -composite \
    mist.png -compose Screen -composite \
    near.png -compose Over -composite \
    shade.png -compose Over -composite \
    bg_word.png -gravity center -geometry +0-245 -compose Over -composite \
    -alpha off -depth 8 "${png_opts[@]}" PNG24:"$root/dist/background.png"
}

# ---------------------------------------------------------------------------
# Icons: a violet rounded tile with a silver V and a red gem, drawn at 512 px.
make_icons() {
  local S=512
  convert -size ${S}x${S} xc:none -fill white -draw "roundrectangle 16,16 495,495 96,96" tile.png
  convert -size ${S}x${S} radial-gradient:'#6a2aa8'-'#12081e' tilefill.png
  convert tilefill.png tile.png -alpha off -compose CopyOpacity -composite tilebody.png
  convert -size ${S}x${S} xc:none -fill none -stroke '#b58be0' -strokewidth 10 \
    -draw "roundrectangle 22,22 489,489 90,90" tileborder.png

  convert -background black -fill white -font "$FONT" -pointsize 400 label:V -trim +repage vmask.png
  local vw vh
  vw=$(convert vmask.png -format %w info:)
  vh=$(convert vmask.png -format %h info:)
  convert \( -size "${vw}x$((vh / 2))" gradient:'#ffffff'-'#a7a1b6' \) \
          \( -size "${vw}x$((vh - vh / 2))" gradient:'#5a5368'-'#ece9f3' \) -append \
          vmask.png -alpha off -compose CopyOpacity -composite vface.png
  convert vmask.png -morphology Dilate Disk:9 vrim.png
  convert -size "${vw}x${vh}" xc:'#140a1f' vrim.png -alpha off -compose CopyOpacity -composite vrim.png
  convert vrim.png vface.png -compose Over -composite v.png

  convert tilebody.png tileborder.png -compose Over -composite \
    v.png -gravity center -geometry +0-22 -compose Over -composite \
    -fill '#e0303a' -stroke '#140a1f' -strokewidth 6 \
    -draw "polygon 256,392 292,428 256,464 220,428" \
    "${png_opts[@]}" PNG32:"$root/icons/icon.png"

  for size in 48 64 128 256; do
    convert "$root/icons/icon.png" -filter Lanczos -resize ${size}x${size} "${png_opts[@]}" \
      PNG32:"$root/icons/${size}x${size}.png"
  done
  convert "$root/icons/icon.png" -filter Lanczos -resize 32x32 -unsharp 0x0.6 "${png_opts[@]}" PNG32:"$root/icons/32x32.png"
  convert "$root/icons/icon.png" -define icon:auto-resize=256,128,64,48,32,16 "$root/icons/icon.ico"
}

mkdir -p "$root/dist" "$root/icons"
make_logo
make_background
make_icons
echo "artwork written to $root/dist and $root/icons"
