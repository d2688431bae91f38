"""Distribution objects with SciPy's argument names.

Room: a thin layer over _api. ``multivariate_t(loc, shape, df)`` is the
location-shifted t (X = loc + Z / S, Z ~ N(0, shape)) and
``multivariate_normal(mean, cov)`` the normal law; their ``cdf(x,
lower_limit=...)`` is P(lower_limit <= X <= x) for x of shape (..., n),
computed by mvtbox.probability (method "auto" unless another is named).
"""
from __future__ import annotations

import math
from typing import Any, Optional

from . import _api


class _Frozen:
    def __init__(self, loc: Any, shape: Any, df: Any, allow_singular: bool, method: str,
                 options: dict):
        np = _api._np()
        self._loc = None if loc is None else np.asarray(loc, dtype=float)
        self._shape = np.asarray(1.0 if shape is None else shape, dtype=float)
        self.df = df
        # Singular matrices are computed exactly by the library, so
        # allow_singular is taken for SciPy's signature and changes nothing.
        self.allow_singular = bool(allow_singular)
        self.method = method
        self.options = options

    def _dim(self) -> Optional[int]:
        if self._shape.ndim == 2:
            return self._shape.shape[0]
        if self._loc is not None and self._loc.ndim == 1:
            return self._loc.shape[0]
        return None

    def _call(self, x: Any, lower_limit: Any, log: bool, full: bool, options: dict) -> Any:
        np = _api._np()
        upper = np.asarray(x, dtype=float)
        if upper.ndim == 0 or (self._dim() is not None and upper.shape[-1:] != (self._dim(),)):
            dim = self._dim()
            if dim == 1 and upper.ndim <= 1:
                upper = upper[..., None] if upper.ndim else upper.reshape(1)
            else:
                raise ValueError(f"x: expected points of {dim} coordinates (shape (..., {dim})), "
                                 f"got shape {upper.shape}")
        n = upper.shape[-1]
        cov = self._shape
        if cov.ndim == 0:
            cov = float(cov)
        delta = None
        if self._loc is not None and np.any(self._loc != 0):
            delta = np.broadcast_to(self._loc, (n,)) if self._loc.ndim == 0 else self._loc
        arguments = dict(self.options)
        arguments.update(options)
        arguments.setdefault("method", self.method)
        result = _api.probability(lower_limit, upper, cov=cov, nu=self.df, delta=delta,
                                  noncentral="shifted", log=log, **arguments)
        if full:
            return result
        value = result.log_value if log else result.value
        return value if np.ndim(value) else float(value)

    def cdf(self, x: Any, *, lower_limit: Any = None, **options: Any) -> Any:
        """P(lower_limit <= X <= x) (lower_limit None: -inf), a float for one
        point or an array of the points' shape less the last axis. options:
        those of mvtbox.probability (abs_tol, max_points, context, ...)."""
        return self._call(x, lower_limit, False, False, options)

    def logcdf(self, x: Any, *, lower_limit: Any = None, **options: Any) -> Any:
        """log P(lower_limit <= X <= x), with relative accuracy in the tails."""
        return self._call(x, lower_limit, True, False, options)

    def probability(self, x: Any, *, lower_limit: Any = None, log: bool = False,
                    **options: Any) -> Any:
        """The whole record (value, error, status, ...) behind :meth:`cdf`."""
        return self._call(x, lower_limit, log, True, options)


class multivariate_t(_Frozen):
    """The multivariate t with location loc, shape matrix shape and df
    degrees of freedom (df = math.inf: the normal law), as SciPy names them:
    ``mvtbox.multivariate_t(loc, shape, df).cdf(x, lower_limit=a)``."""

    def __init__(self, loc: Any = None, shape: Any = 1, df: Any = 1,
                 allow_singular: bool = False, *, method: str = "auto", **options: Any):
        super().__init__(loc, shape, df, allow_singular, method, options)

    @property
    def loc(self) -> Any:
        return self._loc

    @property
    def shape(self) -> Any:
        return self._shape


class multivariate_normal(_Frozen):
    """The multivariate normal with mean and cov, as SciPy names them:
    ``mvtbox.multivariate_normal(mean, cov).cdf(x, lower_limit=a)``."""

    def __init__(self, mean: Any = None, cov: Any = 1, allow_singular: bool = False, *,
                 method: str = "auto", **options: Any):
        super().__init__(mean, cov, math.inf, allow_singular, method, options)

    @property
    def mean(self) -> Any:
        return self._loc

    @property
    def cov(self) -> Any:
        return self._shape
