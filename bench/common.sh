# What bench/run.sh and bench/delta.sh share; each sources this file.

# Deterministic bytes that do not compress: AES-CTR over zeros, keyed by a name.
#   random_bytes NAME LENGTH
random_bytes() {
    local key
    key=$(printf '%s' "$1" | sha256sum | cut -c1-32)
    head -c "$2" /dev/zero | openssl enc -aes-128-ctr -K "$key" -iv 00000000000000000000000000000000 -nosalt
}

# The machine as a record describes it: sets cpu, sha_ni, memory, and filesystem (of FOLDER's).
#   describe_machine FOLDER
describe_machine() {
    cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
    sha_ni=$(grep -qw sha_ni /proc/cpuinfo && echo yes || echo no)
    memory=$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)
    filesystem=$(df -T "$1" | awk 'NR == 2 {print $2 " on " $1}')
}
