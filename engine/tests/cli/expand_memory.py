#!/usr/bin/env python3
"""vantrel-expand's peak memory stays a small multiple of what a run must hold anyway.

join writes dozens of tokens for every future, so a long list of one-letter futures makes an
expansion a hundred times larger than its input: that output is the part of the run that grows.
The engine hands it back as records about three times the size of the printed text; printing
them a slice at a time keeps the tool's peak close to that, where holding every record decoded
and all the text at once took four times as much again.

Usage: expand_memory.py PATH-TO-vantrel-expand
"""
import os
import resource
import subprocess
import sys
import tempfile

FUTURES = 50_000
BASE = 8 << 20        # the program, its libraries and the engine's tables
PER_OUTPUT_BYTE = 5   # the engine's records (about 3) and the slices in flight


def main() -> int:
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "futures.rs")
        out = os.path.join(tmp, "out.rs")
        with open(src, "w") as f:
            f.write("a, " * FUTURES)
        with open(out, "wb") as sink:
            run = subprocess.run([tool, "join_internal", src], stdout=sink,
                                 stderr=subprocess.PIPE, check=False)
        if run.returncode != 0:
            print(f"FAIL: exit {run.returncode}: {run.stderr.decode()}", file=sys.stderr)
            return 1
        printed = os.path.getsize(out)
        with open(out) as f:
            text = f.read()
        if text.count("maybe_done") != FUTURES or not text.endswith("}\n"):
            print("FAIL: the output is not the whole expansion", file=sys.stderr)
            return 1
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    budget = BASE + PER_OUTPUT_BYTE * printed
    print(f"peak {peak >> 20} MB for {printed >> 20} MB of output, budget {budget >> 20} MB")
    if peak > budget:
        print("FAIL: peak memory over budget", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
