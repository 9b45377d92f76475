#!/bin/sh
# Runs a test program as a screen reader's user would run the window: on a display of its own, with a
# private session bus whose accessibility bus is up and enabled, so that the toolkit hands every
# accessibility event to the platform. Exits 77 (skipped) when this machine lacks the parts.
#   under-a-screen-reader.sh PROGRAM [ARGUMENTS...]
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    if [ -x "$candidate" ]; then launcher=$candidate; break; fi
done
if [ -z "$launcher" ] || ! command -v dbus-run-session >/dev/null || ! command -v xvfb-run >/dev/null; then
    echo "no accessibility bus, session bus or virtual display here: skipped"
    exit 77
fi
export HM_UNDER_A_SCREEN_READER=1 QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec dbus-run-session -- sh -c '
    "$0" --launch-immediately &
    bus=$!
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    status=$?
    kill "$bus" 2>/dev/null
    exit $status
' "$launcher" "$@"
