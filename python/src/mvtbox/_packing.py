"""Arrays to the library's C records: full matrices packed by the library's
matrix module, and a batch as mvtbox_general_problem records.

Room: over _native, _records and _tables; below _shaping (which decides the
shapes) and the computations. The packing functions judge nothing
themselves: the library's matrix module checks a full matrix, and the
element it names is raised here under the package's names.
"""
from __future__ import annotations

import ctypes
import math
from typing import Any, Tuple

from . import _native
from ._records import Reason, RefusedError, reason_of
from ._tables import reason_text


def np_module():
    try:
        import numpy
    except ImportError as error:  # pragma: no cover - numpy is a dependency
        raise ImportError("mvtbox: arrays need NumPy (Debian: python3-numpy)") from error
    return numpy


_EMPTY: Any = None


def pointer(a: Any) -> Any:
    """A pointer to a contiguous float64 array; never NULL (the library may
    read it)."""
    global _EMPTY
    if a.size == 0:
        if _EMPTY is None:
            _EMPTY = np_module().zeros(1)
        a = _EMPTY
    return a.ctypes.data_as(_native.c_double_p)


def _element(refusal: _native.Refusal, n: int) -> Tuple[int, int]:
    # The element at fault, by its row-major index in the full matrix.
    return divmod(int(refusal.index), n) if refusal.index >= 0 else (0, 0)


def _which(np: Any, r: int, m: Any, flat: Any) -> str:
    return "" if flat.shape[0] == 1 else f" (matrix {np.unravel_index(r, m.shape[:-2])})"


def _pack(m: Any, n: int, k: int, width: int, pack: Any, name: str, tolerance: float,
          detail: Any) -> Any:
    """Each full matrix of m (..., n, n) through the library's packing
    function into k packed entries; the first refused entry raises
    RefusedError, its message completed by detail(code, i, j, matrix)."""
    np = np_module()
    flat = np.ascontiguousarray(m.reshape(-1, n, n))
    out = np.empty((flat.shape[0], width))
    refusal = _native.Refusal()
    for r in range(flat.shape[0]):
        code = pack(n, pointer(flat[r]), tolerance, out[r].ctypes.data_as(_native.c_double_p),
                    ctypes.byref(refusal))
        if code != 0:
            i, j = _element(refusal, n)
            raise RefusedError(f"{name}[{i}][{j}]: {reason_text(code)}{detail(code, i, j, flat[r])}"
                               f"{_which(np, r, m, flat)}", reason_of(code), name, (i, j))
    return out[:, :k].reshape(m.shape[:-2] + (k,))


def pack_correlation(m: Any, n: int, name: str, tolerance: float) -> Any:
    """Full correlation matrices (..., n, n) to packed strictly lower
    triangles (..., n(n-1)/2) by mvtbox_matrix_pack."""
    def detail(code: int, i: int, j: int, matrix: Any) -> str:
        if code != Reason.MATRIX:
            return ""
        return (" (the diagonal of a correlation matrix must be 1)" if i == j else
                f" (the matrix is not symmetric: it differs from {name}[{j}][{i}])")

    k = n * (n - 1) // 2
    return _pack(m, n, k, max(k, 1), _native.library().mvtbox_matrix_pack, name, tolerance,
                 detail)


def pack_covariance(m: Any, n: int, name: str, tolerance: float) -> Any:
    """Full covariance matrices (..., n, n) to packed lower triangles with the
    diagonal (..., n(n+1)/2) by mvtbox_matrix_pack_covariance: finite
    entries, no negative variance, symmetry on the scale of the
    correlations."""
    def detail(code: int, i: int, j: int, matrix: Any) -> str:
        value = float(matrix[i, j])
        if not math.isfinite(value):
            return f" (it is {value!r}: entries must be finite)"
        if i == j:
            return f" (it is {value!r}: a variance cannot be negative)"
        return (f" (the matrix is not symmetric: it is {value!r}, {name}[{j}][{i}] "
                f"is {float(matrix[j, i])!r})")

    k = n * (n + 1) // 2
    return _pack(m, n, k, k, _native.library().mvtbox_matrix_pack_covariance, name, tolerance,
                 detail)


def unpack_index(k: int, with_diagonal: bool) -> Tuple[int, int]:
    """Packed index k to (i, j), row by row."""
    i = 0
    while True:
        width = i + 1 if with_diagonal else i
        if k < width:
            return i, k
        k -= width
        i += 1


class Batch:
    """A batch in C layout: rows of limits (rows, n), degrees of freedom per
    row, packed matrices (shared or per row), delta per row or None, and the
    package's names of the C arguments (for messages). Pickles (its arrays),
    so that a part of it can be sent to another process."""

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

    def part(self, start: int, stop: int) -> "Batch":
        matrix = self.matrix if self.matrix.ndim == 1 else self.matrix[start:stop]
        delta = None if self.delta is None else self.delta[start:stop]
        return Batch(shape=(stop - start,), lower=self.lower[start:stop],
                     upper=self.upper[start:stop], nu=self.nu[start:stop], kind=self.kind,
                     matrix=matrix, delta=delta, delta_kind=self.delta_kind, names=self.names,
                     full_matrix=self.full_matrix)

    def general(self, i: int) -> _native.GeneralProblem:
        """Row i as an mvtbox_general_problem (pointers into the arrays,
        which must outlive it)."""
        p = _native.GeneralProblem()
        _native.library().mvtbox_general_problem_init(ctypes.byref(p))
        p.n = self.n
        p.nu = float(self.nu[i])
        p.lower = pointer(self.lower[i])
        p.upper = pointer(self.upper[i])
        p.matrix_kind = self.kind
        p.matrix = pointer(self.matrix if self.matrix.ndim == 1 else self.matrix[i])
        p.delta_kind = self.delta_kind
        p.delta = None if self.delta is None else pointer(self.delta[i])
        return p

    def generals(self) -> Any:
        """The rows' general problems as one block of C records, filled
        column by column (pointers into the arrays, which must outlive it);
        a NumPy array whose .ctypes pointer the batch functions take."""
        np = np_module()
        template = self.general(0) if self.rows else None
        records = np.zeros(max(self.rows, 1), dtype=_general_dtype())
        if template is None:
            return records
        rows = np.arange(self.rows, dtype=np.uintp)
        step = np.uintp(8 * self.n)

        def address(p: Any) -> Any:
            return np.uintp(ctypes.cast(p, ctypes.c_void_p).value)

        records["size"] = template.size
        records["n"] = self.n
        records["nu"] = self.nu
        records["lower"] = (np.uintp(self.lower.ctypes.data) + rows * step if self.n else
                            address(template.lower))
        records["upper"] = (np.uintp(self.upper.ctypes.data) + rows * step if self.n else
                            address(template.upper))
        records["matrix_kind"] = self.kind
        if self.matrix.ndim == 1 or self.matrix.shape[1] == 0:
            records["matrix"] = address(template.matrix)
        else:
            records["matrix"] = (np.uintp(self.matrix.ctypes.data)
                                 + rows * np.uintp(8 * self.matrix.shape[1]))
        records["delta_kind"] = self.delta_kind
        if self.delta is not None and self.n:
            records["delta"] = np.uintp(self.delta.ctypes.data) + rows * step
        elif self.delta is not None:
            records["delta"] = address(template.delta)
        return records


_GENERAL_DTYPE: Any = None


def _general_dtype() -> Any:
    """mvtbox_general_problem as a NumPy record of the same layout (pointers
    and sizes as unsigned machine words)."""
    global _GENERAL_DTYPE
    if _GENERAL_DTYPE is None:
        np = np_module()
        kinds = {ctypes.c_size_t: np.uintp, ctypes.c_int: np.intc, ctypes.c_double: np.float64}
        names, formats, offsets = [], [], []
        for name, kind in _native.GeneralProblem._fields_:
            names.append(name)
            formats.append(kinds.get(kind, np.uintp))
            offsets.append(getattr(_native.GeneralProblem, name).offset)
        _GENERAL_DTYPE = np.dtype({"names": names, "formats": formats, "offsets": offsets,
                                   "itemsize": ctypes.sizeof(_native.GeneralProblem)})
    return _GENERAL_DTYPE


def record_at(array: Any, start: int, record: Any) -> Any:
    """A pointer to element start of a ctypes array of records."""
    return ctypes.cast(ctypes.byref(array, start * ctypes.sizeof(record)), ctypes.POINTER(record))


def problems_at(records: Any, start: int) -> Any:
    """A pointer to record start of Batch.generals()."""
    return ctypes.cast(records.ctypes.data + start * ctypes.sizeof(_native.GeneralProblem),
                       ctypes.POINTER(_native.GeneralProblem))

