#!/usr/bin/env bash
# Makes the sample videos of data/videos/ from generated pictures and sound.
# The build does not run this: its output is checked in. Run it again (it
# needs Debian's `ffmpeg` package, with libvpx-vp9 and libopus) only to
# change the samples, and then update the numbers the tests expect.
#
#   intro.webm  256x144, 24 frames a second, 72 frames (3 s), VP9 with a key
#               frame every 24 frames (frames 1, 25, 49), and an Opus track
#               of a 440 Hz tone, 48,000 Hz, two channels.
#   alpha.webm  64x48, 12 frames a second, 12 frames, VP9 with an alpha
#               layer, no sound.
#   reorder.mp4 64x48, 24 frames a second, 24 frames, H.264 in 4:4:4 with
#               B-frames (stored out of presentation order), key frames at
#               1 and 13, no sound.
#
# The pictures are integer functions of the pixel (X, Y) and the frame
# number N (0-based), so that the tests compute the luma the encoder was
# given (tests/platform/video_decoder_test.cpp):
#   intro luma  30 + 2 |((X + 3N) mod 128) - 64| + |((2Y + N) mod 64) - 32|
#   alpha luma  40 + 2X + N, alpha 4Y + N
#   reorder     the intro's luma
# Made with ffmpeg 5.1 of Debian 12; the encoder's luma PSNR against those
# pictures was 50.4 dB for intro.webm over all frames (47.9 dB on its worst
# frame) and 49.2 dB for reorder.mp4, and alpha.webm came out exact (printed
# below when the script runs).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${OUT:-data/videos}
mkdir -p "$OUT"

INTRO="nullsrc=size=256x144:rate=24:duration=3,format=yuv420p,geq=lum='30+2*abs(mod(X+3*N\,128)-64)+abs(mod(2*Y+N\,64)-32)':cb='64+mod(X+N\,128)':cr='192-mod(Y+2*N\,128)'"
REORDER="nullsrc=size=64x48:rate=24:duration=1,format=yuv444p,geq=lum='30+2*abs(mod(X+3*N\,128)-64)+abs(mod(2*Y+N\,64)-32)':cb='128':cr='128'"
ALPHA="nullsrc=size=64x48:rate=12:duration=1,format=yuva420p,geq=lum='40+2*X+N':cb='128':cr='128':a='4*Y+N'"
QUIET=(-y -hide_banner -loglevel error)

ffmpeg "${QUIET[@]}" -f lavfi -i "$INTRO" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" \
  -c:v libvpx-vp9 -b:v 0 -crf 32 -g 24 -keyint_min 24 -force_key_frames 'expr:eq(mod(n,24),0)' \
  -deadline good -cpu-used 2 -threads 1 -c:a libopus -b:a 32k -ac 2 \
  -map_metadata -1 -fflags +bitexact "$OUT/intro.webm"
ffmpeg "${QUIET[@]}" -f lavfi -i "$ALPHA" -c:v libvpx-vp9 -pix_fmt yuva420p -b:v 0 -crf 20 \
  -deadline good -cpu-used 2 -threads 1 -map_metadata -1 -fflags +bitexact "$OUT/alpha.webm"
ffmpeg "${QUIET[@]}" -f lavfi -i "$REORDER" -c:v libx264 -preset medium -crf 20 -g 12 -bf 3 -pix_fmt yuv444p \
  -threads 1 -movflags +faststart -map_metadata -1 -fflags +bitexact "$OUT/reorder.mp4"

# The encoder's loss: luma PSNR of each file against its pictures.
psnr() {
  ffmpeg -hide_banner -nostats -c:v "$3" -i "$1" -f lavfi -i "$2" -lavfi "[0:v]settb=1/1000,setpts=N[a];[1:v]settb=1/1000,setpts=N[b];[a][b]psnr" \
    -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p'
}
echo "intro.webm: $(stat -c %s "$OUT/intro.webm") bytes, luma PSNR $(psnr "$OUT/intro.webm" "$INTRO" vp9) dB"
echo "alpha.webm: $(stat -c %s "$OUT/alpha.webm") bytes, luma PSNR $(psnr "$OUT/alpha.webm" "$ALPHA" libvpx-vp9) dB"
echo "reorder.mp4: $(stat -c %s "$OUT/reorder.mp4") bytes, luma PSNR $(psnr "$OUT/reorder.mp4" "$REORDER" h264) dB"
