#!/usr/bin/env bash
# The metrics file as a fleet reads it: node_exporter's textfile collector
# points at the daemon's metrics folder and Prometheus scrapes it every
# second, both on free ports of 127.0.0.1 with their data in the boot
# volume. Prometheus's answers follow the daemon: no server watched, then
# a server whose RAM is a report's, a restart by dbg1 counted once, the
# server watched again, and nothing more once the daemon has stopped.
. "$(dirname "$0")/lib.sh" "$1"
exporter=$(command -v prometheus-node-exporter || true)
prometheus=$(command -v prometheus || true)
[ -n "$exporter" ] && [ -n "$prometheus" ] \
	|| { echo "no prometheus-node-exporter or prometheus here (scripts/install-deps installs them); skipped"; exit 77; }

helpers=()
stop_helpers() {
	local pid
	for pid in "${helpers[@]}"; do
		kill "$pid" 2>/dev/null || true
		wait "$pid" 2>/dev/null || true
	done
}
trap 'stop_helpers; cleanup' EXIT

# A port that nothing listens on now.
free_port() {
	python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

metrics="$volume/var/metrics"
mkdir -m 755 "$metrics"
exporter_port=$(free_port)
"$exporter" --web.listen-address="127.0.0.1:$exporter_port" \
	--collector.disable-defaults --collector.textfile \
	--collector.textfile.directory="$metrics" >"$volume/exporter.log" 2>&1 &
helpers+=($!)
wait_for 10 curl -sf "http://127.0.0.1:$exporter_port/metrics" -o /dev/null \
	|| fail "node_exporter did not start: $(cat "$volume/exporter.log")"

prometheus_port=$(free_port)
cat > "$volume/prometheus.yml" <<CONFIG
global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["127.0.0.1:$exporter_port"]
CONFIG
"$prometheus" --config.file="$volume/prometheus.yml" \
	--storage.tsdb.path="$volume/prometheus" \
	--web.listen-address="127.0.0.1:$prometheus_port" >"$volume/prometheus.log" 2>&1 &
helpers+=($!)
wait_for 30 curl -sf "http://127.0.0.1:$prometheus_port/-/ready" -o /dev/null \
	|| fail "Prometheus did not start: $(tail -5 "$volume/prometheus.log")"

# query EXPRESSION: the value of the instant vector's one sample, "none"
# for an empty one; fails when Prometheus does not answer.
query() {
	curl -sf "http://127.0.0.1:$prometheus_port/api/v1/query" \
		--data-urlencode "query=$1" | python3 -c '
import json, sys
answer = json.load(sys.stdin)
assert answer["status"] == "success", answer
result = answer["data"]["result"]
assert len(result) <= 1, result
print(result[0]["value"][1] if result else "none")'
}
# answers EXPRESSION VALUE: Prometheus answers the value now; said as it is
# asked.
answers() {
	[ "$(query "$1")" = "$2" ]
}
# has_answer EXPRESSION: Prometheus answers a sample.
has_answer() {
	! answers "$1" none
}
# expect SECONDS EXPRESSION VALUE: Prometheus comes to answer the value.
expect() {
	wait_for "$1" answers "$2" "$3" \
		|| fail "$2 is $(query "$2"), not $3: $(cat "$metrics"/* 2>&1)"
	echo "query $2 -> $3"
}

# No server yet: the daemon is up, and says none is watched.
start_daemon 1000
expect 20 varnock_server_up 0
expect 5 varnock_limit_bytes $((1000 << 20))

# A server: watched, and its RAM is one the daemon printed.
old=$(start_net_server --grow 0)
expect 10 varnock_server_up 1
expect 5 varnock_server_pid "$old"
wait_for 10 at_least 1 '^RAM area size: ' "$out" || fail "no report"
# printed_ram: the query's RAM is one of the reports'.
printed_ram() {
	grep -qx "RAM area size: $(query varnock_server_ram_bytes)" "$out"
}
wait_for 10 printed_ram || fail "varnock_server_ram_bytes $(query varnock_server_ram_bytes) is no printed RAM: $(cat "$out")"
echo "query varnock_server_ram_bytes -> $(query varnock_server_ram_bytes) (printed: $(grep '^RAM area size: ' "$out" | sort -u | tr '\n' ' '))"

# dbg1: one rotation for the message, none other, the new server watched.
rotations='varnock_restarts_total{result="rotated",reason="message"}'
expect 5 "$rotations" 0
"$build"/send-message "$signature" dbg1 || fail "send-message failed"
wait_for 10 at_least 1 '^net_server rotated$' "$out" || fail "no rotation"
wait_for 10 port_team application/x-vnd.Be-NETS >/dev/null || fail "no new net_server"
new=$(port_team application/x-vnd.Be-NETS)
expect 10 "$rotations" 1
expect 10 varnock_server_pid "$new"
expect 5 varnock_server_up 1
# Still one once Prometheus has a sample of the new server.
sampled_since='varnock_last_sample_timestamp_seconds > ignoring(result) varnock_last_restart_timestamp_seconds{result="rotated"}'
wait_for 15 has_answer "$sampled_since" || fail "no sample of the new server"
echo "query $sampled_since -> $(query "$sampled_since")"
expect 5 "$rotations" 1
expect 5 'sum(varnock_restarts_total)' 1
expect 5 node_textfile_scrape_error 0

# The daemon stopped: its file is gone and its series are no longer
# scraped, while node_exporter still is.
kill -TERM "$daemon"
wait "$daemon" || fail "Varnock ended with status $?"
daemon=""
[ -z "$(ls -A "$metrics")" ] || fail "the metrics folder still holds $(ls -A "$metrics")"
expect 10 'count({__name__=~"varnock_.+"})' none
expect 5 'up{job="node"}' 1
[ ! -s "$err" ] || fail "standard error is not empty"
echo "1 passed, 0 failed"
