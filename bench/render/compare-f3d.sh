#!/usr/bin/env bash
# One-shot render of the benchmark's 1-million-triangle sphere to PNG at 640x480: f3d (Debian's
# package, under a private Xvfb: it crashes with no display) beside `vistel --render`.
#   bench/render/compare-f3d.sh [BUILD_DIR]      default: build
# Prints one line per program: `case=oneshot-PROGRAM triangles=1000000 seconds=X` (best of 3).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
work=$(mktemp -d)
xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

"$build/bench/render/render_bench" --frames 1 --write-obj "$work/sphere.obj" >/dev/null

best_of_3() {
    local best=
    for _ in 1 2 3; do
        local start end t
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
        end=$(date +%s%N)
        t=$(( (end - start) / 1000000 ))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    printf '%d.%03d' $((best / 1000)) $((best % 1000))
}

if [ -x "$build/bin/vistel" ]; then
    s=$(best_of_3 "$build/bin/vistel" --render "$work/vistel.png" --size 640x480 "$work/sphere.obj") &&
        echo "case=oneshot-vistel triangles=1000000 seconds=$s"
else
    echo "vistel not built in $build: skipped" >&2
fi

if command -v f3d >/dev/null && command -v Xvfb >/dev/null; then
    for n in $(seq 150 190); do
        if [ ! -e "/tmp/.X$n-lock" ]; then
            Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
            xvfb_pid=$!
            break
        fi
    done
    sleep 0.5
    s=$(DISPLAY=":$n" best_of_3 f3d --output="$work/f3d.png" --resolution=640,480 "$work/sphere.obj") &&
        echo "case=oneshot-f3d triangles=1000000 seconds=$s"
else
    echo "f3d or Xvfb missing (apt-get install f3d): skipped" >&2
fi
