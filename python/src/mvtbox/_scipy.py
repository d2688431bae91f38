"""SciPy's multivariate normal and t distribution objects, cdf by mvtbox.

Room: a thin layer over the package's public names (mvtbox.probability,
mvtbox.log_probability, the result records and Status); it decides
neither a method nor what a valid problem is. ``multivariate_normal`` and
``multivariate_t`` take the arguments of ``scipy.stats.multivariate_normal``
and ``scipy.stats.multivariate_t``, read the points in SciPy's shapes and
answer in them, frozen (``multivariate_normal(mean, cov).cdf(x)``) and not
(``multivariate_normal.cdf(x, mean, cov)``). cdf and logcdf are the
library's, with its error estimates, status and seeds; densities, sampling
and entropy are SciPy's own (imported on first use, so cdf works without
SciPy).

A lower limit above x gives SciPy's signed value: each swapped coordinate
flips the sign of the box probability, as the inclusion-exclusion sum over
the box's corners does. Points with a NaN give NaN, as in SciPy.
"""
from __future__ import annotations

import math
import numbers
import sys
from typing import Any, Optional, Tuple

# The package itself, for its public names (probability, Context, Status,
# ...) looked up at call time: the modules behind them may move.
_package = sys.modules[__name__.rpartition(".")[0]]

_numpy = None


def _np():
    global _numpy
    if _numpy is None:
        import numpy
        _numpy = numpy
    return _numpy


def _stats(caller: str):
    """scipy.stats, or an ImportError saying what works without it."""
    try:
        import scipy.stats
    except ImportError as error:
        raise ImportError(f"mvtbox: {caller} is delegated to SciPy, which is not installed "
                          "(Debian: python3-scipy; pip: scipy); cdf and logcdf work "
                          "without it") from error
    return scipy.stats


# ---------------------------------------------------------------------------
# Parameters and points in SciPy's shapes


def _parameters(loc: Any, matrix: Any, loc_name: str, matrix_name: str) -> Tuple[Any, Any]:
    """(loc, matrix) as a vector of length dim and a dim x dim array, the
    dimension read as SciPy reads it: the length of loc, else the matrix's
    size, else 1. A number as matrix is that multiple of the identity, a
    vector its diagonal."""
    np = _np()
    m = np.asarray(1.0 if matrix is None else matrix, dtype=float)
    if m.ndim > 2:
        raise ValueError(f"Array '{matrix_name}' must be at most two-dimensional, but "
                         f"{matrix_name}.ndim = {m.ndim}")
    if m.ndim == 2 and m.shape[0] != m.shape[1]:
        raise ValueError(f"Array '{matrix_name}' must be square if it is two dimensional, "
                         f"but {matrix_name}.shape = {m.shape}.")
    if loc is None:
        dim = 1 if m.ndim == 0 else m.shape[0]
        mu = np.zeros(dim)
    else:
        mu = np.asarray(loc, dtype=float)
        dim = mu.size
        if mu.ndim > 1 or dim == 0:
            raise ValueError(f"Array '{loc_name}' must be a vector of length {max(dim, 1)}.")
        mu = mu.reshape(dim)
    if m.ndim == 0:
        m = m * np.eye(dim)
    elif m.ndim == 1:
        if m.shape[0] != dim:
            raise ValueError(f"Dimension mismatch: array '{matrix_name}' is of shape {m.shape}, "
                             f"but '{loc_name}' is a vector of length {dim}.")
        m = np.diag(m)
    elif m.shape != (dim, dim):
        raise ValueError(f"Dimension mismatch: array '{matrix_name}' is of shape {m.shape}, "
                         f"but '{loc_name}' is a vector of length {dim}.")
    return mu, m


def _is_covariance(cov: Any) -> bool:
    # SciPy's Covariance objects (scipy.stats.Covariance.from_diagonal, ...).
    return hasattr(cov, "covariance") and hasattr(cov, "whiten")


def _normal_parameters(mean: Any, cov: Any) -> Tuple[Any, Any]:
    """_parameters for the normal law, which also takes SciPy's Covariance
    objects: their matrix for the cdf, the object itself for SciPy."""
    if not _is_covariance(cov):
        return _parameters(mean, cov, "mean", "cov")
    np = _np()
    matrix = np.asarray(cov.covariance, dtype=float)
    dim = matrix.shape[0]
    try:
        loc = np.array(np.broadcast_to(0.0 if mean is None else np.asarray(mean, dtype=float),
                                       (dim,)))
    except ValueError:
        raise ValueError(f"`cov` represents a covariance matrix in {dim} dimensions, and so "
                         f"`mean` must be broadcastable to shape ({dim},)") from None
    return loc, matrix


def _df(df: Any) -> float:
    try:
        value = float(df)
    except (TypeError, ValueError):
        raise ValueError(f"'df' must be a number greater than zero or np.inf, got {df!r}") \
            from None
    if not value > 0:  # NaN too
        raise ValueError(f"'df' is {df!r} but must be greater than zero or np.inf.")
    return value


def _float(x: Any, name: str) -> Any:
    try:
        return _np().asarray(x, dtype=float)
    except (TypeError, ValueError) as error:
        raise ValueError(f"{name}: expected numbers ({error})") from None


def _points(x: Any, dim: int, name: str) -> Any:
    """x of shape (..., dim), read as SciPy does: a number is one point of a
    one-variable law, a vector of length k is k such points there and one
    point otherwise."""
    a = _float(x, name)
    if a.ndim == 0:
        a = a.reshape(1, 1) if dim == 1 else a.reshape(1)
    elif a.ndim == 1:
        a = a[:, None] if dim == 1 else a[None, :]
    if a.shape[-1] != dim:
        raise ValueError(f"{name}: points of {dim} coordinates expected (the last axis), "
                         f"got shape {_np().shape(x)}")
    return a


def _squeeze(a: Any) -> Any:
    # SciPy's convention: every axis of length 1 dropped, a 0-d array as a
    # NumPy scalar.
    a = a.squeeze()
    return a[()] if a.ndim == 0 else a


# ---------------------------------------------------------------------------
# Seeds


def _seed_of(seed: Any) -> Optional[int]:
    """mvtbox's seed for SciPy's seed or random_state: None (the default
    context), a whole number as it is (the same point and seed give the same
    bits in every call), or one 64-bit draw from a NumPy Generator or
    RandomState (successive calls differ, as with such an object in SciPy)."""
    if seed is None:
        return None
    np = _np()
    if isinstance(seed, numbers.Integral) and not isinstance(seed, bool):
        if not 0 <= seed < 2**64:
            raise ValueError(f"random_state: a seed is a whole number from 0 to 2^64 - 1, "
                             f"got {seed}")
        return int(seed)
    if seed is np.random:
        seed = np.random.mtrand._rand
    if isinstance(seed, np.random.Generator):
        return int(seed.integers(0, 2**64, dtype=np.uint64))
    if isinstance(seed, np.random.RandomState):
        return int(seed.randint(0, 2**64, dtype=np.uint64))
    raise ValueError(f"random_state: expected None, a whole number, a numpy.random.Generator "
                     f"or RandomState, got {type(seed).__name__} {seed!r}")


def _one_of(scipy_name: str, scipy_value: Any, name: str, value: Any) -> Any:
    if scipy_value is not None and value is not None:
        raise TypeError(f"give {scipy_name} or {name}, not both")
    return value if scipy_value is None else scipy_value


# ---------------------------------------------------------------------------
# The frozen distributions


class _SciPyAttributes:
    """What mvtbox does not compute itself is SciPy's: an attribute this
    object lacks is looked up on its SciPy counterpart (self._scipy), so
    SciPy's other attributes and methods (cov_object, shape_info, marginal,
    fit in newer versions, ...) work, and without SciPy the AttributeError
    says why."""

    def _scipy(self, caller: str) -> Any:
        raise NotImplementedError

    def __getattr__(self, name: str) -> Any:
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            delegate = self._scipy(name)
        except ImportError as error:
            raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r} "
                                 f"without SciPy ({error})") from None
        return getattr(delegate, name)


class _Frozen(_SciPyAttributes):
    """What the normal and t laws share: the cdf through mvtbox, the rest
    through SciPy's frozen object of the same parameters."""

    _loc: Any
    _matrix: Any
    _df: float
    dim: int

    def _init(self, loc: Any, matrix: Any, df: float, allow_singular: bool, seed: Any,
              method: Optional[str], abs_tol: Any, rel_tol: Any, max_points: Any,
              context: Any, threads: Any) -> None:
        self.dim = loc.shape[0]
        self._loc = loc
        self._matrix = matrix
        self._df = df
        # The library computes singular matrices exactly, so for cdf this is
        # SciPy's argument kept; the densities are SciPy's and honour it.
        self.allow_singular = bool(allow_singular)
        if seed is not None and context is not None:
            raise TypeError("give seed or context, not both")
        self._seed = seed
        # The shift of the location-shifted t, None at the origin (so the
        # problem keeps the library's central routes), False when not finite.
        self._delta = (False if not _np().isfinite(loc).all() else
                       loc if loc.any() else None)
        self.method = method
        self.options = {k: v for k, v in (("abs_tol", abs_tol), ("rel_tol", rel_tol),
                                          ("max_points", max_points), ("context", context),
                                          ("threads", threads)) if v is not None}
        self._delegate: Any = None

    # -- SciPy's side

    def _scipy_frozen(self, stats: Any) -> Any:
        raise NotImplementedError

    def _scipy(self, caller: str) -> Any:
        if self._delegate is None:
            self._delegate = self._scipy_frozen(_stats(f"{type(self).__name__}.{caller}"))
        return self._delegate

    @property
    def random_state(self) -> Any:
        """SciPy's random state of rvs (the seed given at construction)."""
        return self._scipy("random_state").random_state

    @random_state.setter
    def random_state(self, value: Any) -> None:
        self._scipy("random_state").random_state = value
        self._seed = value

    def pdf(self, x: Any) -> Any:
        """The density at x (SciPy's)."""
        return self._scipy("pdf").pdf(x)

    def logpdf(self, x: Any) -> Any:
        """log of the density at x (SciPy's)."""
        return self._scipy("logpdf").logpdf(x)

    def rvs(self, size: Any = 1, random_state: Any = None) -> Any:
        """Random variates (SciPy's, from its random state or random_state)."""
        return self._scipy("rvs").rvs(size=size, random_state=random_state)

    # -- mvtbox's side

    def _arguments(self, abs_tol: Any, rel_tol: Any, max_points: Any, method: Any,
                   random_state: Any, context: Any, threads: Any) -> dict:
        arguments = dict(self.options)
        for name, value in (("abs_tol", abs_tol), ("rel_tol", rel_tol),
                            ("max_points", max_points), ("threads", threads)):
            if value is not None:
                arguments[name] = value
        method = self.method if method is None else method
        if method is not None:
            arguments["method"] = method
        if random_state is not None and context is not None:
            raise TypeError("give random_state or context, not both")
        # The call's random_state or context, else the object's seed or context.
        if context is not None:
            arguments["context"] = context
        elif random_state is not None or "context" not in arguments:
            seed = _seed_of(self._seed if random_state is None else random_state)
            if seed is not None:
                arguments.pop("context", None)
                arguments["seed"] = seed
                arguments["streams"] = "problem"
        return arguments

    def _record(self, x: Any, lower_limit: Any, log: bool, arguments: dict) -> Tuple[Any, Any]:
        """The mvtbox result of P(lower_limit <= X <= x): a Result (or
        LogResult) for one point, otherwise a record over the points'
        broadcast shape less the last axis; and the sign of each box (None
        when no lower limit lies above x)."""
        np = _np()
        upper = _points(x, self.dim, "x")
        sign = None
        if lower_limit is None:
            lower = None
        else:
            # As in SciPy, the lower limit broadcasts against the points (a
            # number serves every coordinate); for one variable it is read
            # as points, as x is.
            lower = (_points(lower_limit, 1, "lower_limit") if self.dim == 1
                     else _float(lower_limit, "lower_limit"))
            try:
                lower, upper = np.broadcast_arrays(lower, upper)
            except ValueError:
                raise ValueError(f"lower_limit: shape {np.shape(lower_limit)} does not broadcast "
                                 f"with x's shape {np.shape(x)}") from None
            swapped = upper < lower
            if swapped.any():
                lower, upper = np.where(swapped, upper, lower), np.where(swapped, lower, upper)
                sign = np.where(swapped.sum(axis=-1) % 2 == 1, -1.0, 1.0)
        missing = None
        if np.isnan(upper).any() or (lower is not None and np.isnan(lower).any()):
            # SciPy answers NaN for such points; the library refuses them, so
            # they are computed as the whole space (in their rows, so the other
            # rows keep their substreams) and answered NaN.
            missing = np.isnan(upper).any(axis=-1)
            if lower is not None:
                missing |= np.isnan(lower).any(axis=-1)
            upper = np.where(missing[..., None], math.inf, upper)
            if lower is not None:
                lower = np.where(missing[..., None], -math.inf, lower)
        if self._delta is False:
            raise ValueError(f"{self._loc_name}: expected finite numbers, got {self._loc}")
        single = upper.shape[:-1] == (1,)
        if single:  # one point: the single-problem call
            lower = None if lower is None else lower[0]
            upper = upper[0]
        function = _package.log_probability if log else _package.probability
        try:
            record = function(lower, upper, cov=self._matrix, nu=self._df, delta=self._delta,
                              noncentral="shifted", **arguments)
        except _package.RefusedError as error:
            raise self._renamed(error) from None
        if missing is not None:
            names = ("log_value", "relative_error") if log else ("value", "error")
            if single:
                kind = _package.LogResults if log else _package.Results
                record = kind(**{f: np.asarray([getattr(record, f)])
                                 for f in names + ("status", "reason", "evaluations")})
            fields = {f: np.array(getattr(record, f)) for f in names}
            for f in fields:
                fields[f][missing] = math.nan
            status = np.array(record.status)
            status[missing] = int(_package.Status.REFUSED)
            reason = np.array(record.reason)
            reason[missing] = int(_package.Reason.NAN_LIMIT)
            record = type(record)(status=status, reason=reason,
                                  evaluations=np.array(record.evaluations), **fields)
            if single:
                record = record[0]
        return record, sign

    def _renamed(self, error: Any) -> Any:
        """The library's refusal (the same error, its other fields kept) in
        the names the caller used."""
        names = {"cov": self._matrix_name, "lower, upper": "x, lower_limit",
                 "delta": self._loc_name, "nu": "df"}
        argument = getattr(error, "argument", None)
        message = str(error)
        if argument in names:
            if message.startswith(argument):
                error.args = (names[argument] + message[len(argument):],) + error.args[1:]
            error.argument = names[argument]
        return error

    def _cdf(self, x: Any, lower_limit: Any, log: bool, full_output: bool,
             arguments: dict) -> Any:
        np = _np()
        record, sign = self._record(x, lower_limit, log, arguments)
        if log:
            value, error = record.log_value, record.relative_error
            if sign is not None and (sign < 0).any():
                # SciPy's logcdf of a negative signed value: log|P| + i pi.
                value = value + np.where(sign < 0, math.pi * 1j, 0)
        else:
            value, error = record.value, record.error
            if sign is not None:
                value = value * sign
        value = _squeeze(np.asarray(value))
        if not full_output:
            return value
        status = _squeeze(np.asarray(record.status))
        if np.ndim(status) == 0:
            status = _package.Status(int(status))
        return value, _squeeze(np.asarray(error)), status

    def _probability(self, x: Any, lower_limit: Any, log: bool, arguments: dict) -> Any:
        record, sign = self._record(x, lower_limit, log, arguments)
        if sign is not None and not log:
            if hasattr(record, "shape"):
                record = type(record)(value=record.value * sign, error=record.error,
                                      status=record.status, reason=record.reason,
                                      evaluations=record.evaluations)
            else:
                record = type(record)(record.value * float(sign[0]), record.error,
                                      record.status, record.evaluations, record.reason)
        np = _np()
        if not hasattr(record, "shape") and max(np.ndim(x), np.ndim(lower_limit)) >= 2:
            # Points given as rows keep their axes: a record of shape (1,).
            names = ("log_value", "relative_error") if log else ("value", "error")
            kind = _package.LogResults if log else _package.Results
            record = kind(**{f: np.asarray([getattr(record, f)])
                             for f in names + ("status", "reason", "evaluations")})
        return record


class multivariate_normal_frozen(_Frozen):
    """The multivariate normal law of mean and cov, as SciPy's frozen object;
    see :data:`multivariate_normal`."""

    _loc_name = "mean"
    _matrix_name = "cov"

    def __init__(self, mean: Any = None, cov: Any = 1, allow_singular: bool = False,
                 seed: Any = None, maxpts: Optional[int] = None, abseps: float = 1e-5,
                 releps: float = 1e-5, *, method: Optional[str] = None,
                 abs_tol: Optional[float] = None, rel_tol: Optional[float] = None,
                 max_points: Optional[int] = None, context: Any = None,
                 threads: Optional[int] = None):
        loc, matrix = _normal_parameters(mean, cov)
        self._init(loc, matrix, math.inf, allow_singular, seed, method, None, None, None,
                   context, threads)
        # SciPy's tolerances and budget, not the library's defaults: code
        # written for SciPy expects its accuracy.
        budget = _one_of("maxpts", maxpts, "max_points", max_points)
        self.maxpts = int(1000000 * self.dim if budget is None else budget)
        self._cov_object = cov if _is_covariance(cov) else None
        self.abseps = float(abseps if abs_tol is None else abs_tol)
        self.releps = float(releps if rel_tol is None else rel_tol)

    @property
    def mean(self) -> Any:
        return self._loc

    @property
    def cov(self) -> Any:
        return self._matrix

    def _scipy_frozen(self, stats: Any) -> Any:
        cov = self._matrix if self._cov_object is None else self._cov_object
        return stats.multivariate_normal(self._loc, cov, allow_singular=self.allow_singular,
                                         seed=self._seed)

    def _normal_arguments(self, maxpts: Any, abseps: Any, releps: Any, **rest: Any) -> dict:
        arguments = self._arguments(
            _one_of("abseps", abseps, "abs_tol", rest.pop("abs_tol")),
            _one_of("releps", releps, "rel_tol", rest.pop("rel_tol")),
            _one_of("maxpts", maxpts, "max_points", rest.pop("max_points")), **rest)
        arguments.setdefault("abs_tol", self.abseps)
        arguments.setdefault("rel_tol", self.releps)
        arguments.setdefault("max_points", self.maxpts)
        return arguments

    def cdf(self, x: Any, *, lower_limit: Any = None, maxpts: Optional[int] = None,
            abseps: Optional[float] = None, releps: Optional[float] = None,
            random_state: Any = None, rng: Any = None, full_output: bool = False,
            method: Optional[str] = None, abs_tol: Optional[float] = None,
            rel_tol: Optional[float] = None,
            max_points: Optional[int] = None, context: Any = None,
            threads: Optional[int] = None) -> Any:
        """P(lower_limit <= X <= x) (see :data:`multivariate_normal`)."""
        arguments = self._normal_arguments(maxpts, abseps, releps, abs_tol=abs_tol,
                                           rel_tol=rel_tol, max_points=max_points,
                                           method=method,
                                           random_state=_one_of("random_state", random_state,
                                                                "rng", rng),
                                           context=context, threads=threads)
        return self._cdf(x, lower_limit, False, full_output, arguments)

    def logcdf(self, x: Any, *, lower_limit: Any = None, maxpts: Optional[int] = None,
               abseps: Optional[float] = None, releps: Optional[float] = None,
               random_state: Any = None, rng: Any = None, full_output: bool = False,
               method: Optional[str] = None, abs_tol: Optional[float] = None,
               rel_tol: Optional[float] = None, max_points: Optional[int] = None,
               context: Any = None, threads: Optional[int] = None) -> Any:
        """log P(lower_limit <= X <= x), computed with a relative error (so
        far tails keep their digits); with full_output, (log value, relative
        error, status)."""
        arguments = self._normal_arguments(maxpts, abseps, releps, abs_tol=abs_tol,
                                           rel_tol=rel_tol, max_points=max_points,
                                           method=method,
                                           random_state=_one_of("random_state", random_state,
                                                                "rng", rng),
                                           context=context, threads=threads)
        return self._cdf(x, lower_limit, True, full_output, arguments)

    def probability(self, x: Any, *, lower_limit: Any = None, log: bool = False,
                    **options: Any) -> Any:
        """The whole mvtbox record (value, error, status, evaluations,
        reason) behind :meth:`cdf`, in the points' shape less the last axis
        (unsqueezed); the keywords of :meth:`cdf`."""
        arguments = self._normal_arguments(
            options.pop("maxpts", None), options.pop("abseps", None),
            options.pop("releps", None), abs_tol=options.pop("abs_tol", None),
            rel_tol=options.pop("rel_tol", None), max_points=options.pop("max_points", None),
            method=options.pop("method", None),
            random_state=_one_of("random_state", options.pop("random_state", None), "rng",
                                 options.pop("rng", None)),
            context=options.pop("context", None), threads=options.pop("threads", None))
        if options:
            raise TypeError(f"{type(self).__name__}.probability() got an unexpected keyword "
                            f"argument {next(iter(options))!r}")
        return self._probability(x, lower_limit, log, arguments)

    def entropy(self) -> Any:
        """The differential entropy (SciPy's)."""
        return self._scipy("entropy").entropy()


def _t_entropy(shape: Any, df: float, allow_singular: bool) -> float:
    """The differential entropy of the multivariate t:
    log Gamma(df/2) - log Gamma((df+p)/2) + (p/2) log(df pi) + (1/2) log det(shape)
    + (df+p)/2 [psi((df+p)/2) - psi(df/2)] (Kotz and Nadarajah, Multivariate t
    Distributions, 2004), for SciPy versions whose multivariate_t lacks one;
    the pseudo-determinant of a singular shape counts its positive
    eigenvalues, as SciPy's densities do."""
    np = _np()
    from scipy import special
    eigenvalues = np.linalg.eigvalsh(shape)
    positive = eigenvalues > max(eigenvalues.max(), 0.0) * 1e3 * np.finfo(float).eps * len(shape)
    if not allow_singular and not positive.all():
        raise np.linalg.LinAlgError("When `allow_singular is False`, the input matrix must be "
                                    "symmetric positive definite.")
    p = int(positive.sum())
    half = 0.5 * (df + p)
    return float(special.gammaln(0.5 * df) - special.gammaln(half)
                 + 0.5 * p * math.log(df * math.pi) + 0.5 * np.log(eigenvalues[positive]).sum()
                 + half * (special.digamma(half) - special.digamma(0.5 * df)))


class multivariate_t_frozen(_Frozen):
    """The location-shifted multivariate t (X = loc + Z / S, Z ~ N(0, shape),
    df S^2 ~ chi^2_df) as SciPy's frozen object; see :data:`multivariate_t`."""

    _loc_name = "loc"
    _matrix_name = "shape"

    def __init__(self, loc: Any = None, shape: Any = 1, df: Any = 1,
                 allow_singular: bool = False, seed: Any = None, *,
                 method: Optional[str] = None, abs_tol: Optional[float] = None,
                 rel_tol: Optional[float] = None, max_points: Optional[int] = None,
                 context: Any = None, threads: Optional[int] = None):
        mu, matrix = _parameters(loc, shape, "loc", "shape")
        self._init(mu, matrix, _df(df), allow_singular, seed, method, abs_tol, rel_tol,
                   max_points, context, threads)

    @property
    def loc(self) -> Any:
        return self._loc

    @property
    def shape(self) -> Any:
        return self._matrix

    @property
    def df(self) -> float:
        return self._df

    def _scipy_frozen(self, stats: Any) -> Any:
        return stats.multivariate_t(self._loc, self._matrix, self._df,
                                    allow_singular=self.allow_singular, seed=self._seed)

    def cdf(self, x: Any, *, maxpts: Optional[int] = None, lower_limit: Any = None,
            random_state: Any = None, rng: Any = None, full_output: bool = False,
            method: Optional[str] = None, abs_tol: Optional[float] = None,
            rel_tol: Optional[float] = None,
            max_points: Optional[int] = None, context: Any = None,
            threads: Optional[int] = None) -> Any:
        """P(lower_limit <= X <= x) (see :data:`multivariate_t`)."""
        arguments = self._arguments(abs_tol, rel_tol,
                                    _one_of("maxpts", maxpts, "max_points", max_points),
                                    method, _one_of("random_state", random_state, "rng", rng),
                                    context, threads)
        return self._cdf(x, lower_limit, False, full_output, arguments)

    def logcdf(self, x: Any, *, maxpts: Optional[int] = None, lower_limit: Any = None,
               random_state: Any = None, rng: Any = None, full_output: bool = False,
               method: Optional[str] = None, abs_tol: Optional[float] = None,
               rel_tol: Optional[float] = None, max_points: Optional[int] = None,
               context: Any = None, threads: Optional[int] = None) -> Any:
        """log P(lower_limit <= X <= x) with a relative error."""
        arguments = self._arguments(abs_tol, rel_tol,
                                    _one_of("maxpts", maxpts, "max_points", max_points),
                                    method, _one_of("random_state", random_state, "rng", rng),
                                    context, threads)
        return self._cdf(x, lower_limit, True, full_output, arguments)

    def probability(self, x: Any, *, lower_limit: Any = None, log: bool = False,
                    **options: Any) -> Any:
        """The whole mvtbox record behind :meth:`cdf` (see
        multivariate_normal_frozen.probability)."""
        names = ("maxpts", "abs_tol", "rel_tol", "max_points", "method", "random_state", "rng",
                 "context", "threads")
        unknown = [k for k in options if k not in names]
        if unknown:
            raise TypeError(f"{type(self).__name__}.probability() got an unexpected keyword "
                            f"argument {unknown[0]!r}")
        get = options.get
        arguments = self._arguments(get("abs_tol"), get("rel_tol"),
                                    _one_of("maxpts", get("maxpts"), "max_points",
                                            get("max_points")),
                                    get("method"),
                                    _one_of("random_state", get("random_state"), "rng",
                                            get("rng")),
                                    get("context"), get("threads"))
        return self._probability(x, lower_limit, log, arguments)

    def entropy(self) -> float:
        """The differential entropy (SciPy's where its version has one)."""
        delegate = self._scipy("entropy")
        if hasattr(delegate, "entropy"):
            return delegate.entropy()
        return _t_entropy(self._matrix, self._df, self.allow_singular)


# ---------------------------------------------------------------------------
# The distribution objects: called, they freeze; their methods take the
# parameters after x, as SciPy's do.


class _Generator(_SciPyAttributes):
    _frozen: Any

    def __instancecheck__(self, instance: Any) -> bool:
        # isinstance(f, mvtbox.multivariate_normal), as when these were classes.
        return isinstance(instance, self._frozen)

    @property
    def random_state(self) -> Any:
        """SciPy's random state of the non-frozen rvs."""
        return self._scipy("random_state").random_state

    def _scipy(self, caller: str) -> Any:
        return getattr(_stats(f"{self._name}.{caller}"), self._name)

    def __repr__(self) -> str:
        return f"<mvtbox.{self._name}>"


class multivariate_normal_gen(_Generator):
    """The multivariate normal law with SciPy's interface.

    ``multivariate_normal(mean=None, cov=1, allow_singular=False, seed=None)``
    freezes it; ``multivariate_normal.cdf(x, mean, cov, allow_singular,
    maxpts, abseps, releps, *, lower_limit=None)`` and the other methods take
    the parameters after x. cov: a number (times the identity), the diagonal,
    the matrix or a scipy.stats.Covariance object. cdf(x, lower_limit=a) is
    P(a <= X <= x) by mvtbox, for x of shape (..., dim) (a vector is one
    point, or for dim 1 that many points), squeezed as SciPy does; maxpts, abseps, releps are the library's
    max_points, abs_tol, rel_tol, defaults SciPy's (10^6 dim, 1e-5, 1e-5).
    random_state (or rng, or the frozen object's seed): a whole number s is
    mvtbox.probability's seed=s, so the same points give the same bits every
    call; a NumPy Generator or RandomState seeds it with one draw.
    full_output=True
    gives (value, error, status). The library's own keywords (method,
    abs_tol, rel_tol, max_points, context, threads) are accepted too. pdf,
    logpdf, rvs and entropy are SciPy's.
    """

    _name = "multivariate_normal"
    _frozen = multivariate_normal_frozen

    def __call__(self, mean: Any = None, cov: Any = 1, allow_singular: bool = False,
                 seed: Any = None, *, maxpts: Optional[int] = None, abseps: float = 1e-5,
                 releps: float = 1e-5, method: Optional[str] = None,
                 abs_tol: Optional[float] = None, rel_tol: Optional[float] = None,
                 max_points: Optional[int] = None, context: Any = None,
                 threads: Optional[int] = None) -> multivariate_normal_frozen:
        return multivariate_normal_frozen(mean, cov, allow_singular, seed, maxpts, abseps,
                                          releps, method=method, abs_tol=abs_tol,
                                          rel_tol=rel_tol, max_points=max_points,
                                          context=context, threads=threads)

    def pdf(self, x: Any, mean: Any = None, cov: Any = 1, allow_singular: bool = False) -> Any:
        return multivariate_normal_frozen(mean, cov, allow_singular).pdf(x)

    def logpdf(self, x: Any, mean: Any = None, cov: Any = 1,
               allow_singular: bool = False) -> Any:
        return multivariate_normal_frozen(mean, cov, allow_singular).logpdf(x)

    def cdf(self, x: Any, mean: Any = None, cov: Any = 1, allow_singular: bool = False,
            maxpts: Optional[int] = None, abseps: float = 1e-5, releps: float = 1e-5, *,
            lower_limit: Any = None, **options: Any) -> Any:
        frozen = multivariate_normal_frozen(mean, cov, allow_singular, None, maxpts, abseps,
                                            releps)
        return _forward(self, "cdf", frozen.cdf, x, lower_limit, options)

    def logcdf(self, x: Any, mean: Any = None, cov: Any = 1, allow_singular: bool = False,
               maxpts: Optional[int] = None, abseps: float = 1e-5, releps: float = 1e-5, *,
               lower_limit: Any = None, **options: Any) -> Any:
        frozen = multivariate_normal_frozen(mean, cov, allow_singular, None, maxpts, abseps,
                                            releps)
        return _forward(self, "logcdf", frozen.logcdf, x, lower_limit, options)

    def rvs(self, mean: Any = None, cov: Any = 1, size: Any = 1, random_state: Any = None) -> Any:
        loc, matrix = _normal_parameters(mean, cov)
        return self._scipy("rvs").rvs(loc, cov if _is_covariance(cov) else matrix, size=size,
                                      random_state=random_state)

    def entropy(self, mean: Any = None, cov: Any = 1) -> Any:
        return multivariate_normal_frozen(mean, cov).entropy()


class multivariate_t_gen(_Generator):
    """The location-shifted multivariate t with SciPy's interface.

    ``multivariate_t(loc=None, shape=1, df=1, allow_singular=False,
    seed=None)`` freezes it (df = np.inf: the normal law, a
    multivariate_normal_frozen as in SciPy); ``multivariate_t.cdf(x, loc,
    shape, df, allow_singular, *, maxpts=None, lower_limit=None,
    random_state=None)`` and the other methods take the parameters after x.
    cdf and logcdf as for :data:`multivariate_normal`, with the library's
    default tolerances (maxpts: its max_points); pdf, logpdf, rvs and
    entropy are SciPy's (entropy by its closed form where the installed
    SciPy has none).
    """

    _name = "multivariate_t"
    _frozen = multivariate_t_frozen

    def __call__(self, loc: Any = None, shape: Any = 1, df: Any = 1,
                 allow_singular: bool = False, seed: Any = None, *,
                 method: Optional[str] = None, abs_tol: Optional[float] = None,
                 rel_tol: Optional[float] = None, max_points: Optional[int] = None,
                 context: Any = None, threads: Optional[int] = None) -> Any:
        options = dict(method=method, abs_tol=abs_tol, rel_tol=rel_tol, max_points=max_points,
                       context=context, threads=threads)
        if _df(df) == math.inf:
            return multivariate_normal_frozen(loc, shape, allow_singular, seed, **options)
        return multivariate_t_frozen(loc, shape, df, allow_singular, seed, **options)

    def pdf(self, x: Any, loc: Any = None, shape: Any = 1, df: Any = 1,
            allow_singular: bool = False) -> Any:
        return self(loc, shape, df, allow_singular).pdf(x)

    def logpdf(self, x: Any, loc: Any = None, shape: Any = 1, df: Any = 1,
               allow_singular: bool = False) -> Any:
        return self(loc, shape, df, allow_singular).logpdf(x)

    def cdf(self, x: Any, loc: Any = None, shape: Any = 1, df: Any = 1,
            allow_singular: bool = False, *, maxpts: Optional[int] = None,
            lower_limit: Any = None, **options: Any) -> Any:
        frozen = self(loc, shape, df, allow_singular)
        return _forward(self, "cdf", frozen.cdf, x, lower_limit, dict(options, maxpts=maxpts))

    def logcdf(self, x: Any, loc: Any = None, shape: Any = 1, df: Any = 1,
               allow_singular: bool = False, *, maxpts: Optional[int] = None,
               lower_limit: Any = None, **options: Any) -> Any:
        frozen = self(loc, shape, df, allow_singular)
        return _forward(self, "logcdf", frozen.logcdf, x, lower_limit,
                        dict(options, maxpts=maxpts))

    def rvs(self, loc: Any = None, shape: Any = 1, df: Any = 1, size: Any = 1,
            random_state: Any = None) -> Any:
        mu, matrix = _parameters(loc, shape, "loc", "shape")
        return self._scipy("rvs").rvs(mu, matrix, _df(df), size=size, random_state=random_state)

    def entropy(self, loc: Any = None, shape: Any = 1, df: Any = 1) -> Any:
        return self(loc, shape, df).entropy()


_FORWARDED = ("maxpts", "random_state", "rng", "full_output", "method", "abs_tol", "rel_tol",
              "max_points", "context", "threads")


def _forward(generator: Any, name: str, method: Any, x: Any, lower_limit: Any,
             options: dict) -> Any:
    # The frozen method's keywords, an unknown one reported against the
    # method the caller called.
    for key in options:
        if key not in _FORWARDED:
            raise TypeError(f"{type(generator).__name__}.{name}() got an unexpected keyword "
                            f"argument {key!r}")
    options = {k: v for k, v in options.items() if v is not None}
    return method(x, lower_limit=lower_limit, **options)


#: The multivariate normal law (see multivariate_normal_gen).
multivariate_normal = multivariate_normal_gen()
#: The multivariate t (see multivariate_t_gen).
multivariate_t = multivariate_t_gen()
