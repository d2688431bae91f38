"""Contexts in other processes: pickled contexts carry their stream and
threads; the default context inherited through fork warns."""
import multiprocessing
import pickle
import sys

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
