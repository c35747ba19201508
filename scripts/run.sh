#!/usr/bin/env bash
# Sets up, builds (release) and starts Kelo Studio.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# Before the build, which takes long: without a display the window cannot open anyway.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open." >&2
    echo "To run it under a virtual X server instead:" >&2
    echo "  xvfb-run -a -s '-screen 0 1280x900x24' $top/scripts/run.sh" >&2
    exit 1
fi

"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" --target kelo-studio

exec "$top/build/release/kelo-studio" "$@"
