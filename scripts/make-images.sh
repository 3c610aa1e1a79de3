#!/usr/bin/env bash
# Draws the window icon and the login logo (run once; the images are committed).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p res daw-assets

draw() { # size output
    local s=$1 out=$2 r=$(( $1 / 6 ))
    convert -size "${s}x${s}" xc:none \
        \( -size "${s}x${s}" gradient:'#00d4ff-#16213e' \) \
        \( -size "${s}x${s}" xc:none -fill white -draw "roundrectangle 0,0,$((s-1)),$((s-1)),$r,$r" \) \
        -delete 0 -alpha off -compose CopyOpacity -composite \
        -fill none -stroke white -strokewidth $(( s / 24 )) \
        -draw "fill none path 'M $((s*2/10)),$((s/2)) L $((s*3/10)),$((s*3/10)) L $((s*4/10)),$((s*7/10)) L $((s*5/10)),$((s*2/10)) L $((s*6/10)),$((s*8/10)) L $((s*7/10)),$((s*35/100)) L $((s*8/10)),$((s/2))'" \
        "$out"
}

draw 256 res/icon1.png
draw 400 /tmp/lumivard-logo.png
convert /tmp/lumivard-logo.png -background '#1a1a2e' -flatten -quality 90 daw-assets/lumivard-logo.jpg
rm -f /tmp/lumivard-logo.png
