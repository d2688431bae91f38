"""The refusal table every host reads (tests/data/refusals.json): the cases
Python can express give the library's reason, and the argument and element
under this package's names."""
import json
import os

import pytest

import mvtbox
from mvtbox import RefusedError
from conftest import needs

TABLE = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "data", "refusals.json")
NAMES = {0: "montecarlo", 1: "lattice", 2: "adaptive", 3: "spherical", 4: "general",
         5: "tilting", 6: "auto"}
TAILS = {0: "both", 1: "lower", 2: "upper"}
KINDS = {0: "noncentral", 1: "shifted"}


def number(x):
    return float(x) if isinstance(x, str) else x


def cases():
    if not os.path.exists(TABLE):  # an installed copy of the tests, away from the repository
        return []
    with open(TABLE, encoding="utf-8") as table:
        found = json.load(table)["cases"]
    out = []
    for case in found:
        # What Python cannot say: NULL arrays, method, kind and tail codes
        # outside the names, a negative n.
        if (case["method"] not in NAMES or case.get("matrix_kind", 0) not in (0, 1)
                or case.get("delta_kind", 0) not in KINDS or case["n"] < 0
                or ("tail" in case and case["tail"] not in TAILS)
                or any(case.get(k, []) is None for k in ("lower", "upper"))
                or (case.get("matrix") is None and case["n"] > 1)):
            continue
        out.append(pytest.param(case, id=case["name"]))
    return out


def arguments(case):
    n = case["n"]
    matrix = case.get("matrix")
    if matrix == "zeros":
        matrix = [0.0] * (n * (n - 1) // 2)
    elif matrix is not None:
        matrix = [number(v) for v in matrix]
    args = {"nu": number(case["nu"]), "method": NAMES[case["method"]]}
    args["cov" if case.get("matrix_kind", 0) == 1 else "corr"] = matrix
    if case.get("delta") is not None:
        args["delta"] = [number(v) for v in case["delta"]]
        args["noncentral"] = KINDS[case.get("delta_kind", 0)]
    for key, value in case.get("options", {}).items():
        args[key] = number(value)
    return args


def python_name(argument, args, critical):
    if argument in ("matrix", "matrix_kind"):
        return "cov" if "cov" in args else "corr"
    if argument == "n":
        return "n" if critical else "lower, upper"
    return argument


@needs("mvtbox_validate", "mvtbox_argument_name")
@pytest.mark.parametrize("case", cases())
def test_the_refusal_table(case):
    args = arguments(case)
    expect = case["expect"]
    critical = "tail" in case
    if critical:
        call = lambda: mvtbox.critical_value(number(case["p"]), n=case["n"],
                                             tail=TAILS[case["tail"]],
                                             context=mvtbox.Context(), **args)
    else:
        lower = [number(v) for v in case["lower"]]
        upper = [number(v) for v in case["upper"]]
        call = lambda: mvtbox.validate(lower, upper, **args)
    if expect["reason"] == 0:
        call()  # accepted (nothing is computed for a probability)
        return
    with pytest.raises(RefusedError) as info:
        call()
    error = info.value
    assert int(error.reason) == expect["reason"]
    assert error.argument == python_name(expect["argument"], args, critical)
    assert error.index == (None if expect["index"] < 0 else expect["index"])
    if not critical:  # the computation refuses it the same way
        with pytest.raises(RefusedError) as again:
            mvtbox.probability(lower, upper, context=mvtbox.Context(), **args)
        assert (again.value.reason, again.value.argument, again.value.index) == \
            (error.reason, error.argument, error.index)


def full_matrix_cases():
    if not os.path.exists(TABLE):
        return []
    with open(TABLE, encoding="utf-8") as table:
        found = json.load(table)["full_matrices"]
    return [pytest.param(case, id=case["name"]) for case in found]


@needs("mvtbox_validate", "mvtbox_matrix_pack", "mvtbox_matrix_pack_covariance")
@pytest.mark.parametrize("case", full_matrix_cases())
def test_full_matrices_of_the_refusal_table(case):
    """A full matrix is packed by the library's matrix module: refused with
    the reason and the element (i, j) the table gives, as every host is."""
    import numpy as np
    n = case["n"]
    name = "cov" if case["kind"] == "covariance" else "corr"
    matrix = np.array([number(v) for v in case["full"]], dtype=float).reshape(n, n)
    lower = [number(v) for v in case["lower"]]
    upper = [number(v) for v in case["upper"]]
    call = lambda: mvtbox.validate(lower, upper, nu=5, method="general", **{name: matrix})
    expect = case["expect"]
    if expect["reason"] == 0:
        call()
        return
    with pytest.raises(RefusedError) as info:
        call()
    error = info.value
    assert int(error.reason) == expect["reason"]
    assert error.argument == name
    assert error.index == (None if expect["index"] < 0 else divmod(expect["index"], n))
