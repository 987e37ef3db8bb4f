#!/usr/bin/env bash
# Sets everything up and starts the requisition desk on the demo installation (demo/), with
# Firebird's embedded engine. Arguments go to the program. Without a display it runs under Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
scripts/make-demo.sh build demo
export FIREBIRD=$top/demo/firebird FIREBIRD_LOCK=$top/demo/firebird/lock VELDORIN_DB_EMBEDDED=1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a demo/veldorin "$@"
fi
exec demo/veldorin "$@"
