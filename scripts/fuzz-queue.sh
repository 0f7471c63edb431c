#!/bin/sh
# Runs libFuzzer targets of a FUZZ=ON build one after another for a fixed time
# each, taking target names from a queue file (one a line, edited while it
# runs). Start it once per fuzzer that may run at the same time.
#   scripts/fuzz-queue.sh BUILD_DIR SECONDS QUEUE RESULTS
# Each run starts from a copy of the target's seed corpus (with its dictionary,
# fuzz_<name>.dict beside the program, when it has one), in a scratch folder of its own under
# BUILD_DIR/fuzz-runs/<target>. RESULTS gets a line per run:
#   target executions seconds exec/s result
set -u
build=$(cd "$1" && pwd)
seconds=$2
queue=$3
results=$4
runs=$build/fuzz-runs
mkdir -p "$runs"

# The seed corpus of a target (the last argument of its CTest command) on the
# first line, then the environment its CTest entry runs with, a variable a
# line: the targets that draw through GL need SDL's offscreen driver, and a
# run under another driver would reach none of their code.
test_of() {
    ctest --test-dir "$build" --show-only=json-v1 -R "^$1\$" 2>/dev/null | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    print(test["command"][-1])
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            print("\n".join(prop["value"]))
    break
'
}

next() {
    # One line off the top of the queue, under a lock shared by every runner.
    exec 9>"$queue.lock"
    flock 9
    target=$(head -n 1 "$queue")
    if [ -n "$target" ]; then sed -i 1d "$queue"; fi
    flock -u 9
    printf '%s' "$target"
}

while target=$(next) && [ -n "$target" ]; do
    binary=$(find "$build" -name "$target" -type f -perm -u+x | head -n 1)
    described=$(test_of "$target")
    seeds=$(printf '%s\n' "$described" | head -n 1)
    if [ -z "$binary" ] || [ -z "$seeds" ]; then
        # Not built yet: back to the end of the queue.
        echo "$target" >>"$queue"
        sleep 15
        continue
    fi
    work=$runs/$target
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/scratch"
    cp -r "$seeds"/. "$work/corpus/" 2>/dev/null
    dict=""
    if [ -f "$binary.dict" ]; then dict="-dict=$binary.dict"; fi
    started=$(date +%s)
    # The target's own test environment (values hold no spaces) over the
    # defaults, and the fuzzing choices on top.
    test_env=$(printf '%s\n' "$described" | tail -n +2 | tr '\n' ' ')
    # shellcheck disable=SC2086
    (cd "$work/scratch" && env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=1 $test_env \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$binary" $dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" >"$work/log.txt" 2>&1)
    status=$?
    ended=$(date +%s)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt" | tail -n 1)
    elapsed=$((ended - started))
    [ "$elapsed" -gt 0 ] || elapsed=1
    rate=$(( ${execs:-0} / elapsed ))
    result=clean
    if [ "$status" -ne 0 ]; then result="finding(status $status): $(ls "$work" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | tr '\n' ' ')"; fi
    echo "$target ${execs:-?} $elapsed $rate $result" >>"$results"
done
