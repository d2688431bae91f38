"""Probabilities and critical values of the multivariate Student t distribution.

Everything here checks its arguments in Python, raising ValueError that names
the argument, and then calls the library's context API.
"""
from __future__ import annotations

import ctypes
import enum
import math
import threading
from dataclasses import dataclass
from typing import Any, Iterator, List, Optional, Sequence, Tuple, Union, overload

from . import _native

#: A vector of limits: a list, tuple or 1-D NumPy array; None, -inf or inf
#: stand for an absent limit.
Limits = Optional[Sequence[Optional[float]]]
#: A correlation: None (independent variables), one number for every pair,
#: the strictly lower triangle packed row by row ((2,1), (3,1), (3,2), ...)
#: or the full symmetric matrix with unit diagonal (nested lists or 2-D array).
Correlation = Union[None, float, Sequence[float], Sequence[Sequence[float]]]

#: The largest degrees of freedom the library accepts.
MAX_NU = 1_000_000
#: Asymmetry and diagonal deviation accepted in a full correlation matrix
#: (matrices computed in floating point are symmetric only to rounding).
MATRIX_TOLERANCE = 1e-10


class Status(enum.IntEnum):
    """How a computation ended."""

    TOLERANCE_MET = 0  #: the error estimate met the tolerance (or no integration was needed)
    BUDGET_SPENT = 1   #: the estimate is reported, but max_points ran out first
    REFUSED = 2        #: not computed (raised as RefusedError, never returned)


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


class RefusedError(ValueError):
    """The library refused the problem; ``reason`` says why and ``argument``
    names the argument at fault. Being a ValueError, it is caught with the
    errors that the Python checks raise."""

    def __init__(self, message: str, reason: Reason, argument: Optional[str]):
        super().__init__(message)
        self.reason = reason
        self.argument = argument


@dataclass(frozen=True)
class Result:
    """One probability: the estimate, its error estimate (three standard
    errors for the randomized methods), how it ended and the integrand
    evaluations it used."""

    value: float
    error: float
    status: Status
    evaluations: int

    @property
    def tolerance_met(self) -> bool:
        return self.status == Status.TOLERANCE_MET


class BatchResult(Sequence[Result]):
    """The results of a batch, one per row, indexable like a list; the
    columns are also available as lists (``value``, ``error``, ``status``,
    ``evaluations``), e.g. for ``numpy.asarray(batch.value)``."""

    def __init__(self, results: List[Result]):
        self._results = results

    @overload
    def __getitem__(self, index: int) -> Result: ...

    @overload
    def __getitem__(self, index: slice) -> List[Result]: ...

    def __getitem__(self, index):
        return self._results[index]

    def __len__(self) -> int:
        return len(self._results)

    def __iter__(self) -> Iterator[Result]:
        return iter(self._results)

    def __repr__(self) -> str:
        return f"BatchResult({self._results!r})"

    @property
    def value(self) -> List[float]:
        return [r.value for r in self._results]

    @property
    def error(self) -> List[float]:
        return [r.error for r in self._results]

    @property
    def status(self) -> List[Status]:
        return [r.status for r in self._results]

    @property
    def evaluations(self) -> List[int]:
        return [r.evaluations for r in self._results]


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

    @property
    def tolerance_met(self) -> bool:
        return self.status == Status.TOLERANCE_MET


# ---------------------------------------------------------------------------
# Argument checks


def _to_list(x: Any) -> Any:
    # NumPy arrays and scalars become lists and floats without importing NumPy.
    return x.tolist() if hasattr(x, "tolist") else x


def _real(x: Any, name: str) -> float:
    x = _to_list(x)
    if isinstance(x, bool) or not isinstance(x, (int, float)):
        raise ValueError(f"{name}: expected a number, got {type(x).__name__} {x!r}")
    return float(x)


def _whole(x: Any, name: str, minimum: int) -> int:
    x = _to_list(x)
    if isinstance(x, bool) or not isinstance(x, (int, float)):
        raise ValueError(f"{name}: expected a whole number, got {type(x).__name__} {x!r}")
    if isinstance(x, float) and not (math.isfinite(x) and x.is_integer()):
        raise ValueError(f"{name}: expected a whole number, got {x!r}")
    x = int(x)
    if x < minimum:
        raise ValueError(f"{name}: must be at least {minimum}, got {x}")
    return x


def _nu(nu: Any) -> int:
    value = _whole(nu, "nu", 1)
    if value > MAX_NU:
        raise ValueError(f"nu: at most {MAX_NU} degrees of freedom, got {value}")
    return value


def _tolerance(x: Any, name: str) -> float:
    value = _real(x, name)
    if not value >= 0.0:
        raise ValueError(f"{name}: must be a number >= 0, got {value!r}")
    return value


def _limit_vector(x: Any, name: str, absent: float) -> List[float]:
    x = _to_list(x)
    if isinstance(x, (str, bytes)) or not isinstance(x, (list, tuple)):
        raise ValueError(f"{name}: expected a sequence of limits, got {type(x).__name__}")
    out = []
    for i, v in enumerate(x):
        if v is None:
            out.append(absent)
            continue
        if isinstance(v, (list, tuple)):
            raise ValueError(f"{name}: expected a vector of limits, but {name}[{i}] is a sequence")
        value = _real(v, f"{name}[{i}]")
        if math.isnan(value):
            raise ValueError(f"{name}[{i}]: a limit is NaN (use None or an infinity for none)")
        out.append(value)
    return out


def _limits(lower: Limits, upper: Limits) -> Tuple[List[float], List[float]]:
    if lower is None and upper is None:
        raise ValueError("lower, upper: give at least one of the two limit vectors")
    lo = None if lower is None else _limit_vector(lower, "lower", -math.inf)
    up = None if upper is None else _limit_vector(upper, "upper", math.inf)
    if lo is None:
        lo = [-math.inf] * len(up)  # type: ignore[arg-type]
    if up is None:
        up = [math.inf] * len(lo)
    if len(lo) != len(up):
        raise ValueError(f"lower, upper: {len(lo)} lower but {len(up)} upper limits")
    return lo, up


def _limit_rows(x: Any, name: str, absent: float) -> List[List[float]]:
    x = _to_list(x)
    if isinstance(x, (str, bytes)) or not isinstance(x, (list, tuple)):
        raise ValueError(f"{name}: expected rows of limits (a list of lists or a 2-D array), "
                         f"got {type(x).__name__}")
    rows = []
    for i, row in enumerate(x):
        if not isinstance(row, (list, tuple)):
            raise ValueError(f"{name}: expected rows of limits, but {name}[{i}] is not a row")
        rows.append(_limit_vector(row, f"{name}[{i}]", absent))
        if len(rows[-1]) != len(rows[0]):
            raise ValueError(f"{name}: row {i} has {len(rows[-1])} limits, row 0 has {len(rows[0])}")
    return rows


def _correlation(corr: Correlation, n: int) -> List[float]:
    """The strictly lower triangle, row by row, checked."""
    count = n * (n - 1) // 2
    corr = _to_list(corr)
    if corr is None:
        return [0.0] * count
    if not isinstance(corr, (list, tuple)):
        rho = _real(corr, "corr")
        triangle = [rho] * count
    elif len(corr) > 0 and all(isinstance(row, (list, tuple)) for row in corr):
        if len(corr) != n or any(len(row) != n for row in corr):
            shape = f"{len(corr)} x {'/'.join(sorted({str(len(r)) for r in corr}))}"
            raise ValueError(f"corr: expected a {n} x {n} matrix, got {shape}")
        m = [[_real(v, f"corr[{i}][{j}]") for j, v in enumerate(row)] for i, row in enumerate(corr)]
        for i in range(n):
            if not abs(m[i][i] - 1.0) <= MATRIX_TOLERANCE:
                raise ValueError(f"corr: the diagonal must be 1, but corr[{i}][{i}] = {m[i][i]!r}")
            for j in range(i):
                if not abs(m[i][j] - m[j][i]) <= MATRIX_TOLERANCE:
                    raise ValueError(f"corr: the matrix is not symmetric: corr[{i}][{j}] = "
                                     f"{m[i][j]!r} but corr[{j}][{i}] = {m[j][i]!r}")
        triangle = [m[i][j] for i in range(n) for j in range(i)]
    else:
        if any(isinstance(v, (list, tuple)) for v in corr):
            raise ValueError("corr: mixes numbers and rows")
        if len(corr) != count:
            raise ValueError(f"corr: {n} variables need the {count} values of the strictly lower "
                             f"triangle (row by row) or the {n} x {n} matrix, got {len(corr)} values")
        triangle = [_real(v, f"corr[{k}]") for k, v in enumerate(corr)]
    for k, v in enumerate(triangle):
        if not -1.0 <= v <= 1.0:
            raise ValueError(f"corr: a correlation must lie in [-1, 1], got {v!r}")
    return triangle


def _size_from_correlation(corr: Correlation) -> Optional[int]:
    corr = _to_list(corr)
    if corr is None or not isinstance(corr, (list, tuple)):
        return None
    if len(corr) > 0 and all(isinstance(row, (list, tuple)) for row in corr):
        return len(corr)
    k = len(corr)
    n = int(round((1 + math.sqrt(1 + 8 * k)) / 2))
    if n * (n - 1) // 2 != k:
        raise ValueError(f"corr: {k} values are not a strictly lower triangle (1, 3, 6, 10, ...)")
    return n


_METHOD_CODES = {"montecarlo": 0, "mc": 0, "lattice": 1, "lat": 1, "adaptive": 2, "ad": 2,
                 "spherical": 3, "sph": 3}
_TAILS = {"both": 0, "lower": 1, "upper": 2}


def _method(method: str, n: int, n_name: str) -> int:
    if not isinstance(method, str) or method.lower() not in _METHOD_CODES:
        raise ValueError(f"method: {method!r} is not one of montecarlo (mc), lattice (lat), "
                         "adaptive (ad), spherical (sph)")
    code = _METHOD_CODES[method.lower()]
    info = _native.library().mvtbox_method_get_info(code).contents
    if not info.min_n <= n <= info.max_n:
        raise ValueError(f"{n_name}: {n} variables, but the {info.name.decode()} method takes "
                         f"{info.min_n} to {info.max_n}")
    return code


def _options(abs_tol: Any, rel_tol: Any, max_points: Any) -> _native.Options:
    return _native.Options(_whole(max_points, "max_points", 1), _tolerance(abs_tol, "abs_tol"),
                           _tolerance(rel_tol, "rel_tol"))


def _doubles(values: Sequence[float]) -> Any:
    # Never an empty array: the library may read from a pointer it is given.
    return (ctypes.c_double * max(len(values), 1))(*values)


_ARGUMENT_OF_REASON = {
    Reason.DEGREES_OF_FREEDOM: "nu",
    Reason.NAN_LIMIT: "lower, upper",
    Reason.CORRELATION_ENTRY: "corr",
    Reason.NOT_POSITIVE_SEMIDEFINITE: "corr",
    Reason.BUDGET: "max_points",
    Reason.TOLERANCE: "abs_tol, rel_tol",
    Reason.PROBABILITY: "p",
}


def _refused(reason_code: int, n_name: str, where: str = "") -> Exception:
    reason = Reason(reason_code)
    text = _native.library().mvtbox_reason_string(reason_code).decode()
    if reason == Reason.OUT_OF_MEMORY:
        return MemoryError(f"mvtbox: {text}")
    argument = n_name if reason == Reason.DIMENSION else _ARGUMENT_OF_REASON.get(reason)
    if reason == Reason.NOT_POSITIVE_SEMIDEFINITE:
        text += " (its smallest eigenvalue is below -1e-3 times its order)"
    prefix = f"{argument}: " if argument else ""
    return RefusedError(f"{prefix}{text}{where}", reason, argument)


# ---------------------------------------------------------------------------
# Contexts


class Context:
    """A random stream, caches and threads of one's own.

    The randomized methods draw from the context's stream and leave it where
    they stopped, so a sequence of calls on a context is reproducible: a new
    context starts from the library's load-time stream, ``Context(seed=s)``
    from a stream drawn from s. Calls that pass no context share one default
    context (whose stream therefore depends on every such call before).
    A context may be used from several Python threads; calls on one context
    take turns, calls on different contexts run at the same time.

    ``threads`` is the number of threads used within a problem and across a
    batch (0: the machine's hardware threads); results are the same for every
    thread count.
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

    @classmethod
    def _adopt(cls, handle: int) -> "Context":
        context = cls.__new__(cls)
        context._lock = threading.RLock()
        context._handle = handle
        return context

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
        """Puts the stream at a state drawn from seed (any integer, taken
        modulo 2^64)."""
        value = _whole(seed, "seed", -(2**63)) % 2**64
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
        words = _to_list(words)
        if not isinstance(words, (list, tuple)) or len(words) != 6:
            raise ValueError("stream: expected six state words")
        values = [_whole(w, f"stream[{i}]", 0) for i, w in enumerate(words)]
        with self._lock:
            if any(v >= 2**31 for v in values) or _native.library().mvtbox_context_set_stream(
                    self.handle, _native.Words(*values)) != 0:
                raise ValueError("stream: not a valid state (x words below 2^31 - 1, y words "
                                 "below 2145483479, neither triple all zero)")

    def advance(self, draws: int) -> None:
        """Moves the stream ahead as `draws` uniforms would."""
        value = _whole(draws, "draws", 0)
        with self._lock:
            _native.library().mvtbox_context_advance(self.handle, value % 2**64)

    def substream(self, k: int = 1) -> None:
        """Moves the stream ahead by k substreams (2^64 draws each)."""
        value = _whole(k, "k", 0)
        with self._lock:
            _native.library().mvtbox_context_substream(self.handle, value % 2**64)

    @property
    def threads(self) -> int:
        with self._lock:
            return _native.library().mvtbox_context_get_threads(self.handle)

    @threads.setter
    def threads(self, threads: int) -> None:
        value = _whole(threads, "threads", 0)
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

    def probability(self, lower: Limits, upper: Limits, corr: Correlation = None,
                    **options: Any) -> Result:
        """:func:`mvtbox.probability` on this context."""
        return probability(lower, upper, corr, context=self, **options)

    def probability_batch(self, lower: Any, upper: Any, corr: Correlation = None,
                          **options: Any) -> BatchResult:
        """:func:`mvtbox.probability_batch` on this context."""
        return probability_batch(lower, upper, corr, context=self, **options)

    def critical_value(self, p: float, n: Optional[int] = None, corr: Correlation = None,
                       **options: Any) -> QuantileResult:
        """:func:`mvtbox.critical_value` on this context."""
        return critical_value(p, n, corr, context=self, **options)


_default_context: Optional[Context] = None
_default_lock = threading.Lock()


def default_context() -> Context:
    """The context used by calls that name none (created on first use)."""
    global _default_context
    with _default_lock:
        if _default_context is None:
            _default_context = Context()
        return _default_context


class _Using:
    """Holds a context's lock for one call, with its thread count set."""

    def __init__(self, context: Optional[Context], threads: Optional[int]):
        self.context = default_context() if context is None else context
        if not isinstance(self.context, Context):
            raise ValueError(f"context: expected a mvtbox.Context, got {type(context).__name__}")
        self.threads = None if threads is None else _whole(threads, "threads", 0)
        self.previous: Optional[int] = None

    def __enter__(self) -> int:
        self.context._lock.acquire()
        try:
            handle = self.context.handle
            if self.threads is not None:
                lib = _native.library()
                current = lib.mvtbox_context_get_threads(handle)
                if current != self.threads:
                    lib.mvtbox_context_set_threads(handle, self.threads)
                    self.previous = current
            return handle
        except BaseException:
            self.context._lock.release()
            raise

    def __exit__(self, *exc: Any) -> None:
        try:
            if self.previous is not None:
                _native.library().mvtbox_context_set_threads(self.context.handle, self.previous)
        finally:
            self.context._lock.release()


# ---------------------------------------------------------------------------
# The computations


def probability(lower: Limits, upper: Limits, corr: Correlation = None, *, nu: int,
                method: str = "lattice", abs_tol: float = 1e-3, rel_tol: float = 0.0,
                max_points: int = 100_000, threads: Optional[int] = None,
                context: Optional[Context] = None) -> Result:
    """P(lower_i <= T_i <= upper_i for all i), T multivariate Student t with
    nu degrees of freedom and correlation corr.

    lower, upper: the n limits each (lists, tuples or 1-D arrays); None, -inf
        or inf for an absent limit; one vector may be None (all absent).
    corr: None (independent), one correlation for every pair, the strictly
        lower triangle row by row ((2,1), (3,1), (3,2), ...) or the full
        n x n matrix (symmetric, unit diagonal, positive semi-definite).
    nu: whole degrees of freedom, 1 to 1000000.
    method: "lattice" (randomized Korobov lattice rules), "montecarlo",
        "adaptive" (deterministic) or "spherical"; or their short names.
    abs_tol, rel_tol, max_points: the method stops once its error estimate is
        at most max(abs_tol, rel_tol * |value|) or max_points integrand
        evaluations are spent (status BUDGET_SPENT).
    threads: threads for this call (default: the context's).
    context: the context whose stream is used (default: a shared one).

    Bad input raises ValueError naming the argument; a problem the library
    refuses raises RefusedError (a ValueError) with the reason.
    """
    lo, up = _limits(lower, upper)
    n = len(lo)
    nu_value = _nu(nu)
    code = _method(method, n, "lower, upper")
    triangle = _correlation(corr, n)
    opts = _options(abs_tol, rel_tol, max_points)
    lo_c, up_c, corr_c = _doubles(lo), _doubles(up), _doubles(triangle)
    problem = _native.Problem(n, nu_value, lo_c, up_c, corr_c)
    out = _native.Result()
    with _Using(context, threads) as handle:
        _native.library().mvtbox_probability(handle, code, ctypes.byref(problem),
                                             ctypes.byref(opts), ctypes.byref(out))
    if out.status == Status.REFUSED:
        raise _refused(out.reason, "lower, upper")
    return Result(out.value, out.error, Status(out.status), out.evaluations)


def probability_batch(lower: Any, upper: Any, corr: Correlation = None, *, nu: int,
                      method: str = "lattice", abs_tol: float = 1e-3, rel_tol: float = 0.0,
                      max_points: int = 100_000, threads: Optional[int] = None,
                      context: Optional[Context] = None) -> BatchResult:
    """Many problems sharing n, nu, the correlation and the options: lower
    and upper are rows of limits (lists of lists or 2-D arrays of the same
    shape; one of them may be None). Row i draws from its own substream (the
    context's stream i substreams ahead), so each result depends only on the
    stream at the call, its row and its limits, never on the thread count;
    afterwards the stream stands one substream per row ahead. Arguments as
    for :func:`probability`."""
    if lower is None and upper is None:
        raise ValueError("lower, upper: give at least one of the two limit arrays")
    lo = None if lower is None else _limit_rows(lower, "lower", -math.inf)
    up = None if upper is None else _limit_rows(upper, "upper", math.inf)
    if lo is None:
        lo = [[-math.inf] * len(row) for row in up]  # type: ignore[union-attr]
    if up is None:
        up = [[math.inf] * len(row) for row in lo]
    if len(lo) != len(up):
        raise ValueError(f"lower, upper: {len(lo)} rows of lower but {len(up)} of upper limits")
    count = len(lo)
    n = len(lo[0]) if count else 0
    if count and len(up[0]) != n:
        raise ValueError(f"lower, upper: rows of {n} lower but {len(up[0])} upper limits")
    nu_value = _nu(nu)
    code = _method(method, n, "lower, upper") if count else 0
    triangle = _correlation(corr, n)
    opts = _options(abs_tol, rel_tol, max_points)
    if count == 0:
        return BatchResult([])
    lo_c = _doubles([v for row in lo for v in row])
    up_c = _doubles([v for row in up for v in row])
    corr_c = _doubles(triangle)
    problem = _native.Problem(n, nu_value, lo_c, up_c, corr_c)
    out = (_native.Result * count)()
    with _Using(context, threads) as handle:
        _native.library().mvtbox_probability_batch(handle, code, ctypes.byref(problem), count,
                                                   ctypes.byref(opts), out)
    for i, r in enumerate(out):
        if r.status == Status.REFUSED:
            raise _refused(r.reason, "lower, upper", f" (row {i})")
    return BatchResult([Result(r.value, r.error, Status(r.status), r.evaluations) for r in out])


def critical_value(p: float, n: Optional[int] = None, corr: Correlation = None, *, nu: int,
                   tail: str = "both", method: str = "lattice", abs_tol: float = 1e-3,
                   rel_tol: float = 0.0, max_points: int = 100_000,
                   threads: Optional[int] = None,
                   context: Optional[Context] = None) -> QuantileResult:
    """The equicoordinate critical value c with

    - tail="both":  P(-c <= T_i <= c for all i) = p,
    - tail="lower": P(T_i <= c for all i) = p,
    - tail="upper": P(T_i >= c for all i) = p,

    for n variables (taken from corr when it is a triangle or a matrix) with
    nu degrees of freedom. The probabilities are computed with the method,
    budget and tolerances given (each probability has them); every one
    starts from the context's stream as it was at the call (common random
    numbers), so the answer is reproducible, and afterwards the stream stands
    one substream ahead. c_error bounds the error of c as far as the
    probability's error estimates hold.

    p outside (0, 1) raises ValueError; other arguments as for
    :func:`probability`.
    """
    p_value = _real(p, "p")
    if not 0.0 < p_value < 1.0:
        raise ValueError(f"p: must lie strictly between 0 and 1, got {p_value!r}")
    if tail not in _TAILS:
        raise ValueError(f"tail: {tail!r} is not one of 'both', 'lower', 'upper'")
    size = _size_from_correlation(corr)
    if n is None:
        if size is None:
            raise ValueError("n: give the number of variables (corr is not a matrix or triangle)")
        n_value = size
    else:
        n_value = _whole(n, "n", 0)
        if size is not None and size != n_value:
            raise ValueError(f"n: {n_value} variables, but corr is for {size}")
    nu_value = _nu(nu)
    code = _method(method, n_value, "n")
    triangle = _correlation(corr, n_value)
    opts = _options(abs_tol, rel_tol, max_points)
    corr_c = _doubles(triangle)
    problem = _native.Problem(n_value, nu_value, None, None, corr_c)
    out = _native.QuantileResult()
    with _Using(context, threads) as handle:
        _native.library().mvtbox_critical_value(handle, code, ctypes.byref(problem),
                                                _TAILS[tail], p_value, ctypes.byref(opts),
                                                ctypes.byref(out))
    if out.status == Status.REFUSED:
        raise _refused(out.reason, "n")
    return QuantileResult(out.c, out.c_error, out.probability, out.probability_error,
                          Status(out.status), out.evaluations)


def methods() -> List[Tuple[str, str, str, int, int]]:
    """The methods: (name, short name, description, smallest n, largest n)."""
    lib = _native.library()
    out = []
    for code in range(4):
        info = lib.mvtbox_method_get_info(code).contents
        out.append((info.name.decode(), info.short_name.decode(), info.description.decode(),
                    info.min_n, info.max_n))
    return out


def library_version() -> str:
    """The version of the loaded library."""
    return _native.library().mvtbox_version().decode()
