"""The driver's `mark LABEL` lines, as the benchmark scripts read them."""

import json


def driver_marks(stdout):
    """Label -> the mark's JSON record (time, CPU time, peak memory), from the driver's
    standard output; other lines, JSON or not, are skipped."""
    marks = {}
    for line in stdout.splitlines():
        if line.startswith('{"'):
            try:
                m = json.loads(line)
            except ValueError:
                continue
            if "mark" in m:
                marks[m["mark"]] = m
    return marks
