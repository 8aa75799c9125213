# Helpers shared by the benchmark scripts; sourced, not run.

log() { printf '%s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

# Runs a command with its output in a log file, shown only if it fails.
quiet() {
  local logfile=$1
  shift
  if ! "$@" >"$logfile" 2>&1; then
    cat "$logfile" >&2
    die "failed: $*"
  fi
}
