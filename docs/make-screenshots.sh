#!/usr/bin/env bash
# Takes the README's screenshots of the window under Xvfb: idle, importing, and the completion
# box, at 96 dpi and at 144 dpi (Qt scaled by 1.5). Needs xvfb, xdotool and imagemagick
# (scripts/install-deps.sh) and a build in ./build. Writes docs/window-*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=../scripts/owned_folder.sh source-path=SCRIPTDIR
source scripts/owned_folder.sh
# A fixed name, since it shows in the pictures; a folder of that name that this script didn't
# make is refused, not emptied.
work=/tmp/vqrlog-screenshots
marker=.vqrlog-screenshots
app=""
xvfb=""
own_folder "$work" "$marker" || exit 1
trap 'kill $app $xvfb 2>/dev/null || true; remove_owned_folder "$work" "$marker"' EXIT

# A folder name as long as real ones are, so that the shortened path shows.
logs=$work/srv/proxy-logs/archiv/standort-zuerich-hauptgebaeude/2004/maerz
build/bin/vqrlog-genlogs "$logs" --month 3 --year 2004 --lines 1500000 --seed 1 >/dev/null

export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1

# Crops the root window to the window and, when it is up, the box over it.
shot() {
  local out=$1 window
  window=$(xdotool search --name "VQR Proxy" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "$((WIDTH + 120))x$((HEIGHT + 20))+$((X - 60))+$((Y - 10))" +repage \
    -colors 64 "$out"
}

for scale in 1 1.5; do
  dpi=$(awk "BEGIN { print 96 * $scale }")
  rm -f "$work/vqrlog.db"
  build/bin/vqrlog-import --create-db "$work/vqrlog.db" >/dev/null
  printf '[VQRLOG]\nAccessDB=%s\nLogpath=%s/\n' "$work/vqrlog.db" "$logs" >"$work/vqrlog.ini"
  (cd "$work" && QT_SCALE_FACTOR=$scale LC_TIME=de_CH.UTF-8 exec "$root/build/bin/vqrlog") &
  app=$!
  sleep 1.5
  window=$(xdotool search --name "VQR Proxy" | head -1)
  xdotool windowfocus --sync "$window"
  # Month and year, then back to the import button.
  xdotool key Tab Tab Tab ctrl+a && xdotool type 03 && xdotool key Tab && xdotool type 2004
  xdotool key shift+Tab shift+Tab
  sleep 0.3
  shot "docs/window-idle-${dpi}dpi.png"
  xdotool key Return
  sleep 2
  shot "docs/window-importing-${dpi}dpi.png"
  # The completion box carries the program's title.
  until xdotool search --onlyvisible --name '^vqrlog$' >/dev/null 2>&1; do sleep 0.5; done
  sleep 0.5
  shot "docs/window-done-${dpi}dpi.png"
  kill "$app"; wait "$app" 2>/dev/null || true
done
