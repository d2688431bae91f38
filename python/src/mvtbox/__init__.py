"""mvtbox: probabilities and critical values of the central multivariate
Student t distribution over hyper-rectangles.

    >>> import mvtbox
    >>> mvtbox.probability([None] * 3, [0, 0, 0], corr=0.5, nu=5).value   # exactly 1/4
    0.25...
    >>> mvtbox.critical_value(0.95, n=5, corr=0.5, nu=10).c                # two-sided
    2.99...

The package calls the shared library libmvtbox through ctypes; see
``mvtbox._native`` for where it looks (MVTBOX_LIBRARY first).
"""
from ._api import (
    MAX_NU,
    BatchResult,
    Context,
    QuantileResult,
    Reason,
    RefusedError,
    Result,
    Status,
    critical_value,
    default_context,
    library_version,
    methods,
    probability,
    probability_batch,
)
from ._native import library_path

__version__ = "1.1.0"

__all__ = [
    "MAX_NU",
    "BatchResult",
    "Context",
    "QuantileResult",
    "Reason",
    "RefusedError",
    "Result",
    "Status",
    "critical_value",
    "default_context",
    "library_path",
    "library_version",
    "methods",
    "probability",
    "probability_batch",
]
