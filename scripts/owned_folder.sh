# shellcheck shell=bash
# Scratch folders that a script makes, fills and deletes, sourced by the scripts that need one.
# A script deletes or empties a folder only when it holds the script's marker file, which it
# puts in every folder it makes: a folder of the user's, named by mistake, is refused with a
# message instead of being emptied.

# Makes DIR with the marker file MARKER in it, or starts afresh a DIR that holds MARKER from an
# earlier run. A DIR that exists without MARKER is left as it is: says so on stderr, returns 1.
own_folder() {
  local dir=$1 marker=$2
  if [ -e "$dir" ] || [ -L "$dir" ]; then
    if [ ! -f "$dir/$marker" ]; then
      echo "$(basename "$0"): $dir exists and was not made by this script (no $marker in it);" \
        "left as it is: move it away or remove it yourself." >&2
      return 1
    fi
    rm -rf "$dir"
  fi
  mkdir -p "$dir"
  echo "made by $(basename "$0"), which deletes this folder again" >"$dir/$marker"
}

# Deletes DIR when it holds the marker file MARKER; leaves any other folder as it is.
remove_owned_folder() {
  local dir=$1 marker=$2
  if [ -f "$dir/$marker" ]; then rm -rf "$dir"; fi
}
