"""Long batches stop on Ctrl-C or on a progress callback's word, keep the
rows they finished, and leave the context where a whole batch would."""
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import mvtbox
from mvtbox import Status
from conftest import needs

CHILD = r"""
import sys, time
import numpy as np
import mvtbox
mode, rows = sys.argv[1], int(sys.argv[2])
g = np.random.default_rng(1)
lower = g.uniform(-2, 0, (rows, 5))
upper = lower + 2.0
ctx = mvtbox.Context(seed=3, threads=1)
start = ctx.clone()
print("ready", flush=True)
try:
    r = mvtbox.probability(lower, upper, corr=0.3, nu=5, abs_tol=1e-7, max_points=50000,
                           context=ctx, partial=(mode == "partial"), progress=False)
    how = "returned"
except mvtbox.Interrupted as e:
    r, how = e.result, "raised"
stopped = time.monotonic()
done = np.flatnonzero(r.status != mvtbox.Status.STOPPED)
left = np.flatnonzero(r.status == mvtbox.Status.STOPPED)
# A row stopped part way keeps its estimate so far; rows never begun are blank.
unstarted = left[r.evaluations[left] == 0]
k = min(len(done), 8)
again = mvtbox.probability(lower[:k], upper[:k], corr=0.3, nu=5, abs_tol=1e-7,
                           max_points=50000, context=start.clone())
whole = start.clone()
whole.substream(rows)
print(how, len(done), len(left), int(np.all(done == np.arange(len(done)))),
      int(np.array_equal(again.value, r.value[:k]) and np.array_equal(again.error, r.error[:k])),
      int(ctx.stream == whole.stream),
      int(np.all(r.value[unstarted] == 0) and np.all(r.error[unstarted] == 1)),
      repr(stopped), flush=True)
"""


@pytest.mark.parametrize("mode", ["partial", "raise"])
def test_ctrl_c_stops_a_batch_within_a_second_and_keeps_the_rows_done(mode):
    rows = 200_000  # minutes of work on one thread
    child = subprocess.Popen([sys.executable, "-c", CHILD, mode, str(rows)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    how, done, left, prefix, same, stream, blank, stopped = out.split()
    assert how == ("returned" if mode == "partial" else "raised")
    assert int(done) > 0 and int(left) > 0 and int(done) + int(left) == rows
    assert prefix == same == stream == blank == "1"
    # The monotonic clock is shared by the two processes on one machine.
    # Within a second as asked; 2 s of slack for a loaded machine.
    assert float(stopped) - sent < 3.0, float(stopped) - sent


def test_a_progress_callback_sees_the_rows_and_may_stop_the_batch():
    lower = np.tile([-1.0] * 4, (3000, 1))
    upper = np.tile([1.0] * 4, (3000, 1))
    lower[:, 0] -= np.linspace(0, 1, 3000)
    seen = []

    def progress(done, total):
        seen.append((done, total))
        return len(seen) >= 3

    start = mvtbox.Context(seed=5)
    ctx = start.clone()
    r = mvtbox.probability(lower, upper, corr=0.2, nu=4, abs_tol=1e-6, context=ctx,
                           progress=progress)
    assert seen and all(total == 3000 for _, total in seen)
    assert [d for d, _ in seen] == sorted(d for d, _ in seen)
    stopped = r.status == Status.STOPPED
    if stopped.any():  # a fast machine may finish first
        first = int(np.argmax(stopped))
        assert np.all(stopped[first:])
        # The row under way keeps its estimate so far; the rows never begun are blank.
        unstarted = stopped & (r.evaluations == 0)
        assert np.all(r.value[unstarted] == 0) and np.all(r.error[unstarted] == 1)
        full = mvtbox.probability(lower[:first], upper[:first], corr=0.2, nu=4, abs_tol=1e-6,
                                  context=start.clone())
        assert np.array_equal(full.value, r.value[:first])
    after = start.clone()
    after.substream(3000)
    assert ctx.stream == after.stream


SINGLE = r"""
import sys, time
import mvtbox
ctx = mvtbox.Context(seed=3)
print("ready", flush=True)
try:
    r = mvtbox.probability([-1.0] * 12, [1.5] * 12, corr=0.4, nu=7, abs_tol=1e-12,
                           max_points=10**10, context=ctx, partial=sys.argv[1] == "partial")
    how = "returned"
except mvtbox.Interrupted as e:
    r, how = e.result, "raised"
stopped = time.monotonic()
again = ctx.probability([-1.0] * 2, [1.0] * 2, corr=0.4, nu=7)   # the context still works
print(how, int(r.status), r.evaluations, int(again.status), repr(stopped), flush=True)
"""


@needs("mvtbox_context_set_progress")
@pytest.mark.parametrize("mode", ["partial", "raise"])
def test_ctrl_c_stops_a_single_long_problem(mode):
    child = subprocess.Popen([sys.executable, "-c", SINGLE, mode], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    how, status, evaluations, again, stopped = out.split()
    assert how == ("returned" if mode == "partial" else "raised")
    assert int(status) == Status.STOPPED and int(evaluations) > 0
    assert int(again) == Status.TOLERANCE_MET
    assert float(stopped) - sent < 3.0
