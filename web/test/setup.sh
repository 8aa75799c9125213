#!/usr/bin/env bash
# Installs the node package the page's tests need, for scripts/build-web.sh
# when it builds them (the browsers and Node.js come with scripts/deps.sh):
#   bash web/test/setup.sh BUILD_DIR
# puppeteer-core from web/package-lock.json into BUILD_DIR/web-test with
# `npm ci`, again only when the lockfile changed. puppeteer-core never
# downloads a browser.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: setup.sh BUILD_DIR}" && pwd)
dir=$build/web-test
mkdir -p "$dir"
if ! cmp -s "$root/web/package-lock.json" "$dir/package-lock.json" || [ ! -d "$dir/node_modules/puppeteer-core" ]; then
  cp "$root/web/package.json" "$root/web/package-lock.json" "$dir/"
  echo "Installing puppeteer-core for the page's tests (npm ci)" >&2
  (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >&2)
fi
