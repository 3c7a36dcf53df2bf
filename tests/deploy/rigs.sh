# The servers the deploy tests upload to and read from; sourced after tests/e2e/common.sh, whose
# clean-up stops them: each runs in the foreground of a background job (background_pids) or is
# an nginx with its state in $work/nginx-* (stopped by scripts/serve-release.sh stop).
deploy_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deploy_tool=$project_dir/tools/deploy/velmor-deploy
# The deploy asks this build's publisher for each release's plan.
export VELMOR_PUBLISH=$PUBLISHER
# rclone reads no configuration but the test's: its own file and the RCLONE_CONFIG_* variables.
export RCLONE_CONFIG=$work/rclone.conf
: >"$RCLONE_CONFIG"

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port_open() { python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$1" 2>/dev/null; }

# start_s3rver: npm's s3rver (tests/deploy/package.json, installed into NPM_DIR, a folder of the
# build) on a free port, its store in $work/s3, one bucket "velmor"; s3_port is its port. The
# remote s3store: is written into the test's rclone.conf with s3rver's fixed access key id and
# a secret key made now, s3_secret (s3rver checks the key id, not a V4 signature: any secret
# passes, so the test's secret is one nothing else holds).
start_s3rver() {
    local npm_dir=${NPM_DIR:?NPM_DIR names the folder s3rver is installed into}
    mkdir -p "$npm_dir"
    if ! cmp -s "$deploy_dir/package-lock.json" "$npm_dir/package-lock.json" ||
        [ ! -x "$npm_dir/node_modules/.bin/s3rver" ]; then
        cp "$deploy_dir/package.json" "$deploy_dir/package-lock.json" "$npm_dir/"
        (cd "$npm_dir" && npm ci --no-audit --no-fund --prefer-offline >"$work/npm.log" 2>&1) ||
            failed "npm could not install s3rver: $(tail -5 "$work/npm.log")"
    fi
    mkdir -p "$work/s3/velmor"
    s3_port=$(free_port)
    s3_secret=$(openssl rand -hex 20)
    "$npm_dir/node_modules/.bin/s3rver" -d "$work/s3" -a 127.0.0.1 -p "$s3_port" --no-vhost-buckets \
        >"$work/s3rver.log" 2>&1 &
    background_pids+=($!)
    within 60 port_open "$s3_port" || failed "s3rver did not start: $(cat "$work/s3rver.log")"
    cat >>"$RCLONE_CONFIG" <<CONF
[s3store]
type = s3
provider = Other
access_key_id = S3RVER
secret_access_key = $s3_secret
endpoint = http://127.0.0.1:$s3_port
force_path_style = true
CONF
}

# start_front NAME UPSTREAM: nginx in $work/nginx-NAME, HTTPS with the test certificates,
# passing every path to UPSTREAM (proxy_pass form, e.g. http://127.0.0.1:PORT/velmor/) and
# answering /login.php itself as serve-release.sh does. A misconfigured edge with CACHE=all:
# it keeps every 200, 206 and 404 for an hour whatever its Cache-Control says; CACHE=objects:
# the same for client/objects/ only (an object's 404 kept); CACHE=records: the same for the
# launcher record and its signature only. front_port is its HTTPS port.
start_front() {
    local name=$1 upstream=$2 state=$work/nginx-$1 user_line="" all_lines="" object_lines=""
    local record_lines=""
    local keep="proxy_cache front;
            proxy_cache_valid 200 206 404 1h;
            proxy_ignore_headers Cache-Control Expires;"
    mkdir -p "$state/tmp" "$state/cache"
    front_port=$(free_port)
    [ "$(id -u)" -ne 0 ] || user_line="user root root;"
    case "${CACHE:-}" in
        "") ;;
        all) all_lines=$keep ;;
        objects) object_lines=$keep ;;
        records) record_lines=$keep ;;
        *) failed "start_front: CACHE must be unset, all, objects or records" ;;
    esac
    cat >"$state/nginx.conf" <<CONF
$user_line
daemon on;
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log info;
events { worker_connections 64; }
http {
    server_tokens off;
    client_body_temp_path $state/tmp/body;
    proxy_temp_path $state/tmp/proxy;
    fastcgi_temp_path $state/tmp/fastcgi;
    uwsgi_temp_path $state/tmp/uwsgi;
    scgi_temp_path $state/tmp/scgi;
    proxy_cache_path $state/cache keys_zone=front:1m;
    log_format release '\$request_method \$request_uri \$status \$body_bytes_sent';
    access_log $state/access.log release;
    server {
        listen 127.0.0.1:$front_port ssl;
        ssl_certificate $CERT_DIR/server.pem;
        ssl_certificate_key $CERT_DIR/server.key;
        location = /login.php {
            default_type application/json;
            return 200 '{"playersonline":37}';
        }
        location / {
            proxy_pass $upstream;
            $all_lines
        }
        location /client/objects/ {
            proxy_pass ${upstream}client/objects/;
            $all_lines$object_lines
        }
        location /client/files/launcher.json {
            proxy_pass ${upstream}client/files/launcher.json;
            $all_lines$record_lines
        }
    }
}
CONF
    nginx -p "$state" -c "$state/nginx.conf" -e "$state/error.log" 2>>"$state/error.log" ||
        failed "nginx $name did not start: $(cat "$state/error.log")"
}

# start_sshd: Debian's sshd on a free port of its own, key authentication only, with a host key
# and a client key made now; the remote vps: comes from RCLONE_CONFIG_VPS_* variables, the
# client's private key among them (RCLONE_CONFIG_VPS_KEY_PEM), the host key pinned.
start_sshd() {
    local state=$work/sshd
    mkdir -p "$state"
    chmod 0700 "$state"
    ssh-keygen -q -t ed25519 -N '' -f "$state/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$state/client_key"
    cp "$state/client_key.pub" "$state/authorized_keys"
    ssh_port=$(free_port)
    cat >"$state/sshd_config" <<CONF
HostKey $state/host_key
AuthorizedKeysFile $state/authorized_keys
PidFile $state/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
UsePAM no
StrictModes no
AllowUsers $(id -un)
Subsystem sftp internal-sftp
CONF
    # As root sshd wants its privilege separation folder; as anyone else it runs without.
    [ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
    /usr/sbin/sshd -D -e -f "$state/sshd_config" -p "$ssh_port" >"$state/sshd.log" 2>&1 &
    background_pids+=($!)
    within 60 port_open "$ssh_port" || failed "sshd did not start: $(cat "$state/sshd.log")"
    printf '[127.0.0.1]:%s %s\n' "$ssh_port" "$(cut -d' ' -f1,2 "$state/host_key.pub")" \
        >"$state/known_hosts"
    export RCLONE_CONFIG_VPS_TYPE=sftp RCLONE_CONFIG_VPS_HOST=127.0.0.1
    export RCLONE_CONFIG_VPS_PORT=$ssh_port RCLONE_CONFIG_VPS_USER
    RCLONE_CONFIG_VPS_USER=$(id -un)
    export RCLONE_CONFIG_VPS_KNOWN_HOSTS_FILE=$state/known_hosts
    RCLONE_CONFIG_VPS_KEY_PEM=$(awk '{printf "%s\\n", $0}' "$state/client_key")
    export RCLONE_CONFIG_VPS_KEY_PEM
}

# store_state FOLDER: every file under FOLDER with its modification time, as the server keeps it.
store_state() { (cd "$1" && find . -type f -printf '%P %T@ %s\n' | sort); }
# store_changes BEFORE AFTER: the files written between two store_state listings.
store_changes() { comm -13 "$1" "$2" | cut -d' ' -f1; }

# deploy LOG ARGUMENTS…: the deploy command, its output (both streams) kept in LOG.
deploy() {
    local log=$1 status=0
    shift
    "$deploy_tool" "$@" >"$log" 2>&1 || status=$?
    cp "$log" "$artifacts/"
    return "$status"
}

# rclone_held_after STEP: a folder holding an "rclone" for the front of PATH that runs the real one
# but stops itself (SIGSTOP) at the first command of the deploy's step after STEP (incoming: the
# new objects sent to client/objects-incoming; objects: moved into place; files: the files and
# records sent; history: the history sent), so that the deploy is held there, from outside, until
# it is killed. Once held, the folder's file "held" names the stopped rclone's process.
rclone_held_after() {
    local step=$1 real held
    real=$(command -v rclone) || failed "rclone is not on PATH"
    held=$work/rclone-held-$step
    mkdir -p "$held"
    cat >"$held/rclone" <<WRAPPER
#!/usr/bin/env bash
step=$step
WRAPPER
    cat >>"$held/rclone" <<'WRAPPER'
verb="" list="" previous=""
for argument in "$@"; do
    case $argument in move | copy) [ -n "$verb" ] || verb=$argument ;; esac
    [ "$previous" = --files-from-raw ] && list=$argument
    previous=$argument
done
# The remote a copy writes to: its last argument, or the one before the Cache-Control it sends.
destination=${!#}
[ $# -ge 3 ] && [ "${*: -2:1}" = --header-upload ] && destination=${*: -3:1}
case $step in
incoming) [ "$verb" = move ] ;;
objects) [ "$verb" = copy ] && [[ $destination == */client || $destination == */client/launcher ]] ;;
files) [ "$verb" = copy ] && [[ $destination == */client/history ]] ;;
history) [ "$verb" = copy ] && [ -n "$list" ] && grep -sqx 'manifest\.json\(\.minisig\)\?' "$list" ;;
esac && {
    echo $$ >"$(dirname "$0")/held.new" && mv "$(dirname "$0")/held.new" "$(dirname "$0")/held"
    kill -STOP $$
}
WRAPPER
    printf 'exec %q "$@"\n' "$real" >>"$held/rclone"
    chmod +x "$held/rclone"
    echo "$held"
}

# secret_absent SECRET FILE…: no file holds SECRET.
secret_absent() {
    local secret=$1
    shift
    ! grep -F -l -- "$secret" "$@" 2>/dev/null | grep -q . ||
        failed "a secret appears in: $(grep -F -l -- "$secret" "$@")"
}
