#!/bin/sh
# Runs a Windows program under wine, quietly, in a wine prefix of the build tree
# (WINEPREFIX when set). Used as the cross build's emulator and by the end-to-end runner.
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$here/../build/windows/wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
# No .NET or HTML engine: nothing to download or ask about when a prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
exec "$wine" "$@"
