#!/bin/sh
# Re-creates the game's short feedback sounds in assets/Audio with sox (authoring only; the WAVs
# are committed). 22050 Hz, mono, 16-bit. Sound_N is the game's sound number N.
set -eu
out="$(cd "$(dirname "$0")/.." && pwd)/assets/Audio"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fmt="-r 22050 -c 1 -b 16"

note() {  # note FILE SECONDS FREQ [WAVE]
  sox -n $fmt "$1" synth "$2" "${4:-sine}" "$3" fade 0.004 "$2" 0.03 vol 0.6
}

# 0: a soft click (interface taps).
sox -n $fmt "$out/Sound_0.wav" synth 0.03 square 1800 fade 0 0.03 0.025 vol 0.35
# 1: a coin blip, repeated while the score counts up.
note "$tmp/c1.wav" 0.045 1320
note "$tmp/c2.wav" 0.09 1760
sox "$tmp/c1.wav" "$tmp/c2.wav" "$out/Sound_1.wav"
# 2: stage cleared, a rising major arpeggio.
note "$tmp/a1.wav" 0.11 523.25 triangle
note "$tmp/a2.wav" 0.11 659.25 triangle
note "$tmp/a3.wav" 0.11 783.99 triangle
sox -n $fmt "$tmp/a4.wav" synth 0.5 triangle 1046.5 fade 0.004 0.5 0.35 vol 0.6
sox "$tmp/a1.wav" "$tmp/a2.wav" "$tmp/a3.wav" "$tmp/a4.wav" "$out/Sound_2.wav"
# 3: stage failed, a falling minor line.
note "$tmp/f1.wav" 0.16 392 triangle
note "$tmp/f2.wav" 0.16 311.13 triangle
sox -n $fmt "$tmp/f3.wav" synth 0.45 triangle 261.63-220 fade 0.004 0.45 0.3 vol 0.6
sox "$tmp/f1.wav" "$tmp/f2.wav" "$tmp/f3.wav" "$out/Sound_3.wav"
# 4: a pop (pickups).
sox -n $fmt "$out/Sound_4.wav" synth 0.07 sine 500-1500 fade 0 0.07 0.05 vol 0.7
# 5: a whoosh (gates, swipes).
sox -n $fmt "$out/Sound_5.wav" synth 0.4 pinknoise fade h 0.12 0.4 0.25 highpass 700 lowpass 5000 vol 0.5
# 6: a hit (obstacles): a low thump under a burst of noise.
sox -n $fmt "$tmp/h1.wav" synth 0.16 sine 110-55 fade 0 0.16 0.12 vol 0.9
sox -n $fmt "$tmp/h2.wav" synth 0.16 brownnoise fade 0 0.16 0.14 lowpass 900 vol 0.6
sox -m "$tmp/h1.wav" "$tmp/h2.wav" "$out/Sound_6.wav"
ls -l "$out"
