"""What a valid problem is comes from the library: its validator's argument
and element, its limits table, its matrix module and its stream identity,
which give the command's bits."""
import csv
import io
import math
import os
import subprocess

import numpy as np
import pytest

import mvtbox
from mvtbox import RefusedError
from conftest import needs, needs_boundary

COMMAND = os.environ.get("MVTBOX_COMMAND")


@pytest.mark.parametrize("seed", [-1, 2**64, 1.5, "7", True])
def test_seeds_outside_the_64_bit_range_are_refused_not_wrapped(seed):
    with pytest.raises(ValueError, match="seed"):
        mvtbox.Context(seed=seed)


def test_the_extreme_seeds_are_distinct_streams():
    assert mvtbox.Context(seed=2**64 - 1).stream != mvtbox.Context(seed=0).stream


def test_threads_above_the_librarys_maximum_are_refused_before_any_is_started():
    top = mvtbox.limits()["max_threads"] if mvtbox._native.has("mvtbox_get_limits") else 1024
    for bad in (top + 1, 10**6, -1):
        with pytest.raises(ValueError, match="threads"):
            mvtbox.Context(threads=bad)
        with pytest.raises(ValueError, match="threads"):
            mvtbox.probability([0], [1], nu=3, threads=bad)
    ctx = mvtbox.Context(threads=2)
    with pytest.raises(ValueError, match="threads"):
        ctx.threads = top + 1
    assert ctx.threads == 2


@needs_boundary
def test_the_limits_table_gives_the_defaults():
    table = mvtbox.limits()
    assert table["max_legacy_nu"] == mvtbox.MAX_NU
    r = mvtbox.probability([-1, -1], [1, 1], corr=0.5, nu=3, context=mvtbox.Context())
    s = mvtbox.probability([-1, -1], [1, 1], corr=0.5, nu=3, context=mvtbox.Context(),
                           abs_tol=table["default_abs_tol"], rel_tol=table["default_rel_tol"],
                           max_points=table["default_max_points"])
    assert r == s


@needs_boundary
@pytest.mark.parametrize("change, argument, index", [
    (dict(corr=[[1, 0.3], [0.4, 1]]), "corr", (1, 0)),
    (dict(corr=[[1, 0.3], [0.3, 0.9]]), "corr", (1, 1)),
    (dict(corr=[[1, 1.5], [1.5, 1]]), "corr", (1, 0)),
    (dict(corr=[math.nan]), "corr", 0),
    (dict(upper=[1, math.nan]), "upper", 1),
    (dict(nu=0), "nu", None),
    (dict(df=0), "df", None),
    (dict(abs_tol=-1.0), "abs_tol", None),
    (dict(max_points=-5), "max_points", None),
])
def test_the_validator_names_the_argument_and_its_element(change, argument, index):
    args = dict(lower=[0, 0], upper=[1, 1], nu=3)
    if "df" in change:
        del args["nu"]
    args.update(change)
    with pytest.raises(RefusedError) as info:
        mvtbox.probability(**args)
    assert info.value.argument == argument and info.value.index == index
    assert str(info.value).startswith(argument)


def run_command(*arguments):
    out = subprocess.run([COMMAND, *arguments, "--format", "csv", "--threads", "2"],
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return list(csv.DictReader(io.StringIO(out.stdout)))


@pytest.mark.skipif(not COMMAND, reason="MVTBOX_COMMAND (the built command) not given")
@needs("mvtbox_problem_stream_id", "mvtbox_context_set_batch_streams")
@pytest.mark.parametrize("method", ["montecarlo", "lattice", "spherical"])
def test_probabilities_by_problem_stream_give_the_commands_bits(method):
    rows = run_command("--nu", "5", "--lower=-1,-inf,0", "--upper", "1,2,inf", "--corr",
                       "0.5,0.25,0.3", "--method", method, "--seed", "2024")
    ours = mvtbox.probability([-1, None, 0], [1, 2, None], corr=[0.5, 0.25, 0.3], nu=5,
                              method=method, streams="problem", context=mvtbox.Context(seed=2024))
    assert float(rows[0]["value"]) == ours.value and float(rows[0]["error"]) == ours.error
    # In a batch, at any row, the same problem gives the same bits.
    batch = mvtbox.probability([[0, 0, 0], [-1, -np.inf, 0]], [[1, 1, 1], [1, 2, np.inf]],
                               corr=[0.5, 0.25, 0.3], nu=5, method=method, streams="problem",
                               context=mvtbox.Context(seed=2024))
    assert batch.value[1] == ours.value


@pytest.mark.skipif(not COMMAND, reason="MVTBOX_COMMAND (the built command) not given")
@needs("mvtbox_problem_stream_id", "mvtbox_context_set_batch_streams",
       "mvtbox_log_probability_batch")
@pytest.mark.parametrize("method", ["auto", "tilting", "general"])
def test_log_probabilities_by_problem_stream_give_the_commands_bits(method):
    # A far tail, P about 1e-10, where the log form earns its keep.
    rows = run_command("--nu", "5", "--upper=-8,-8,-8", "--corr", "0.5,0.25,0.3",
                       "--method", method, "--seed", "2024", "--log")
    ours = mvtbox.log_probability([None] * 3, [-8, -8, -8], corr=[0.5, 0.25, 0.3], nu=5,
                                  method=method, streams="problem",
                                  context=mvtbox.Context(seed=2024))
    assert float(rows[0]["log_value"]) == ours.log_value
    assert float(rows[0]["relative_error"]) == ours.relative_error
    assert int(rows[0]["evaluations"]) == ours.evaluations


@pytest.mark.skipif(not COMMAND, reason="MVTBOX_COMMAND (the built command) not given")
@needs("mvtbox_critical_value_stream_id")
@pytest.mark.parametrize("method", ["lattice", "auto"])
def test_critical_values_by_problem_stream_give_the_commands_bits(method):
    rows = run_command("quantile", "--p", "0.95", "--tail", "lower", "--nu", "20", "--corr",
                       "0.5,0.5,0.5", "--seed", "9", "--method", method)
    ours = mvtbox.critical_value(0.95, corr=[0.5, 0.5, 0.5], nu=20, tail="lower", method=method,
                                 streams="problem", context=mvtbox.Context(seed=9))
    assert float(rows[0]["c"]) == ours.c
    assert float(rows[0]["probability"]) == ours.probability
