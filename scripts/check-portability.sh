#!/usr/bin/env bash
# Checks that two builds of aisle-rush (say GCC with libstdc++ and clang with libc++) play, lay out
# and replay alike: the stage builder writes the same bytes for a few seeds, and an autopilot record
# made by each build replays to its end in the other.
# Usage: scripts/check-portability.sh FIRST_BINARY SECOND_BINARY
# The first may be the slow one (a sanitized build): it records all ten stages once and replays
# the second's record of stages 6 to 8, where the finales first parted when the builds differed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -ne 2 ]]; then
  echo "usage: $0 FIRST_BINARY SECOND_BINARY" >&2
  exit 2
fi
first=$1
second=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

for seed in 1 2 3; do
  for side in first second; do
    "${!side}" stage-builder --template Stage_Builder/Stage_Template --seed "$seed" --out "$work/$side-$seed.json" \
      >"$work/$side-$seed.log" 2>&1 || { cat "$work/$side-$seed.log" >&2; failed=1; }
  done
  if cmp -s "$work/first-$seed.json" "$work/second-$seed.json"; then
    echo "stage builder, seed $seed: the same bytes"
  else
    echo "stage builder, seed $seed: the two builds lay out different stages" >&2
    failed=1
  fi
done

# Each build records a run on its own seed and the other replays it; --ignore-build because a
# record names the build that made it, and these differ on purpose.
check_replay() {
  local maker=$1 player=$2 seed=$3 stages=$4
  local record="$work/$maker-run-$seed.jsonl"
  if ! "${!maker}" play --headless --autoplay --stages "$stages" --seed "$seed" --record "$record" \
      >"$work/$maker-run-$seed.out" 2>&1; then
    echo "autoplay, seed $seed, $maker build: not every stage was cleared" >&2
    cat "$work/$maker-run-$seed.out" >&2
    failed=1
    return
  fi
  if "${!player}" play --headless --replay "$record" --ignore-build >"$work/$player-replay-$seed.out" 2>&1; then
    echo "autoplay, seed $seed, stages $stages: the $maker build's record replays to its end in the $player build"
  else
    echo "autoplay, seed $seed: the $maker build's record does not replay in the $player build" >&2
    tail -n 5 "$work/$player-replay-$seed.out" >&2
    failed=1
  fi
}
check_replay first second 1 1-10
check_replay second first 2 6-8

exit "$failed"
