# Sourced by the end-to-end scripts with their arguments: runs the script again under Xvfb,
# then gives the program a HOME of its own (removed at exit, with the program if still up).
if [ -z "${DISPLAY:-}" ] || [ -z "${GAVRELLO_E2E_INNER:-}" ]; then
  export GAVRELLO_E2E_INNER=1
  exec xvfb-run -a -s '-screen 0 1400x900x24' "$0" "$@"
fi

home=$(mktemp -d /tmp/gavrello-e2e-XXXXXX)
trap 'kill -KILL "${pid:-0}" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
export XDG_RUNTIME_DIR=$home/runtime && mkdir -m 700 "$XDG_RUNTIME_DIR"
log=$home/.local/share/gavrello/gavrello/gavrello.log
