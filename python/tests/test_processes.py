"""Contexts in other processes: pickled contexts carry their stream and
threads; the default context inherited through fork warns."""
import multiprocessing
import os
import pickle
import signal
import sys
import time

import pytest

import mvtbox

ARGS = dict(lower=[-1, -1, -1], upper=[1, 1, 2], corr=0.3, nu=4, method="montecarlo")


def compute_on(context):
    return context.probability(**ARGS).value


def compute_on_default(_):
    import warnings
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        value = mvtbox.probability(**ARGS).value
    return value, [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]


def test_a_pickled_context_carries_its_stream_and_threads():
    ctx = mvtbox.Context(seed=12, threads=3)
    ctx.substream(5)
    copy = pickle.loads(pickle.dumps(ctx))
    assert copy is not ctx and copy.stream == ctx.stream and copy.threads == 3
    assert copy.probability(**ARGS) == ctx.probability(**ARGS)
    assert copy.stream == ctx.stream


@pytest.mark.skipif(sys.platform != "linux", reason="fork start method")
def test_pool_workers_get_contexts_by_pickle_and_the_inherited_default_warns():
    mvtbox.probability(**ARGS)  # the parent's default context exists
    fork = multiprocessing.get_context("fork")
    contexts = [mvtbox.Context(seed=s) for s in range(8)]
    with fork.Pool(4) as pool:
        remote = pool.map(compute_on, contexts, chunksize=1)
        inherited = pool.map(compute_on_default, range(4), chunksize=1)
    assert remote == [compute_on(mvtbox.Context(seed=s)) for s in range(8)]
    assert len(set(remote)) == 8
    # Each worker warns once, on its first use of the inherited default context.
    messages = [m for _, ms in inherited for m in ms]
    assert messages and all("fork" in m for m in messages)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="fork")
def test_a_threaded_context_survives_fork_with_its_bits():
    # The pool's threads stay in the parent: the child's context computes on
    # threads of its own, and closing it does not crash the child.
    ctx = mvtbox.Context(seed=6, threads=4)
    rows = dict(lower=[[-1] * 6] * 12, upper=[[1] * 6] * 12, corr=0.3, nu=4, method="lattice")
    ctx.probability_batch(**rows)
    expected = ctx.clone().probability_batch(**rows).value.tolist()
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: compute, close, report, exit
        code = 1
        try:
            got = ctx.probability_batch(**rows).value.tolist()
            ctx.close()
            os.write(write, repr(got).encode())
            code = 0
        finally:
            os._exit(code)
    os.close(write)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.05)
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        pytest.fail("the child hung")
    with os.fdopen(read) as pipe:
        report = pipe.read()
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
    assert eval(report) == expected
