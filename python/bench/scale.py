"""Measures, prints side by side (not run by the tests):

1. ROWS (default 10^6) five-variable problems, lattice method with the
   library's default tolerance: one process on all cores against a Dask
   LocalCluster of WORKERS x THREADS on the same machine (127.0.0.1), the
   bits compared, the cluster path's overhead in percent;
2. the Python cost per probability of a bivariate rectangle: an array call
   of 10^5 rows against a loop of single calls.

    PYTHONPATH=python/src MVTBOX_LIBRARY=build/src/libmvtbox.so \\
        python3 python/bench/scale.py [--rows 1000000] [--workers 3] [--threads 5]
"""
import argparse
import os
import time

import numpy as np

import mvtbox


def problems(rows, n, seed=1):
    g = np.random.default_rng(seed)
    lower = g.uniform(-2.0, 0.0, (rows, n))
    upper = lower + g.uniform(0.5, 3.0, (rows, n))
    lower[::4, 0] = -np.inf
    upper[1::4, -1] = np.inf
    return lower, upper


def timed(function):
    began = time.perf_counter()
    result = function()
    return time.perf_counter() - began, result


def cluster_part(rows, workers, threads, cores, repeat):
    import distributed
    import mvtbox.dask

    lower, upper = problems(rows, 5)
    corr = [0.5, 0.3, 0.2, 0.1, 0.4, 0.3, 0.2, 0.25, 0.3, 0.2]
    local_times, remote_times, same = [], [], True
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        client.run(lambda: mvtbox.library_version())  # workers up and the library loaded
        # The two paths take turns, so that a machine shared with other work
        # loads both alike; the best of the rounds is reported.
        for _ in range(repeat):
            local_time, local = timed(lambda: mvtbox.probability(
                lower, upper, corr=corr, nu=5, threads=cores, context=mvtbox.Context(seed=1),
                progress=False))
            remote_time, remote = timed(lambda: mvtbox.dask.probability_batch(
                lower, upper, corr=corr, nu=5, client=client, context=mvtbox.Context(seed=1)))
            local_times.append(local_time)
            remote_times.append(remote_time)
            same = same and all(np.array_equal(getattr(local, f), getattr(remote, f))
                                for f in ("value", "error", "status", "evaluations"))
            print(f"  round: local {local_time:.2f} s, cluster {remote_time:.2f} s, "
                  f"load {os.getloadavg()[0]:.1f}", flush=True)
    local_time, remote_time = min(local_times), min(remote_times)
    print(f"{rows} five-variable problems (lattice, default tolerance):")
    print(f"  one process, {cores} threads       {local_time:8.2f} s  "
          f"{local_time / rows * 1e6:8.2f} us/problem")
    print(f"  LocalCluster {workers} x {threads} threads     {remote_time:8.2f} s  "
          f"{remote_time / rows * 1e6:8.2f} us/problem")
    print(f"  cluster overhead {100 * (remote_time / local_time - 1):+.1f} %; same bits: {same}")
    print(f"  mean evaluations per problem {local.evaluations.mean():.0f}")


def overhead_part(rows, loop_rows):
    lower, upper = problems(rows, 2, seed=2)
    ctx = mvtbox.Context(seed=1)
    array_time, batch = timed(lambda: mvtbox.probability(lower, upper, corr=0.5, nu=5,
                                                          context=ctx, progress=False))
    ctx = mvtbox.Context(seed=1)

    def loop():
        for i in range(loop_rows):
            mvtbox.probability(lower[i], upper[i], corr=0.5, nu=5, context=ctx)

    loop_time, _ = timed(loop)

    # The same single calls straight through ctypes: the library's own cost
    # of a call, apart from the package's.
    import ctypes
    from mvtbox import _native
    lib = _native.library()
    ctx = mvtbox.Context(seed=1)
    options = _native.Options()
    lib.mvtbox_options_default(ctypes.byref(options))
    out = _native.Result()
    corr = (ctypes.c_double * 1)(0.5)
    calls = []
    for i in range(loop_rows):
        lo = (ctypes.c_double * 2)(*lower[i])
        up = (ctypes.c_double * 2)(*upper[i])
        calls.append((lo, up, _native.Problem(2, 5, lo, up, corr)))

    def raw():
        for _, _, problem in calls:
            lib.mvtbox_probability(ctx.handle, 1, ctypes.byref(problem), ctypes.byref(options),
                                   ctypes.byref(out))

    raw_time, _ = timed(raw)
    per_array = array_time / rows * 1e6
    per_loop = loop_time / loop_rows * 1e6
    per_raw = raw_time / loop_rows * 1e6
    print("bivariate rectangles (lattice, default tolerance), one thread:")
    print(f"  array call of {rows} rows          {per_array:8.2f} us/probability")
    print(f"  loop of {loop_rows} mvtbox.probability   {per_loop:8.2f} us/probability")
    print(f"  loop of {loop_rows} bare ctypes calls    {per_raw:8.2f} us/probability")
    print(f"  the package's own cost of a single call: {per_loop - per_raw:.2f} us; "
          f"a single call over a batch row: {per_loop - per_array:.2f} us")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10**6)
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--threads", type=int, default=5)
    parser.add_argument("--cores", type=int, default=os.cpu_count())
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--skip-cluster", action="store_true")
    parser.add_argument("--skip-overhead", action="store_true")
    args = parser.parse_args()
    print(f"mvtbox {mvtbox.library_version()} from {mvtbox.library_path()}")
    if not args.skip_overhead:
        overhead_part(10**5, 10**4)
    if not args.skip_cluster:
        cluster_part(args.rows, args.workers, args.threads, args.cores, args.repeat)


if __name__ == "__main__":
    main()
