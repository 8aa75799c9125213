#!/usr/bin/env bash
# Installs what the page's tests need, for scripts/test.sh on a web build:
#   bash web/test/setup.sh BUILD_DIR
# Debian's Chromium (when missing), and puppeteer-core from web/package-lock.json
# into BUILD_DIR/web-test/node_modules with `npm ci` (again only when the
# lockfile changed). puppeteer-core never downloads a browser.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: setup.sh BUILD_DIR}" && pwd)
node_packages=()
command -v node >/dev/null || node_packages+=(nodejs)
command -v npm >/dev/null || node_packages+=(npm)
bash "$root/scripts/deps.sh" --only chromium "${node_packages[@]}" >&2

dir=$build/web-test
mkdir -p "$dir"
if ! cmp -s "$root/web/package-lock.json" "$dir/package-lock.json" || [ ! -d "$dir/node_modules/puppeteer-core" ]; then
  cp "$root/web/package.json" "$root/web/package-lock.json" "$dir/"
  echo "Installing puppeteer-core for the page's tests (npm ci)" >&2
  (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >&2)
fi
