# Helpers shared by the shell checks run under CTest; sourced, not run.
# Exit status 77 is what CTest's SKIP_RETURN_CODE reports as skipped.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit 77
}
