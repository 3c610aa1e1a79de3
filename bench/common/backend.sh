# Sourced by the network benchmarks' run.sh: starts a development backend on a free port with a data
# folder under $work and sets $backend_pid and $url (the caller's cleanup kills $backend_pid).
start_backend()
{
    # Every client of a benchmark comes from this machine, one address: its limits are raised as the
    # test fixture raises them, unless the caller measures the server's own defaults (backend_defaults=1;
    # only sign-ups are raised then, as a benchmark makes dozens of users from here).
    local limits=(ADDRESS_SIGN_UPS_PER_HOUR=100000)
    [ "${backend_defaults:-0}" = 1 ] || limits+=(ADDRESS_MAX_CONNECTIONS=100000 ADDRESS_PACKETS_PER_SECOND=1000000 ADDRESS_PACKET_BURST=1000000 ADDRESS_RELAYS_PER_SECOND=100000000)
    env PORT=0 DATA_DIR="$work/data" "${limits[@]}" node "$root/dev-backend/src/main.js" > "$work/backend.log" 2>&1 &
    backend_pid=$!
    url=
    for _ in $(seq 200); do
        url=$(sed -n 's|.*listening \(https://localhost:[0-9]*\).*|\1|p' "$work/backend.log" | head -n 1)
        [ -n "$url" ] && break
        sleep 0.1
    done
    [ -n "$url" ] || { echo "the development backend did not start" >&2; cat "$work/backend.log" >&2; exit 1; }

    NODE_EXTRA_CA_CERTS="$(mkcert -CAROOT)/rootCA.pem"
    NODE_PATH="$root/dev-backend/node_modules"
    export NODE_EXTRA_CA_CERTS NODE_PATH
}
