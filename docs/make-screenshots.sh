#!/usr/bin/env bash
# Takes the README's screenshots: of the window under Xvfb (idle, importing, and the
# completion box, at 96 dpi and at 144 dpi, Qt scaled by 1.5), and of the report's year page,
# a user's page and the folder's index in headless Chromium as a desktop's window and a phone's
# screen show them. Needs xvfb, xdotool, imagemagick and chromium (scripts/install-deps.sh) and
# a build in ./build. Writes docs/window-*.png, docs/report-year-*.png, docs/report-user-*.png
# and docs/report-index-*.png.
#
#   docs/make-screenshots.sh [window | report]      (both without an argument)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
which=${1:-all}
case $which in
all | window | report) ;;
*) echo "usage: $0 [window | report]" >&2; exit 2 ;;
esac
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

window_shots() {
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
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
}

# The year 2004 generated month by month, the traffic growing over the year so that the bars
# differ, written by vqrlog-report --year --out-dir with every month's page beside it.
# Chromium draws the year page 1280 pixels wide, and 390 wide as a phone shows it (the same
# CSS pixels; the phone's own screen would only draw them finer).
report_shots() {
  local db=$work/report.db pages=$work/bericht month
  rm -f "$db"
  build/bin/vqrlog-import --create-db "$db" >/dev/null
  for month in 1 2 3 4 5 6 7 8 9 10 11 12; do
    import_shot_month "$db" "$month" 2004
  done
  build/bin/vqrlog-report --db "$db" --year 2004 --out-dir "$pages" >/dev/null
  page_shot "$pages/vqrlog-2004.html" 1280,2000 docs/report-year-desktop.png
  page_shot "$pages/vqrlog-2004.html" 390,2600 docs/report-year-phone.png
  # A user's page of March, written into the month's folder beside its page.
  page_shot "$pages/vqrlog-2004-03/benutzer-meier.html" 1280,2000 docs/report-user-desktop.png
  page_shot "$pages/vqrlog-2004-03/benutzer-meier.html" 390,2600 docs/report-user-phone.png
  # The index, once the last two months of 2003 are imported too and December's page written
  # (which writes the index): it lists both years and links the pages in the folder. Taken
  # last, since a monthly log names no year: its rejected lines count in that month of 2004 too.
  for month in 11 12; do import_shot_month "$db" "$month" 2003; done
  build/bin/vqrlog-report --db "$db" --month 12 --year 2003 --out-dir "$pages" >/dev/null
  page_shot "$pages/index.html" 1280,1150 docs/report-index-desktop.png
  page_shot "$pages/index.html" 390,1300 docs/report-index-phone.png
}

# Generates month $2 of year $3, the traffic growing with the month, and imports it into $1.
import_shot_month() {
  build/bin/vqrlog-genlogs "$work/logs" --month "$2" --year "$3" \
    --lines $((20000 + $2 * 3000)) --seed "$2" >/dev/null
  (cd "$work" && LC_ALL=de_CH.UTF-8 "$root/build/bin/vqrlog-import" --quiet --db "$1" \
    --logs logs --month "$2" --year "$3" >/dev/null)
  rm -rf "$work/logs"
}

# Draws page $1 in a window of size $2 (width,height) into $3, in few colours as the window's
# pictures are.
page_shot() {
  rm -rf "$work/profile"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile" --window-size="$2" --screenshot="$work/shot.png" \
    "file://$1" >/dev/null 2>&1
  convert "$work/shot.png" -colors 64 "$3"
}

case $which in
all) window_shots; report_shots ;;
window) window_shots ;;
report) report_shots ;;
esac
