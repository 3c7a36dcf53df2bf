#!/usr/bin/env bash
# Runs the launcher page tests in Debian's headless Chromium.
# Needs: nodejs, npm, chromium (Debian packages). No browser is ever downloaded.
set -euo pipefail
cd "$(dirname "$0")"

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ -z "${CHROMIUM_BIN:-}" ]; then
  CHROMIUM_BIN=$(command -v chromium || true)
  export CHROMIUM_BIN=${CHROMIUM_BIN:-/usr/bin/chromium}
fi
[ -x "$CHROMIUM_BIN" ] || { echo "page tests: chromium not found (apt-get install chromium)" >&2; exit 1; }

# Install only when the pinned version is not already there, so an offline
# machine with node_modules in place still runs.
want=$(node -p "require('./package-lock.json').packages['node_modules/playwright-core'].version")
have=$(node -p "try { require('./node_modules/playwright-core/package.json').version } catch { '' }")
if [ "$want" != "$have" ]; then
  npm ci --no-audit --no-fund --prefer-offline
fi

exec node --test --test-concurrency=2 ./*.test.mjs
