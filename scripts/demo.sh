#!/usr/bin/env bash
# The launcher against a local update server. For now this builds the launcher and says what the
# demo will do once every piece is in place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
BUILD_DIR=$root/build-demo "$root/scripts/build.sh" >/dev/null
cat <<MSG
Built into build-demo/.
The demo will: make a local certificate authority, publish a sample client, serve it with nginx
over HTTPS on 127.0.0.1, and start the launcher in a real window against it.
MSG
