# Sourced by the shell tests: `eventually COMMAND…` polls the command about twice a second and
# succeeds as soon as it does; the count (a minute) only stops a launcher that never gets there.
eventually() {
    for _ in $(seq 1 120); do
        if "$@"; then return 0; fi
        sleep 0.5
    done
    return 1
}
