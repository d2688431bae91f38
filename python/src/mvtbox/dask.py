"""A large batch spread over a Dask cluster (Debian's python3-dask and
python3-distributed), with the bits of the same batch on one machine.

Room: over _api; nothing here computes a probability itself. The batch is
cut into parts of consecutive rows; the part starting at row k runs on a
worker as a batch of its own, on a context whose stream is the caller's
stream at the call moved k substreams ahead (streams="index", the default),
or by the problems' stream identities (streams="problem"). Row i therefore
draws from substream i of the caller's stream wherever it runs, so the
result is bit-identical to ``mvtbox.probability_batch`` on one machine
whatever the number of workers, parts or their order, and a part lost with
its worker is simply computed again (Dask reschedules it). Afterwards the
caller's context stands one substream per row ahead, as after a local batch.

    from distributed import Client
    import mvtbox.dask
    client = Client("tcp://scheduler:8786")      # or LocalCluster() on one machine
    r = mvtbox.dask.probability_batch(lower, upper, corr=R, nu=5, client=client)
"""
from __future__ import annotations

import uuid
import warnings
from typing import Any, Dict, List, Optional

from . import _api


def _part_count(client: Any, rows: int, partitions: Optional[int]) -> int:
    if partitions is not None:
        count = _api._whole(partitions, "partitions", 1)
    else:
        try:
            threads = sum(client.nthreads().values())
        except Exception:
            threads = 1
        count = 4 * max(threads, 1)
    return max(1, min(count, rows))


def _run_part(part: Any, start: int, words: Any, settings: Dict[str, Any]) -> Any:
    """One part on a worker: a context at the caller's stream, `start`
    substreams ahead, and the part as a batch."""
    np = _api._np()
    context = _api.Context(threads=settings["threads"])
    try:
        context.stream = words
        if settings["streams"] == "index":
            context.substream(start)
        result = _api._batch_of(part, method=settings["method"], abs_tol=settings["abs_tol"],
                                rel_tol=settings["rel_tol"], max_points=settings["max_points"],
                                context=context, streams=settings["streams"],
                                log=settings["log"], progress=False, refused="return")
    finally:
        context.close()
    fields = result._fields + ("status", "reason", "evaluations")
    return {name: np.asarray(getattr(result, name)).reshape(-1) for name in fields}


def _submit_all(client: Any, function: Any, items: List[Any], timeout: Optional[float]) -> List[Any]:
    token = uuid.uuid4().hex
    # The parts travel in the task graph, not scattered ahead: scattered data
    # dies with its worker, while a task's own arguments let the scheduler
    # run a lost part again elsewhere. Dask's advice to scatter is silenced.
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", message="Large object", category=UserWarning)
        futures = [client.submit(function, *item, key=f"mvtbox-{token}-{i}", pure=False)
                   for i, item in enumerate(items)]
    try:
        if timeout is not None:
            from distributed import wait
            wait(futures, timeout=timeout)
        return client.gather(futures)
    except BaseException:
        client.cancel(futures)
        raise


def probability_batch(lower: Any, upper: Any = None, corr: Any = None, *, client: Any,
                      partitions: Optional[int] = None, timeout: Optional[float] = None,
                      nu: Any = None, df: Any = None, cov: Any = None, delta: Any = None,
                      noncentral: str = "noncentral", method: Optional[str] = None,
                      abs_tol: Any = None, rel_tol: Any = None, max_points: Any = None,
                      threads: Any = 1, context: Optional[_api.Context] = None,
                      streams: str = "index", log: bool = False,
                      refused: str = "raise") -> Any:
    """:func:`mvtbox.probability` for a batch (limits of shape (..., n)) on
    the workers of a ``distributed.Client``.

    partitions: the number of parts (default four per worker thread);
    threads: the threads of each part's context (1: a part per worker
    thread); timeout: seconds to wait for the results (None: no limit).
    The other arguments as for mvtbox.probability; the record has the
    limits' shape less the last axis."""
    np = _api._np()
    batch = _api._prepare(lower, upper, corr, cov, nu, df, delta, noncentral,
                          rows_of_limits=False)
    if batch.shape == ():
        batch.shape = (1,)
        single = True
    else:
        single = False
    mode = _api._check_choice(streams, _api._STREAMS, "streams")
    if refused not in ("raise", "return"):
        raise ValueError(f"refused: {refused!r} is not one of 'raise', 'return'")
    code = _api._choose_method(method, batch, log)
    opts = _api._options(abs_tol, rel_tol, max_points)
    _api._validate_first(code, batch, opts)
    threads_value = _api._threads(threads)
    name = _api._METHOD_NAMES[code][0]
    settings = dict(method=name, abs_tol=opts.abs_tol, rel_tol=opts.rel_tol,
                    max_points=opts.max_points, threads=threads_value, streams=streams, log=log)
    ctx = _api._context(context)
    rows = batch.rows
    with ctx._lock:
        words = ctx.stream
        cls = _api.LogResults if log else _api.Results
        if rows == 0:
            return _api._compute(batch, code, opts, ctx, None, mode, log, False, False, refused)
        count = _part_count(client, rows, partitions)
        bounds = [rows * i // count for i in range(count + 1)]
        items = [(batch.part(a, b), a, words, settings) for a, b in zip(bounds, bounds[1:]) if b > a]
        parts = _submit_all(client, _run_part, items, timeout)
        ctx.stream = words
        ctx.substream(rows)
    columns = {f: np.concatenate([p[f] for p in parts]) for f in parts[0]}
    result = cls(**{f: columns[f].reshape(batch.shape) for f in columns})
    if refused == "raise":
        bad = np.flatnonzero(columns["status"] == _api.Status.REFUSED)
        if len(bad):
            row = int(bad[0])
            raise _api._refusal(int(columns["reason"][row]), batch, row, code, opts,
                                result=result)
    return result[0] if single else result


def _run_critical(p: Any, start: int, words: Any, arguments: Dict[str, Any]) -> Any:
    out = []
    context = _api.Context(threads=arguments.pop("threads"))
    try:
        for i, level in enumerate(p):
            context.stream = words
            context.substream(start + i)
            out.append(_api.critical_value(level, context=context, **arguments))
    finally:
        context.close()
    return out


def critical_values(p: Any, n: Optional[int] = None, corr: Any = None, *, client: Any,
                    partitions: Optional[int] = None, timeout: Optional[float] = None,
                    context: Optional[_api.Context] = None, threads: Any = 1,
                    **arguments: Any) -> List[_api.QuantileResult]:
    """:func:`mvtbox.critical_value` for each level of p (a sequence) on the
    workers of a ``distributed.Client``: level i from substream i of the
    context's stream (what ``mvtbox.critical_value`` computes on that
    stream), so the list is the same as the local loop
    ``[critical_value(p[i], ..., context=<stream i substreams ahead>)]``;
    afterwards the context stands one substream per level ahead. The other
    arguments as for mvtbox.critical_value."""
    np = _api._np()
    levels = [float(v) for v in np.atleast_1d(np.asarray(p, dtype=float)).reshape(-1)]
    arguments = dict(arguments, n=n, corr=corr, threads=_api._threads(threads))
    ctx = _api._context(context)
    with ctx._lock:
        words = ctx.stream
        if not levels:
            return []
        count = _part_count(client, len(levels), partitions)
        bounds = [len(levels) * i // count for i in range(count + 1)]
        items = [(levels[a:b], a, words, dict(arguments)) for a, b in zip(bounds, bounds[1:])
                 if b > a]
        parts = _submit_all(client, _run_critical, items, timeout)
        ctx.stream = words
        ctx.substream(len(levels))
    return [r for part in parts for r in part]
