"""Probabilities and critical values of the multivariate Student t (and
normal) distribution.

Room: the package's public functions, over _native (the C records) and
_run (a C call on a worker thread, stoppable and observable). Python converts
the arguments to the C records (shapes, numbers, packing through the
library's matrix module) and leaves every decision about what a valid problem
is to the library: mvtbox_validate names the argument and element at fault,
and the refusal is raised here as a ValueError with those names.
"""
from __future__ import annotations

import ctypes
import enum
import math
import numbers
import operator
import os
import threading
import warnings
import weakref
from dataclasses import dataclass
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

from . import _native
from ._run import run_batch, run_single

#: A vector of limits: a list, tuple or NumPy array; None, -inf or inf
#: stand for an absent limit.
Limits = Any
#: A matrix: None (independent variables), one number for every pair, the
#: packed triangle or the full matrix (nested lists or an array).
Matrix = Any

#: The largest degrees of freedom of the legacy methods (the limits table
#: of the library says the same: mvtbox_get_limits).
MAX_NU = 1_000_000
# The header's values, used only when the library has no limits table.
_HEADER_MAX_THREADS = 1024
_HEADER_MATRIX_TOLERANCE = 1e-10

_METHOD_NAMES = {0: ("montecarlo", "mc"), 1: ("lattice", "lat"), 2: ("adaptive", "ad"),
                 3: ("spherical", "sph"), 4: ("general", "gen"), 5: ("tilting", "tilt"),
                 6: ("auto", "auto")}
_LEGACY_METHODS = 4
_TAILS = {"both": 0, "lower": 1, "upper": 2}
_DELTA_KINDS = {"noncentral": 0, "shifted": 1}
_STREAMS = {"index": 0, "problem": 1}


class Status(enum.IntEnum):
    """How a computation ended."""

    TOLERANCE_MET = 0  #: the error estimate met the tolerance (or no integration was needed)
    BUDGET_SPENT = 1   #: the estimate is reported, but max_points ran out first
    REFUSED = 2        #: not computed (raised as RefusedError unless asked to return it)
    STOPPED = 3        #: stopped on request (Ctrl-C, a progress callback); value 0, error 1 if never started


class Reason(enum.IntEnum):
    """Why the library refused a problem."""

    NONE = 0
    INVALID_ARGUMENT = 1
    DIMENSION = 2
    DEGREES_OF_FREEDOM = 3
    NAN_LIMIT = 4
    CORRELATION_ENTRY = 5
    NOT_POSITIVE_SEMIDEFINITE = 6
    BUDGET = 7
    TOLERANCE = 8
    OUT_OF_MEMORY = 9
    PROBABILITY = 10
    NONCENTRALITY = 11
    MATRIX = 12
    THREADS = 13
    NOT_CONVERGED = 14


def _reason(code: int) -> Union[Reason, int]:
    try:
        return Reason(code)
    except ValueError:
        return code


class RefusedError(ValueError):
    """The library refused the problem. ``reason`` says why, ``argument``
    names the argument at fault (as this package spells it), ``index`` the
    element of it (None for a scalar), ``row`` the row of a batch (None for a
    single problem) and ``result`` holds the whole batch's record when the
    refusal came from a batch. Being a ValueError, it is caught with the
    errors of the argument conversions."""

    def __init__(self, message: str, reason: Any, argument: Optional[str],
                 index: Any = None, row: Any = None, result: Any = None):
        super().__init__(message)
        self.reason = reason
        self.argument = argument
        self.index = index
        self.row = row
        self.result = result


class Interrupted(KeyboardInterrupt):
    """Ctrl-C stopped a computation. ``result`` holds the record of the rows
    finished so far (the others have status STOPPED: the estimate so far, or
    value 0 and error 1 for a row never begun)."""

    def __init__(self, result: Any):
        super().__init__("mvtbox: stopped by Ctrl-C; the rows finished so far are in .result")
        self.result = result


UnsupportedError = _native.UnsupportedError


@dataclass(frozen=True)
class Result:
    """One probability: the estimate, its error estimate (three standard
    errors for the randomized methods), how it ended, the integrand
    evaluations it used and, when refused, why."""

    value: float
    error: float
    status: Status
    evaluations: int
    reason: Any = Reason.NONE

    @property
    def tolerance_met(self) -> bool:
        return self.status == Status.TOLERANCE_MET


@dataclass(frozen=True)
class LogResult:
    """One log-probability: log P, the estimated relative error of P (close
    to the absolute error of log P when small), the status and evaluations."""

    log_value: float
    relative_error: float
    status: Status
    evaluations: int
    reason: Any = Reason.NONE

    @property
    def tolerance_met(self) -> bool:
        return self.status == Status.TOLERANCE_MET


class _Record:
    """Arrays of one shape (the batch's); a 1-D record also reads as a
    sequence of scalar results."""

    _fields: Tuple[str, ...] = ()
    _scalar: Any = None

    def __init__(self, **arrays: Any):
        for name in self._fields + ("status", "reason", "evaluations"):
            object.__setattr__(self, name, arrays[name])

    @property
    def shape(self) -> Tuple[int, ...]:
        return self.status.shape

    def __len__(self) -> int:
        return len(self.status)

    def __getitem__(self, index: Any) -> Any:
        if isinstance(index, numbers.Integral):
            parts = [getattr(self, f)[index] for f in self._fields]
            if len(self.shape) == 1:
                return self._scalar(*[float(p) for p in parts], Status(int(self.status[index])),
                                    int(self.evaluations[index]), _reason(int(self.reason[index])))
        cls = type(self)
        return cls(**{f: getattr(self, f)[index] for f in self._fields + ("status", "reason",
                                                                            "evaluations")})

    def __iter__(self):
        for i in range(len(self)):
            yield self[i]

    @property
    def tolerance_met(self) -> Any:
        return self.status == Status.TOLERANCE_MET

    def __repr__(self) -> str:
        inner = ", ".join(f"{f}={getattr(self, f)!r}" for f in self._fields + ("status",))
        return f"{type(self).__name__}({inner})"


class Results(_Record):
    """Probabilities of a batch: NumPy arrays ``value``, ``error``,
    ``status`` (Status codes), ``reason`` (Reason codes) and ``evaluations``,
    all of the batch's shape (the limits' shape less its last axis)."""

    _fields = ("value", "error")
    _scalar = Result


class LogResults(_Record):
    """Log-probabilities of a batch: arrays ``log_value``,
    ``relative_error``, ``status``, ``reason``, ``evaluations``."""

    _fields = ("log_value", "relative_error")
    _scalar = LogResult


#: The name kept for the record of probability_batch.
BatchResult = Results


@dataclass(frozen=True)
class QuantileResult:
    """A critical value c, a bound on its error (infinite when the error
    estimates cannot bound c on a side), the probability estimate at c with
    its error estimate, the status and the integrand evaluations of all the
    probabilities computed."""

    c: float
    c_error: float
    probability: float
    probability_error: float
    status: Status
    evaluations: int
    reason: Any = Reason.NONE

    @property
    def tolerance_met(self) -> bool:
        return self.status == Status.TOLERANCE_MET


# ---------------------------------------------------------------------------
# The library's tables


def limits() -> Dict[str, Any]:
    """The library's limits and defaults (mvtbox_get_limits) as a dict."""
    table = _native.function("mvtbox_get_limits")().contents
    return {name: getattr(table, name) for name, _ in _native.Limits._fields_ if name != "size"}


def _limit(name: str, fallback: Any) -> Any:
    if _native.has("mvtbox_get_limits"):
        return getattr(_native.function("mvtbox_get_limits")().contents, name)
    return fallback


_methods_cache: Dict[str, int] = {}


def _method_table() -> Dict[str, int]:
    if not _methods_cache:
        _methods_cache.update(_read_method_table())
    return _methods_cache


def _read_method_table() -> Dict[str, int]:
    lib = _native.library()
    names: Dict[str, int] = {}
    for code, (name, short) in _METHOD_NAMES.items():
        names[name] = code
        names[short] = code
    for code in range(len(_METHOD_NAMES)):
        info = lib.mvtbox_method_get_info(code)
        if info:
            names[info.contents.name.decode().lower()] = code
            names[info.contents.short_name.decode().lower()] = code
    return names


def _method(method: Any) -> int:
    table = _method_table()
    if not isinstance(method, str) or method.lower() not in table:
        raise ValueError(f"method: {method!r} is not one of " +
                         ", ".join(f"{n} ({s})" for n, s in _METHOD_NAMES.values()))
    return table[method.lower()]


# ---------------------------------------------------------------------------
# Argument conversion (types and shapes; validity is the library's)


def _np():
    try:
        import numpy
    except ImportError as error:  # pragma: no cover - numpy is a dependency
        raise ImportError("mvtbox: arrays need NumPy (Debian: python3-numpy)") from error
    return numpy


def _real(x: Any, name: str) -> float:
    if hasattr(x, "tolist") and not hasattr(x, "__len__"):
        x = x.tolist()
    if hasattr(x, "shape") and getattr(x, "shape") == ():
        x = x.item()
    if isinstance(x, bool) or not isinstance(x, (int, float)):
        raise ValueError(f"{name}: expected a number, got {type(x).__name__} {x!r}")
    return float(x)


def _whole(x: Any, name: str, minimum: int, maximum: Optional[int] = None) -> int:
    if hasattr(x, "shape") and getattr(x, "shape") == ():
        x = x.item()
    if isinstance(x, bool) or not isinstance(x, (int, float)) and not hasattr(x, "__index__"):
        raise ValueError(f"{name}: expected a whole number, got {type(x).__name__} {x!r}")
    if isinstance(x, float) and not (math.isfinite(x) and x.is_integer()):
        raise ValueError(f"{name}: expected a whole number, got {x!r}")
    x = int(x) if isinstance(x, float) else operator.index(x)
    if x < minimum or (maximum is not None and x > maximum):
        top = "" if maximum is None else f" to {maximum}"
        raise ValueError(f"{name}: expected a whole number from {minimum}{top}, got {x}")
    return x


def _float_array(x: Any, name: str, absent: float):
    """x as a float64 array; None elements become `absent`. Elements that
    are not numbers are named."""
    np = _np()
    if isinstance(x, (str, bytes)):
        raise ValueError(f"{name}: expected numbers, got {type(x).__name__}")
    try:
        if isinstance(x, np.ndarray) and x.dtype.kind in "fiu":
            return np.ascontiguousarray(x, dtype=np.float64)
        a = np.array(x, dtype=object)
    except ValueError as error:
        raise ValueError(f"{name}: rows of different lengths ({error})") from None
    if a.dtype == object:
        out = np.empty(a.shape, dtype=np.float64)
        for index in np.ndindex(a.shape):
            v = a[index]
            where = name + "".join(f"[{i}]" for i in index)
            if v is None:
                out[index] = absent
            elif isinstance(v, (list, tuple)):
                raise ValueError(f"{name}: rows of different lengths ({where} is a sequence)")
            else:
                out[index] = _real(v, where)
        return out
    return np.ascontiguousarray(a, dtype=np.float64)


def _nu_array(nu: Any, df: Any, shape: Tuple[int, ...]) -> Tuple[Any, str]:
    np = _np()
    if nu is not None and df is not None:
        raise ValueError("nu, df: give the degrees of freedom once (df is another name for nu)")
    name = "df" if df is not None else "nu"
    value = df if df is not None else nu
    if value is None:
        raise ValueError("nu: give the degrees of freedom (nu= or df=; math.inf for the normal law)")
    if isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{name}: expected a number, got bool {value!r}")
    if np.ndim(value) == 0:
        a = np.array(_real(value, name))
    else:
        a = _float_array(value, name, math.nan)
    try:
        return np.broadcast_to(a, shape), name
    except ValueError:
        raise ValueError(f"{name}: shape {a.shape} does not fit the batch's shape {shape}") from None


class _Batch:
    """A batch in C layout: rows of limits (rows, n), degrees of freedom per
    row, packed matrices (shared or per row), delta per row or None. Pickles
    (its arrays), so that a part of it can be sent to another process."""

    def __init__(self, *, shape, lower, upper, nu, kind, matrix, delta, delta_kind,
                 names, full_matrix):
        self.shape = shape
        self.lower, self.upper, self.nu = lower, upper, nu
        self.kind, self.matrix, self.delta, self.delta_kind = kind, matrix, delta, delta_kind
        self.names = names
        self.full_matrix = full_matrix

    @property
    def rows(self) -> int:
        return self.lower.shape[0]

    @property
    def n(self) -> int:
        return self.lower.shape[1]

    def part(self, start: int, stop: int) -> "_Batch":
        matrix = self.matrix if self.matrix.ndim == 1 else self.matrix[start:stop]
        delta = None if self.delta is None else self.delta[start:stop]
        return _Batch(shape=(stop - start,), lower=self.lower[start:stop],
                      upper=self.upper[start:stop], nu=self.nu[start:stop], kind=self.kind,
                      matrix=matrix, delta=delta, delta_kind=self.delta_kind, names=self.names,
                      full_matrix=self.full_matrix)

    def legacy_form(self) -> Optional[Tuple[int, Any]]:
        """(nu, packed correlation) when the rows share them and the legacy
        record can carry the problem (whole finite nu, central, correlation)."""
        np = _np()
        if self.kind != 0 or self.delta is not None or self.matrix.ndim != 1 or self.rows == 0:
            return None
        nu0 = self.nu[0]
        if not (math.isfinite(nu0) and float(nu0).is_integer() and -2**31 < nu0 < 2**31):
            return None
        if not np.all(self.nu == nu0):
            return None
        return int(nu0), self.matrix

    def rows_legacy(self) -> bool:
        """Whether the legacy record can carry every row (whole finite nu,
        central, correlation), each with its own nu and matrix."""
        np = _np()
        nu = self.nu
        return (self.kind == 0 and self.delta is None and bool(np.all(np.isfinite(nu)))
                and bool(np.all(nu == np.round(nu))) and bool(np.all(np.abs(nu) < 2**31)))

    def general(self, i: int, keep: List[Any]) -> _native.GeneralProblem:
        p = _native.GeneralProblem()
        if _native.has("mvtbox_general_problem_init"):
            _native.function("mvtbox_general_problem_init")(ctypes.byref(p))
        else:  # what the header says init sets
            p.size = ctypes.sizeof(_native.GeneralProblem)
        p.n = self.n
        p.nu = float(self.nu[i])
        p.lower = _ptr(self.lower[i])
        p.upper = _ptr(self.upper[i])
        p.matrix_kind = self.kind
        m = self.matrix if self.matrix.ndim == 1 else self.matrix[i]
        p.matrix = _ptr(m)
        p.delta_kind = self.delta_kind
        p.delta = None if self.delta is None else _ptr(self.delta[i])
        return p

    def generals(self) -> Any:
        """The rows' general problems as one block of C records, filled
        column by column (pointers into the arrays, which must outlive it);
        a NumPy array whose .ctypes pointer the batch functions take."""
        np = _np()
        template = self.general(0, []) if self.rows else None
        records = np.zeros(max(self.rows, 1), dtype=_general_dtype())
        if template is None:
            return records
        rows = np.arange(self.rows, dtype=np.uintp)
        step = np.uintp(8 * self.n)
        records["size"] = template.size
        records["n"] = self.n
        records["nu"] = self.nu
        records["lower"] = np.uintp(self.lower.ctypes.data) + rows * step if self.n else \
            np.uintp(ctypes.cast(template.lower, ctypes.c_void_p).value)
        records["upper"] = np.uintp(self.upper.ctypes.data) + rows * step if self.n else \
            np.uintp(ctypes.cast(template.upper, ctypes.c_void_p).value)
        records["matrix_kind"] = self.kind
        if self.matrix.ndim == 1 or self.matrix.shape[1] == 0:
            records["matrix"] = np.uintp(ctypes.cast(template.matrix, ctypes.c_void_p).value)
        else:
            records["matrix"] = (np.uintp(self.matrix.ctypes.data)
                                 + rows * np.uintp(8 * self.matrix.shape[1]))
        records["delta_kind"] = self.delta_kind
        if self.delta is not None and self.n:
            records["delta"] = np.uintp(self.delta.ctypes.data) + rows * step
        elif self.delta is not None:
            records["delta"] = np.uintp(ctypes.cast(template.delta, ctypes.c_void_p).value)
        return records


_GENERAL_DTYPE: Any = None


def _general_dtype() -> Any:
    """mvtbox_general_problem as a NumPy record of the same layout (pointers
    and sizes as unsigned machine words)."""
    global _GENERAL_DTYPE
    if _GENERAL_DTYPE is None:
        np = _np()
        kinds = {ctypes.c_size_t: np.uintp, ctypes.c_int: np.intc, ctypes.c_double: np.float64}
        names, formats, offsets = [], [], []
        for name, kind in _native.GeneralProblem._fields_:
            names.append(name)
            formats.append(kinds.get(kind, np.uintp))
            offsets.append(getattr(_native.GeneralProblem, name).offset)
        _GENERAL_DTYPE = np.dtype({"names": names, "formats": formats, "offsets": offsets,
                                   "itemsize": ctypes.sizeof(_native.GeneralProblem)})
    return _GENERAL_DTYPE


def _ptr(a: Any) -> Any:
    # A pointer to a contiguous float64 array; never NULL (the library may read it).
    global _EMPTY
    if a.size == 0:
        if _EMPTY is None:
            _EMPTY = _np().zeros(1)
        a = _EMPTY
    return a.ctypes.data_as(_native.c_double_p)


_EMPTY: Any = None


def _pack_correlation(np: Any, m: Any, n: int, name: str, tolerance: float) -> Any:
    """Full correlation matrices (..., n, n) to packed triangles (..., k) by
    the library's matrix module."""
    k = n * (n - 1) // 2
    flat = np.ascontiguousarray(m.reshape(-1, n, n))
    out = np.empty((flat.shape[0], max(k, 1)))
    if _native.has("mvtbox_matrix_pack"):
        pack = _native.function("mvtbox_matrix_pack")
        refusal = _native.Refusal()
        for r in range(flat.shape[0]):
            code = pack(n, _ptr(flat[r]), tolerance, out[r].ctypes.data_as(_native.c_double_p),
                        ctypes.byref(refusal))
            if code != 0:
                # The element at fault, by its row-major index in the full matrix.
                i, j = divmod(int(refusal.index), n) if refusal.index >= 0 else (0, 0)
                row = "" if flat.shape[0] == 1 else f" (matrix {np.unravel_index(r, m.shape[:-2])})"
                what = _reason_text(code)
                if code == Reason.MATRIX:
                    what += (" (the diagonal of a correlation matrix must be 1)" if i == j else
                             f" (the matrix is not symmetric: it differs from {name}[{j}][{i}])")
                raise RefusedError(f"{name}[{i}][{j}]: {what}{row}", _reason(code), name, (i, j))
    else:
        # A library without the matrix module: the lower triangle as given,
        # with its mirror and diagonal compared to the same tolerance.
        for r in range(flat.shape[0]):
            a = flat[r]
            for i in range(n):
                if not abs(a[i, i] - 1.0) <= tolerance:
                    raise RefusedError(f"{name}[{i}][{i}]: the diagonal of a correlation matrix "
                                       "must be 1", Reason.CORRELATION_ENTRY, name, (i, i))
                for j in range(i):
                    if not abs(a[i, j] - a[j, i]) <= tolerance:
                        raise RefusedError(f"{name}[{i}][{j}]: the matrix is not symmetric",
                                           Reason.CORRELATION_ENTRY, name, (i, j))
        rows, cols = np.tril_indices(n, -1)
        out[:, :k] = flat[:, rows, cols]
    return out[:, :k].reshape(m.shape[:-2] + (k,))


def _pack_covariance(np: Any, m: Any, n: int, name: str, tolerance: float) -> Any:
    """Full covariance matrices (..., n, n) to packed lower triangles with the
    diagonal (..., n(n+1)/2) by the library's matrix module: finite entries,
    no negative variance, symmetry on the scale of the correlations."""
    k = n * (n + 1) // 2
    flat = np.ascontiguousarray(m.reshape(-1, n, n))
    out = np.empty((flat.shape[0], k))
    # A library without it (older than the package) cannot judge a full
    # covariance as the other hosts do: UnsupportedError.
    pack = _native.function("mvtbox_matrix_pack_covariance")
    refusal = _native.Refusal()
    for r in range(flat.shape[0]):
        code = pack(n, _ptr(flat[r]), tolerance, out[r].ctypes.data_as(_native.c_double_p),
                    ctypes.byref(refusal))
        if code != 0:
            # The element at fault, by its row-major index in the full matrix.
            i, j = divmod(int(refusal.index), n) if refusal.index >= 0 else (0, 0)
            row = "" if flat.shape[0] == 1 else f" (matrix {np.unravel_index(r, m.shape[:-2])})"
            value = float(flat[r, i, j])
            if not math.isfinite(value):
                detail = f" (it is {value!r}: entries must be finite)"
            elif i == j:
                detail = f" (it is {value!r}: a variance cannot be negative)"
            else:
                detail = (f" (the matrix is not symmetric: it is {value!r}, {name}[{j}][{i}] "
                          f"is {float(flat[r, j, i])!r})")
            raise RefusedError(f"{name}[{i}][{j}]: {_reason_text(code)}{detail}{row}",
                               _reason(code), name, (i, j))
    return out.reshape(m.shape[:-2] + (k,))


def _unpack_index(k: int, with_diagonal: bool) -> Tuple[int, int]:
    # Packed index k to (i, j), row by row.
    i = 0
    while True:
        width = i + 1 if with_diagonal else i
        if k < width:
            return i, k
        k -= width
        i += 1


def _matrices(corr: Any, cov: Any, n: int, shape: Tuple[int, ...], tolerance: float):
    """(kind, packed (k,) shared or (rows, k), name, full): the matrix of
    every row."""
    np = _np()
    if corr is not None and cov is not None:
        raise ValueError("corr, cov: give one matrix, a correlation or a covariance")
    kind, name, m = (1, "cov", cov) if cov is not None else (0, "corr", corr)
    k = n * (n + 1) // 2 if kind else n * (n - 1) // 2
    rows = int(np.prod(shape)) if shape else 1
    if m is None:
        packed = np.zeros(k)
        if kind:
            packed[np.cumsum(np.arange(1, n + 1)) - 1] = 1.0
        return kind, packed, name, False
    if np.ndim(m) == 0:
        v = _real(m, name)
        if kind:  # cov = v I
            packed = np.zeros(k)
            packed[np.cumsum(np.arange(1, n + 1)) - 1] = v
        else:     # one correlation for every pair
            packed = np.full(k, v)
        return kind, packed, name, False
    a = _float_array(m, name, math.nan)
    if a.ndim >= 2 and a.shape[-2:] == (n, n) and n > 0 and not (a.ndim == 1):
        full = True
        packed = (_pack_covariance if kind else _pack_correlation)(np, a, n, name, tolerance)
    elif a.shape[-1:] == (k,) or (a.ndim >= 1 and a.shape[-1] == k):
        full = False
        packed = a
    else:
        what = "n(n+1)/2 values of the lower triangle with the diagonal" if kind else \
            "n(n-1)/2 values of the strictly lower triangle"
        raise ValueError(f"{name}: {n} variables need the {n} x {n} matrix or the {k} {what} "
                         f"(row by row), got shape {a.shape}")
    if packed.ndim == 1:
        return kind, np.ascontiguousarray(packed), name, full
    try:
        packed = np.broadcast_to(packed, shape + (k,))
    except ValueError:
        raise ValueError(f"{name}: matrices of shape {a.shape} do not fit the batch's shape "
                         f"{shape}") from None
    return kind, np.ascontiguousarray(packed.reshape(rows, k)), name, full


def _prepare(lower: Any, upper: Any, corr: Any, cov: Any, nu: Any, df: Any, delta: Any,
             noncentral: Any, *, rows_of_limits: bool) -> _Batch:
    """The arguments of a probability as a batch of rows."""
    np = _np()
    if lower is None and upper is None:
        raise ValueError("lower, upper: give at least one of the two limit arrays")
    lo = None if lower is None else _float_array(lower, "lower", -math.inf)
    up = None if upper is None else _float_array(upper, "upper", math.inf)
    for a, name in ((lo, "lower"), (up, "upper")):
        if a is not None and a.ndim == 0:
            raise ValueError(f"{name}: expected limits (one per variable), got a number")
        if a is not None and rows_of_limits and a.ndim != 2:
            raise ValueError(f"{name}: expected rows of limits (a 2-D array), got {a.ndim} "
                             "dimension(s)")
    if lo is None:
        lo = np.full(up.shape, -math.inf)
    if up is None:
        up = np.full(lo.shape, math.inf)
    if lo.shape[-1] != up.shape[-1]:
        raise ValueError(f"lower, upper: {lo.shape[-1]} lower but {up.shape[-1]} upper limits")
    try:
        lo, up = np.broadcast_arrays(lo, up)
    except ValueError:
        raise ValueError(f"lower, upper: shapes {lo.shape} and {up.shape} do not broadcast") from None
    shape = lo.shape[:-1]
    n = lo.shape[-1]
    rows = int(np.prod(shape)) if shape else 1
    nu_a, nu_name = _nu_array(nu, df, shape)
    kind, packed, mname, full = _matrices(corr, cov, n, shape,
                                          _limit("matrix_tolerance", _HEADER_MATRIX_TOLERANCE))
    if noncentral not in _DELTA_KINDS:
        raise ValueError(f"noncentral: {noncentral!r} is not one of 'noncentral', 'shifted'")
    d = None
    if delta is not None:
        d = _float_array(delta, "delta", math.nan)
        if d.ndim == 0:
            d = np.full(n, float(d))
        try:
            d = np.ascontiguousarray(np.broadcast_to(d, shape + (n,)).reshape(rows, n))
        except ValueError:
            raise ValueError(f"delta: shape {d.shape} does not fit the limits' shape "
                             f"{shape + (n,)}") from None
    names = {"nu": nu_name, "matrix": mname, "matrix_kind": mname, "n": "lower, upper",
             "delta_kind": "noncentral"}
    return _Batch(shape=shape, lower=np.ascontiguousarray(lo.reshape(rows, n)),
                  upper=np.ascontiguousarray(up.reshape(rows, n)),
                  nu=np.ascontiguousarray(nu_a.reshape(rows)), kind=kind, matrix=packed,
                  delta=d, delta_kind=_DELTA_KINDS[noncentral], names=names, full_matrix=full)


# ---------------------------------------------------------------------------
# Refusals


def _reason_text(code: int) -> str:
    return _native.library().mvtbox_reason_string(code).decode()


_ARGUMENT_OF_REASON = {
    Reason.DEGREES_OF_FREEDOM: "nu",
    Reason.NAN_LIMIT: "lower, upper",
    Reason.CORRELATION_ENTRY: "matrix",
    Reason.NOT_POSITIVE_SEMIDEFINITE: "matrix",
    Reason.MATRIX: "matrix",
    Reason.NONCENTRALITY: "delta",
    Reason.BUDGET: "max_points",
    Reason.TOLERANCE: "abs_tol, rel_tol",
    Reason.PROBABILITY: "p",
    Reason.THREADS: "threads",
}


def _refusal(code: int, batch: Optional[_Batch], row: Optional[int], method: int,
             options: _native.Options, *, result: Any = None,
             scalar_n: Optional[str] = None) -> Exception:
    """The exception for a refusal: argument and element from the library's
    validator when it has one, otherwise from the reason alone."""
    reason = _reason(code)
    if reason == Reason.OUT_OF_MEMORY:
        return MemoryError(f"mvtbox: {_reason_text(code)}")
    names = dict(batch.names) if batch is not None else {}
    if scalar_n:
        names["n"] = scalar_n
    argument, index = None, None
    if batch is not None and row is not None and _native.has("mvtbox_validate"):
        refusal = _native.Refusal()
        problem = batch.general(row, [])
        _native.function("mvtbox_validate")(method, ctypes.byref(problem), ctypes.byref(options),
                                            ctypes.byref(refusal))
        if refusal.reason == code and refusal.argument != 0:
            c_name = _native.function("mvtbox_argument_name")(refusal.argument).decode()
            argument = names.get(c_name, c_name)
            if refusal.index >= 0:
                index = int(refusal.index)
                if c_name == "matrix" and batch.full_matrix:
                    index = _unpack_index(index, batch.kind == 1)
    if argument is None:
        generic = _ARGUMENT_OF_REASON.get(reason) if isinstance(reason, Reason) else None
        if reason == Reason.DIMENSION:
            generic = "n"
        argument = names.get(generic, generic) if generic else None
        if reason == Reason.NAN_LIMIT and batch is not None and row is not None:
            np = _np()
            for side in ("lower", "upper"):
                bad = np.flatnonzero(np.isnan(getattr(batch, side)[row]))
                if len(bad):
                    argument, index = side, int(bad[0])
                    break
    text = _reason_text(code)
    if reason == Reason.NOT_POSITIVE_SEMIDEFINITE:
        text += " (its smallest eigenvalue is below -1e-3 times its order)"
    if reason == Reason.DIMENSION and batch is not None:
        info = _native.library().mvtbox_method_get_info(method)
        if info:
            text += (f" ({batch.n} variables; the {info.contents.name.decode()} method takes "
                     f"{info.contents.min_n} to {info.contents.max_n})")
    where = argument or ""
    if isinstance(index, tuple):
        where += "".join(f"[{i}]" for i in index)
    elif index is not None:
        where += f"[{index}]"
    at_row = ""
    if row is not None and batch is not None and batch.shape != ():
        np = _np()
        r = np.unravel_index(row, batch.shape)
        at_row = f" (row {r[0] if len(r) == 1 else tuple(int(x) for x in r)})"
    prefix = f"{where}: " if where else ""
    return RefusedError(f"{prefix}{text}{at_row}", reason, argument, index, row, result)


# ---------------------------------------------------------------------------
# Contexts


class Context:
    """A random stream, caches and threads of one's own.

    The randomized methods draw from the context's stream and leave it where
    they stopped, so a sequence of calls on a context is reproducible: a new
    context starts from the library's load-time stream, ``Context(seed=s)``
    from a stream drawn from s (a whole number from 0 to 2^64 - 1). Calls
    that pass no context share one default context. A context may be used
    from several Python threads; calls on one context take turns.

    ``threads`` is the number of threads used within a problem and across a
    batch (0: the machine's hardware threads, at most the library's maximum);
    results are the same for every thread count.

    A context pickles as its stream position and thread count, so it can be
    sent to another process (each unpickled copy then repeats the same
    draws: give independent tasks contexts of their own seeds, or the
    substreams of one batch).
    """

    def __init__(self, seed: Optional[int] = None, *, threads: int = 1):
        self._lock = threading.RLock()
        self._handle: Optional[int] = None
        handle = _native.library().mvtbox_context_new()
        if not handle:
            raise MemoryError("mvtbox: out of memory creating a context")
        self._handle = handle
        if seed is not None:
            self.seed(seed)
        self.threads = threads
        _live.add(self)

    @classmethod
    def _adopt(cls, handle: int) -> "Context":
        context = cls.__new__(cls)
        context._lock = threading.RLock()
        context._handle = handle
        _live.add(context)
        return context

    def __reduce__(self):
        return (_restore_context, (self.stream, self.threads))

    @property
    def handle(self) -> int:
        if self._handle is None:
            raise ValueError("the context is closed")
        return self._handle

    def close(self) -> None:
        """Frees the context (and joins its threads); later use raises."""
        with self._lock:
            if self._handle is not None:
                _native.library().mvtbox_context_free(self._handle)
                self._handle = None

    def __enter__(self) -> "Context":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # interpreter shutdown
            pass

    def seed(self, seed: int) -> None:
        """Puts the stream at a state drawn from seed, a whole number from 0
        to 2^64 - 1 (others are refused, not wrapped)."""
        value = _whole(seed, "seed", 0, 2**64 - 1)
        with self._lock:
            _native.library().mvtbox_context_seed(self.handle, value)

    @property
    def stream(self) -> Tuple[int, int, int, int, int, int]:
        """The stream's six state words; assign six words to set it."""
        words = _native.Words()
        with self._lock:
            _native.library().mvtbox_context_get_stream(self.handle, words)
        return tuple(words)  # type: ignore[return-value]

    @stream.setter
    def stream(self, words: Sequence[int]) -> None:
        words = list(words) if isinstance(words, (list, tuple)) or hasattr(words, "tolist") \
            else words
        if not isinstance(words, list) or len(words) != 6:
            raise ValueError("stream: expected six state words")
        values = [_whole(w, f"stream[{i}]", 0) for i, w in enumerate(words)]
        with self._lock:
            if any(v >= 2**31 for v in values) or _native.library().mvtbox_context_set_stream(
                    self.handle, _native.Words(*values)) != 0:
                raise ValueError("stream: not a valid state (x words below 2^31 - 1, y words "
                                 "below 2145483479, neither triple all zero)")

    def advance(self, draws: int) -> None:
        """Moves the stream ahead as `draws` uniforms would (0 to 2^64 - 1)."""
        value = _whole(draws, "draws", 0, 2**64 - 1)
        with self._lock:
            _native.library().mvtbox_context_advance(self.handle, value)

    def substream(self, k: int = 1) -> None:
        """Moves the stream ahead by k substreams (2^64 draws each)."""
        value = _whole(k, "k", 0, 2**64 - 1)
        with self._lock:
            _native.library().mvtbox_context_substream(self.handle, value)

    @property
    def threads(self) -> int:
        with self._lock:
            return _native.library().mvtbox_context_get_threads(self.handle)

    @threads.setter
    def threads(self, threads: int) -> None:
        value = _threads(threads)
        with self._lock:
            if _native.library().mvtbox_context_set_threads(self.handle, value) != 0:
                raise ValueError(f"threads: cannot use {value} threads")

    def clone(self) -> "Context":
        """A new context at the same stream position with the same thread
        count (its caches and threads are its own)."""
        with self._lock:
            handle = _native.library().mvtbox_context_clone(self.handle)
        if not handle:
            raise MemoryError("mvtbox: out of memory cloning a context")
        return Context._adopt(handle)

    def probability(self, lower: Limits, upper: Limits = None, corr: Matrix = None,
                    **options: Any) -> Any:
        """:func:`mvtbox.probability` on this context."""
        return probability(lower, upper, corr, context=self, **options)

    def log_probability(self, lower: Limits, upper: Limits = None, corr: Matrix = None,
                        **options: Any) -> Any:
        """:func:`mvtbox.log_probability` on this context."""
        return log_probability(lower, upper, corr, context=self, **options)

    def probability_batch(self, lower: Any, upper: Any = None, corr: Matrix = None,
                          **options: Any) -> Results:
        """:func:`mvtbox.probability_batch` on this context."""
        return probability_batch(lower, upper, corr, context=self, **options)

    def critical_value(self, p: float, n: Optional[int] = None, corr: Matrix = None,
                       **options: Any) -> QuantileResult:
        """:func:`mvtbox.critical_value` on this context."""
        return critical_value(p, n, corr, context=self, **options)


def _threads(threads: Any) -> int:
    return _whole(threads, "threads", 0, _limit("max_threads", _HEADER_MAX_THREADS))


def _restore_context(stream: Sequence[int], threads: int) -> Context:
    context = Context(threads=threads)
    context.stream = stream
    return context


_live: "weakref.WeakSet[Context]" = weakref.WeakSet()
_default_context: Optional[Context] = None
_default_lock = threading.Lock()
_forked_default = False


def default_context() -> Context:
    """The context used by calls that name none (created on first use).

    After ``fork`` (multiprocessing's default start method on Linux) a child
    inherits this context at the parent's stream position, so the
    randomized methods in every child would repeat the same draws. The
    first use of the default context in such a child therefore warns
    (RuntimeWarning) and keeps the inherited stream: reseeding it silently
    would make the child's numbers depend on process ids, not on the
    program. Pass each task a Context of its own seed (or a batch row's
    substream) instead.
    """
    global _default_context, _forked_default
    with _default_lock:
        if _default_context is None:
            _default_context = Context()
            _forked_default = False
        elif _forked_default:
            _forked_default = False
            warnings.warn("mvtbox: the default context was inherited through fork, so this "
                          "process repeats the draws of its parent and of its siblings; give "
                          "each task a mvtbox.Context(seed=...) of its own", RuntimeWarning,
                          stacklevel=3)
        return _default_context


def _after_fork_in_child() -> None:
    """In a child of fork: a context's pool threads did not come along. The
    library itself starts the child a pool of its own and never joins the
    parent's, but a library older than that crashes on freeing such a
    context, and a context that was in a call on another thread at the fork
    is a copy of it half way. Every live context therefore gets a clone made
    here (same stream position, thread count and batch streams, threads of
    its own started when needed, nothing of a call in flight); the inherited
    one is left unfreed (it is the child's copy of the parent's memory)."""
    global _forked_default, _default_lock
    _default_lock = threading.Lock()
    if _default_context is not None:
        _forked_default = True
    lib = _native._library
    for context in list(_live):
        context._lock = threading.RLock()
        if lib is not None and context._handle is not None:
            context._handle = lib.mvtbox_context_clone(context._handle) or None


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_after_fork_in_child)


def _context(context: Optional[Context]) -> Context:
    context = default_context() if context is None else context
    if not isinstance(context, Context):
        raise ValueError(f"context: expected a mvtbox.Context, got {type(context).__name__}")
    return context


class _Using:
    """Holds a context's lock for one call, with its thread count and batch
    stream mode set for the call."""

    def __init__(self, context: Optional[Context], threads: Optional[int],
                 streams: Optional[int] = None):
        self.context = _context(context)
        self.threads = None if threads is None else _threads(threads)
        self.streams = streams
        self.previous: Optional[int] = None
        self.previous_streams: Optional[int] = None

    def __enter__(self) -> int:
        self.context._lock.acquire()
        try:
            handle = self.context.handle
            lib = _native.library()
            if self.threads is not None:
                current = lib.mvtbox_context_get_threads(handle)
                if current != self.threads:
                    lib.mvtbox_context_set_threads(handle, self.threads)
                    self.previous = current
            if self.streams:
                setter = _native.function("mvtbox_context_set_batch_streams")
                self.previous_streams = _native.function("mvtbox_context_get_batch_streams")(handle)
                setter(handle, self.streams)
            return handle
        except BaseException:
            self.context._lock.release()
            raise

    def __exit__(self, *exc: Any) -> None:
        try:
            lib = _native.library()
            if self.previous is not None:
                lib.mvtbox_context_set_threads(self.context.handle, self.previous)
            if self.previous_streams is not None:
                _native.function("mvtbox_context_set_batch_streams")(self.context.handle,
                                                                     self.previous_streams)
        finally:
            self.context._lock.release()


# ---------------------------------------------------------------------------
# The computations


def _options(abs_tol: Any, rel_tol: Any, max_points: Any) -> _native.Options:
    opts = _native.Options()
    _native.library().mvtbox_options_default(ctypes.byref(opts))
    if max_points is not None:
        opts.max_points = _whole(max_points, "max_points", -2**63, 2**63 - 1)
    if abs_tol is not None:
        opts.abs_tol = _real(abs_tol, "abs_tol")
    if rel_tol is not None:
        opts.rel_tol = _real(rel_tol, "rel_tol")
    return opts


def _choose_method(method: Any, batch: _Batch, log: bool = False) -> int:
    if method is not None:
        return _method(method)
    # No method named: the lattice rules (the command's default) for what the
    # legacy record carries, otherwise (and for log P) the library's
    # automatic choice.
    if log:
        return 6
    return 1 if batch.legacy_form() is not None or batch.rows == 0 else 6


def _validate_first(method: int, batch: _Batch, opts: _native.Options,
                    scalar_n: Optional[str] = None) -> None:
    """An early refusal of the shared arguments, from the first row, before
    any work is spent on the others."""
    if batch.rows == 0 or not _native.has("mvtbox_validate"):
        return
    refusal = _native.Refusal()
    problem = batch.general(0, [])
    code = _native.function("mvtbox_validate")(method, ctypes.byref(problem), ctypes.byref(opts),
                                               ctypes.byref(refusal))
    if code != 0:
        raise _refusal(code, batch, 0, method, opts, scalar_n=scalar_n)


def _needs(name: str, batch: _Batch, method: int, opts: _native.Options) -> Any:
    """The library's function name; when the library lacks it, a problem its
    validator refuses is still refused as such, before UnsupportedError."""
    if not _native.has(name) and _native.has("mvtbox_validate"):
        check = _native.function("mvtbox_validate")
        refusal = _native.Refusal()
        for row in range(batch.rows):
            problem = batch.general(row, [])
            reason = check(method, ctypes.byref(problem), ctypes.byref(opts),
                           ctypes.byref(refusal))
            if reason != 0:
                raise _refusal(reason, batch, row, method, opts)
    return _native.function(name)


def _compute(batch: _Batch, method: int, opts: _native.Options, context: Optional[Context],
             threads: Optional[int], streams: int, log: bool, progress: Any, partial: bool,
             refused: str, single: bool = False) -> Any:
    """The batch's records (Results or LogResults), computed on the context
    row by row; the context's stream afterwards stands one substream per row
    ahead (single: as the single-problem function leaves it)."""
    np = _np()
    rows = batch.rows
    if rows == 0:
        cls = LogResults if log else Results
        empty = {f: np.zeros(batch.shape) for f in cls._fields}
        return cls(status=np.zeros(batch.shape, np.int32), reason=np.zeros(batch.shape, np.int32),
                   evaluations=np.zeros(batch.shape, np.int64), **empty)
    record = _native.LogResult if log else _native.Result
    out = (record * max(rows, 1))()
    for r in out:
        r.status = Status.STOPPED
        r.error = math.inf if log else 1.0
    legacy = batch.legacy_form() if (method < _LEGACY_METHODS and not log) else None
    lib = _native.library()
    keep: List[Any] = []
    if single:
        # One problem on the context's stream, left where the method stopped.
        if legacy is not None and streams == 0:
            nu_value, corr = legacy
            problem = _native.Problem(batch.n, nu_value, _ptr(batch.lower[0]),
                                      _ptr(batch.upper[0]), _ptr(corr))
            call = lambda handle: lib.mvtbox_probability(handle, method, ctypes.byref(problem),
                                                         ctypes.byref(opts), ctypes.byref(out[0]))
        else:
            name = "mvtbox_log_probability" if log else "mvtbox_general_probability"
            fn = _needs(name, batch, method, opts)
            problem = batch.general(0, keep)
            call = lambda handle: fn(handle, method, ctypes.byref(problem), ctypes.byref(opts),
                                     ctypes.byref(out[0]))
        with _Using(context, threads) as handle:
            stopped = run_single(handle, call, progress)
    else:
        if legacy is not None:
            nu_value, corr = legacy
            fn = lib.mvtbox_probability_batch

            def call(handle: int, start: int, stop: int) -> None:
                problem = _native.Problem(batch.n, nu_value, _ptr(batch.lower[start]),
                                          _ptr(batch.upper[start]), _ptr(corr))
                fn(handle, method, ctypes.byref(problem), stop - start, ctypes.byref(opts),
                   _at(out, start, record))
        elif (method < _LEGACY_METHODS and not log and batch.rows_legacy()
              and not _native.has("mvtbox_general_probability_batch")):
            # Rows of their own nu or matrix, and a library without the
            # general batch: each row a batch of one on its substream.
            fn = lib.mvtbox_probability_batch
            words = _native.Words()

            def call(handle: int, start: int, stop: int) -> None:
                lib.mvtbox_context_get_stream(handle, words)  # substream `start`
                for i in range(start, stop):
                    lib.mvtbox_context_set_stream(handle, words)
                    lib.mvtbox_context_substream(handle, i - start)
                    m = batch.matrix if batch.matrix.ndim == 1 else batch.matrix[i]
                    problem = _native.Problem(batch.n, int(batch.nu[i]), _ptr(batch.lower[i]),
                                              _ptr(batch.upper[i]), _ptr(m))
                    fn(handle, method, ctypes.byref(problem), 1, ctypes.byref(opts),
                       _at(out, i, record))
        else:
            name = "mvtbox_log_probability_batch" if log else "mvtbox_general_probability_batch"
            fn = _needs(name, batch, method, opts)
            problems = batch.generals()
            base = problems.ctypes.data
            size = ctypes.sizeof(_native.GeneralProblem)

            def call(handle: int, start: int, stop: int) -> None:
                fn(handle, method,
                   ctypes.cast(base + start * size, ctypes.POINTER(_native.GeneralProblem)),
                   stop - start, ctypes.byref(opts), _at(out, start, record))
        using = _Using(context, threads, streams)
        with using as handle:
            start_words = _native.Words()
            lib.mvtbox_context_get_stream(handle, start_words)

            def part(handle: int, start: int, stop: int) -> None:
                # Each part starts where a single call would stand at its first
                # row: substream `start` by index, the stream at the call by problem.
                lib.mvtbox_context_set_stream(handle, start_words)
                if streams == 0:
                    lib.mvtbox_context_substream(handle, start)
                call(handle, start, stop)

            stopped = run_batch(handle, rows, part, progress,
                                lib.mvtbox_context_get_threads(handle))
            # Wherever the work stopped, the stream stands a substream per row ahead.
            lib.mvtbox_context_set_stream(handle, start_words)
            lib.mvtbox_context_substream(handle, rows)
    if single:
        # One record read field by field: a NumPy view of it costs more than
        # a small problem.
        r = out[0]
        scalar_cls = LogResult if log else Result
        first, second = (r.log_value, r.relative_error) if log else (r.value, r.error)
        scalar = scalar_cls(first, second, Status(r.status), r.evaluations, _reason(r.reason))
        if r.status == Status.REFUSED and refused == "raise":
            raise _refusal(r.reason, batch, 0, method, opts)
        if stopped == "interrupt" and not partial:
            raise Interrupted(scalar)
        return scalar
    count = rows
    raw = np.ctypeslib.as_array(out)[:count] if count else None
    fields = ("log_value", "relative_error") if log else ("value", "error")

    def column(name: str, dtype: Any) -> Any:
        if count == 0:
            return np.zeros(batch.shape, dtype=dtype)
        return np.array(raw[name], dtype=dtype).reshape(batch.shape)

    cls = LogResults if log else Results
    result = cls(**{fields[0]: column(fields[0], np.float64),
                    fields[1]: column(fields[1], np.float64),
                    "status": column("status", np.int32), "reason": column("reason", np.int32),
                    "evaluations": column("evaluations", np.int64)})
    if count and refused == "raise":
        bad = np.flatnonzero(raw["status"] == Status.REFUSED)
        if len(bad):
            row = int(bad[0])
            raise _refusal(int(raw["reason"][row]), batch, row, method, opts,
                           result=None if single else result)
    if stopped == "interrupt" and not partial:
        raise Interrupted(_as_scalar(result) if single else result)
    return result


def _at(array: Any, start: int, record: Any) -> Any:
    # A pointer to element start of a ctypes array of records.
    return ctypes.cast(ctypes.byref(array, start * ctypes.sizeof(record)), ctypes.POINTER(record))


def _check_choice(value: Any, table: Dict[str, int], name: str) -> int:
    if not isinstance(value, str) or value not in table:
        raise ValueError(f"{name}: {value!r} is not one of " + ", ".join(repr(k) for k in table))
    return table[value]


def probability(lower: Limits, upper: Limits = None, corr: Matrix = None, *, nu: Any = None,
                df: Any = None, cov: Matrix = None, delta: Any = None,
                noncentral: str = "noncentral", method: Optional[str] = None,
                abs_tol: Optional[float] = None, rel_tol: Optional[float] = None,
                max_points: Optional[int] = None, threads: Optional[int] = None,
                context: Optional[Context] = None, streams: str = "index", log: bool = False,
                progress: Any = None, partial: bool = False, refused: str = "raise") -> Any:
    """P(lower_i <= X_i <= upper_i for all i), X multivariate t with nu degrees
    of freedom (math.inf: the normal law) and the matrix corr (or cov).

    lower, upper: limits of shape (n,) for one problem, or (..., n) for a
        batch of problems evaluated row by row (the two broadcast); None,
        -inf or inf for an absent limit; one of them may be None (all absent).
    corr: None (independent), one correlation for every pair, the strictly
        lower triangle row by row ((2,1), (3,1), (3,2), ...) or the full
        n x n matrix; per row: shape (..., n, n) or (..., n(n-1)/2).
    cov: a covariance (scale) matrix instead of corr: the full matrix or the
        lower triangle with the diagonal row by row ((1,1), (2,1), (2,2), ...);
        a number v means v times the identity. A full matrix is checked
        (finite, no negative variance, symmetric to the library's matrix
        tolerance on the scale of its correlations) and packed by the
        library's matrix module.
    nu (or df): degrees of freedom, a positive number or math.inf; a number
        or an array of the batch's shape.
    delta, noncentral: a shift of every variable, noncentral t
        ("noncentral": X = (Z + delta) / S) or location-shifted t ("shifted":
        X = delta + Z / S).
    method: "lattice", "montecarlo", "adaptive", "spherical" (the legacy
        methods: whole nu up to 10^6, central, correlation matrix),
        "general", "tilting" or "auto". Default: lattice for a problem the
        legacy methods take, otherwise auto.
    abs_tol, rel_tol, max_points: the library's defaults when left out.
    threads: threads for this call (default: the context's).
    context: the context whose stream is used (default: a shared one).
    streams: "index" (row i of a batch draws from substream i of the
        context's stream) or "problem" (each problem from the substream its
        stream identity numbers, as the command and R do: the same problem
        gives the same bits in any batch, row or host).
    log: return log P and its relative error (see log_probability).
    progress: None (a progress bar on an interactive terminal for a batch
        that runs over a second), False, True, or a callable
        progress(done, total) whose true return stops the computation.
    partial: on Ctrl-C return the record (rows not finished have status
        STOPPED) instead of raising mvtbox.Interrupted (which carries it).
    refused: "raise" (a RefusedError naming the argument, element and row)
        or "return" (status REFUSED and the reason in the record).

    One problem gives a Result (or LogResult); a batch a Results record of
    arrays of the batch's shape.
    """
    batch = _prepare(lower, upper, corr, cov, nu, df, delta, noncentral, rows_of_limits=False)
    mode = _check_choice(streams, _STREAMS, "streams")
    if refused not in ("raise", "return"):
        raise ValueError(f"refused: {refused!r} is not one of 'raise', 'return'")
    code = _choose_method(method, batch, log)
    opts = _options(abs_tol, rel_tol, max_points)
    single = batch.shape == ()
    if not single:  # one problem: its own call refuses it as early
        _validate_first(code, batch, opts)
    if single:
        result = _compute(batch, code, opts, context, threads, mode, log, progress, partial,
                          refused, single=(mode == 0))
        return result if mode == 0 else _as_scalar(result)
    return _compute(batch, code, opts, context, threads, mode, log, progress, partial, refused)


def _as_scalar(record: Any) -> Any:
    fields = record._fields
    return record._scalar(*[float(getattr(record, f).reshape(-1)[0]) for f in fields],
                          Status(int(record.status.reshape(-1)[0])),
                          int(record.evaluations.reshape(-1)[0]),
                          _reason(int(record.reason.reshape(-1)[0])))


def log_probability(lower: Limits, upper: Limits = None, corr: Matrix = None,
                    **arguments: Any) -> Any:
    """log P with its relative error (C: mvtbox_log_probability[_batch]), for
    probabilities far below what an absolute tolerance resolves; the
    arguments as for :func:`probability`. Stops once the relative error is at
    most rel_tol (the library's default when 0 or left out)."""
    arguments["log"] = True
    return probability(lower, upper, corr, **arguments)


def probability_batch(lower: Any, upper: Any = None, corr: Matrix = None, **arguments: Any) -> Any:
    """Rows of problems: lower and upper are 2-D (rows x n; one may be None).
    Row i draws from its own substream (the context's stream i substreams
    ahead), so each result depends only on the stream at the call, its row
    and its problem, never on the thread count; afterwards the stream stands
    one substream per row ahead. Arguments as for :func:`probability`
    (nu, the matrix and delta may differ from row to row)."""
    batch = _prepare(lower, upper, corr, arguments.pop("cov", None), arguments.pop("nu", None),
                     arguments.pop("df", None), arguments.pop("delta", None),
                     arguments.pop("noncentral", "noncentral"), rows_of_limits=True)
    return _batch_of(batch, **arguments)


def _batch_of(batch: _Batch, *, method: Optional[str] = None, abs_tol: Any = None,
              rel_tol: Any = None, max_points: Any = None, threads: Any = None,
              context: Optional[Context] = None, streams: str = "index", log: bool = False,
              progress: Any = None, partial: bool = False, refused: str = "raise") -> Any:
    mode = _check_choice(streams, _STREAMS, "streams")
    if refused not in ("raise", "return"):
        raise ValueError(f"refused: {refused!r} is not one of 'raise', 'return'")
    code = _choose_method(method, batch, log)
    opts = _options(abs_tol, rel_tol, max_points)
    _validate_first(code, batch, opts)
    return _compute(batch, code, opts, context, threads, mode, log, progress, partial, refused)


def validate(lower: Limits, upper: Limits = None, corr: Matrix = None, *, nu: Any = None,
             df: Any = None, cov: Matrix = None, delta: Any = None,
             noncentral: str = "noncentral", method: Optional[str] = None,
             abs_tol: Optional[float] = None, rel_tol: Optional[float] = None,
             max_points: Optional[int] = None) -> None:
    """Raises the RefusedError that :func:`probability` would raise for these
    arguments (every row of a batch is checked, by the library's validator,
    mvtbox_validate), and returns None when the library would compute them;
    nothing is computed. Useful before sending a large batch elsewhere."""
    batch = _prepare(lower, upper, corr, cov, nu, df, delta, noncentral, rows_of_limits=False)
    code = _choose_method(method, batch)
    opts = _options(abs_tol, rel_tol, max_points)
    check = _native.function("mvtbox_validate")
    refusal = _native.Refusal()
    for row in range(batch.rows):
        problem = batch.general(row, [])
        reason = check(code, ctypes.byref(problem), ctypes.byref(opts), ctypes.byref(refusal))
        if reason != 0:
            raise _refusal(reason, batch, row, code, opts)


def _size_from_matrix(m: Any, kind: int) -> Optional[int]:
    np = _np()
    if m is None or np.ndim(m) == 0:
        return None
    a = np.asarray(m, dtype=object)
    if a.ndim == 2:
        return a.shape[0]
    k = a.shape[0]
    if kind:
        n = int(round((math.sqrt(1 + 8 * k) - 1) / 2))
        ok = n * (n + 1) // 2 == k
    else:
        n = int(round((1 + math.sqrt(1 + 8 * k)) / 2))
        ok = n * (n - 1) // 2 == k
    if not ok:
        name = "cov" if kind else "corr"
        raise ValueError(f"{name}: {k} values are not a packed triangle")
    return n


def critical_value(p: float, n: Optional[int] = None, corr: Matrix = None, *, nu: Any = None,
                   df: Any = None, cov: Matrix = None, delta: Any = None,
                   noncentral: str = "noncentral", tail: str = "both",
                   method: Optional[str] = None, abs_tol: Optional[float] = None,
                   rel_tol: Optional[float] = None, max_points: Optional[int] = None,
                   threads: Optional[int] = None, context: Optional[Context] = None,
                   streams: str = "index") -> QuantileResult:
    """The equicoordinate critical value c with

    - tail="both":  P(-c <= X_i <= c for all i) = p,
    - tail="lower": P(X_i <= c for all i) = p,
    - tail="upper": P(X_i >= c for all i) = p,

    for n variables (taken from the matrix when it is a triangle or a
    matrix). Every probability starts from the context's stream as it was at
    the call (common random numbers); afterwards the stream stands one
    substream ahead. c_error bounds the error of c as far as the
    probability's error estimates hold. The general form (real or infinite
    nu, delta, cov; C: mvtbox_general_critical_value) takes the arguments of
    :func:`probability`.

    streams="problem": the probabilities draw from the substream that the
    critical value's stream identity numbers (mvtbox_critical_value_stream_id,
    as the command does), counted from the context's stream; the context
    still moves one substream ahead.
    """
    p_value = _real(p, "p")
    tail_code = _check_choice(tail, _TAILS, "tail")
    size = _size_from_matrix(cov if cov is not None else corr, 1 if cov is not None else 0)
    if n is None:
        if size is None:
            raise ValueError("n: give the number of variables (the matrix is not a matrix or "
                             "triangle)")
        n_value = size
    else:
        n_value = _whole(n, "n", 0)
        if size is not None and size != n_value:
            raise ValueError(f"n: {n_value} variables, but the matrix is for {size}")
    batch = _prepare([-math.inf] * n_value if n_value else _np().zeros(0), None, corr, cov, nu,
                     df, delta, noncentral, rows_of_limits=False)
    batch.names["n"] = "n"
    code = _choose_method(method, batch)
    opts = _options(abs_tol, rel_tol, max_points)
    legacy = batch.legacy_form() if code < _LEGACY_METHODS else None
    mode = _check_choice(streams, _STREAMS, "streams")
    out = _native.QuantileResult()
    keep: List[Any] = []
    if legacy is not None:
        nu_value, packed = legacy
        problem = _native.Problem(n_value, nu_value, None, None, _ptr(packed))
        fn = _native.library().mvtbox_critical_value
    else:
        problem = batch.general(0, keep)
        fn = _needs("mvtbox_general_critical_value", batch, code, opts)
    using = _Using(context, threads)
    with using as handle:
        if mode == 1:
            identity = _native.function("mvtbox_critical_value_stream_id")(
                code, ctypes.byref(batch.general(0, keep)), tail_code, p_value)
            lib = _native.library()
            work = lib.mvtbox_context_clone(handle)
            if not work:
                raise MemoryError("mvtbox: out of memory cloning a context")
            try:
                lib.mvtbox_context_substream(work, identity)
                how = run_single(work, lambda h: fn(h, code, ctypes.byref(problem), tail_code,
                                                    p_value, ctypes.byref(opts),
                                                    ctypes.byref(out)), False)
            finally:
                lib.mvtbox_context_free(work)
            lib.mvtbox_context_substream(handle, 1)
        else:
            how = run_single(handle, lambda h: fn(h, code, ctypes.byref(problem), tail_code,
                                                  p_value, ctypes.byref(opts), ctypes.byref(out)),
                             False)
    if how == "interrupt":
        raise KeyboardInterrupt
    if out.status == Status.REFUSED:
        if out.reason == Reason.PROBABILITY:
            raise _refusal(out.reason, None, None, code, opts)
        raise _refusal(out.reason, batch, 0, code, opts, scalar_n="n")
    return QuantileResult(out.c, out.c_error, out.probability, out.probability_error,
                          Status(out.status), out.evaluations, _reason(out.reason))


def methods() -> List[Tuple[str, str, str, int, int]]:
    """The methods of the library's method table: (name, short name,
    description, smallest n, largest n)."""
    lib = _native.library()
    out = []
    for code in range(len(_METHOD_NAMES)):
        info = lib.mvtbox_method_get_info(code)
        if not info:
            continue
        info = info.contents
        out.append((info.name.decode(), info.short_name.decode(), info.description.decode(),
                    info.min_n, info.max_n))
    return out


def library_version() -> str:
    """The version of the loaded library."""
    return _native.library().mvtbox_version().decode()
