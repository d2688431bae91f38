"""The shared library through ctypes: where it is found and its C records.

Room: the lowest layer of the Python package. It loads libmvtbox, declares
the C records of include/mvtbox/mvtbox.h and the functions' signatures, and
nothing else: no argument checks, no numerics.

The library is looked for, in this order:

1. the file named by the environment variable MVTBOX_LIBRARY (if it is set,
   nothing else is tried);
2. the library the package was built with (``pip install ./python`` compiles
   it with the project's CMake and puts it inside the package; setup.py
   writes its name into ``_install.py``);
3. the system's loader: ``libmvtbox.so.1`` or ``libmvtbox.so`` through
   LD_LIBRARY_PATH and the loader cache.

The functions of the original context API are required (a library without
them is skipped). The later ones (the general problem form, log-probabilities,
stopping and progress, the validator, the matrix module, the limits table, the
stream identity) are looked up when first used: :func:`function` raises
:class:`UnsupportedError` naming the function and the library, so an older
library still serves everything else.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from typing import Any, Dict, List, Optional

from . import _install

c_double_p = ctypes.POINTER(ctypes.c_double)


class Problem(ctypes.Structure):
    _fields_ = [
        ("n", ctypes.c_int),
        ("nu", ctypes.c_int),
        ("lower", c_double_p),
        ("upper", c_double_p),
        ("correlation", c_double_p),
    ]


class GeneralProblem(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("n", ctypes.c_int),
        ("nu", ctypes.c_double),
        ("lower", c_double_p),
        ("upper", c_double_p),
        ("matrix_kind", ctypes.c_int),
        ("matrix", c_double_p),
        ("delta_kind", ctypes.c_int),
        ("delta", c_double_p),
    ]


class Options(ctypes.Structure):
    _fields_ = [
        ("max_points", ctypes.c_int64),
        ("abs_tol", ctypes.c_double),
        ("rel_tol", ctypes.c_double),
    ]


class Result(ctypes.Structure):
    _fields_ = [
        ("value", ctypes.c_double),
        ("error", ctypes.c_double),
        ("status", ctypes.c_int),
        ("reason", ctypes.c_int),
        ("evaluations", ctypes.c_int64),
    ]


class LogResult(ctypes.Structure):
    _fields_ = [
        ("log_value", ctypes.c_double),
        ("relative_error", ctypes.c_double),
        ("status", ctypes.c_int),
        ("reason", ctypes.c_int),
        ("evaluations", ctypes.c_int64),
    ]


class QuantileResult(ctypes.Structure):
    _fields_ = [
        ("c", ctypes.c_double),
        ("c_error", ctypes.c_double),
        ("probability", ctypes.c_double),
        ("probability_error", ctypes.c_double),
        ("status", ctypes.c_int),
        ("reason", ctypes.c_int),
        ("evaluations", ctypes.c_int64),
    ]


class MethodInfo(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("short_name", ctypes.c_char_p),
        ("description", ctypes.c_char_p),
        ("min_n", ctypes.c_int),
        ("max_n", ctypes.c_int),
    ]


class Refusal(ctypes.Structure):
    _fields_ = [
        ("reason", ctypes.c_int),
        ("argument", ctypes.c_int),
        ("index", ctypes.c_int64),
    ]


class Limits(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("max_legacy_nu", ctypes.c_int),
        ("max_variables", ctypes.c_int),
        ("max_threads", ctypes.c_int),
        ("max_points", ctypes.c_int64),
        ("default_max_points", ctypes.c_int64),
        ("default_abs_tol", ctypes.c_double),
        ("default_rel_tol", ctypes.c_double),
        ("default_log_rel_tol", ctypes.c_double),
        ("psd_tolerance", ctypes.c_double),
        ("matrix_tolerance", ctypes.c_double),
        ("default_seed", ctypes.c_uint64),
    ]


Words = ctypes.c_int32 * 6
#: int (*)(void *user_data, double done, double total)
PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_double, ctypes.c_double)

_P = ctypes.c_void_p
_GP = ctypes.POINTER(GeneralProblem)
_OPT = ctypes.POINTER(Options)
_REF = ctypes.POINTER(Refusal)
_DP = c_double_p

# name: (result type, argument types). Required: a library without these is
# not this package's library.
_REQUIRED = {
    "mvtbox_version": (ctypes.c_char_p, []),
    "mvtbox_reason_string": (ctypes.c_char_p, [ctypes.c_int]),
    "mvtbox_method_get_info": (ctypes.POINTER(MethodInfo), [ctypes.c_int]),
    "mvtbox_options_default": (None, [_OPT]),
    "mvtbox_context_new": (_P, []),
    "mvtbox_context_free": (None, [_P]),
    "mvtbox_context_clone": (_P, [_P]),
    "mvtbox_context_seed": (None, [_P, ctypes.c_uint64]),
    "mvtbox_context_get_stream": (ctypes.c_int, [_P, Words]),
    "mvtbox_context_set_stream": (ctypes.c_int, [_P, Words]),
    "mvtbox_context_advance": (None, [_P, ctypes.c_uint64]),
    "mvtbox_context_substream": (None, [_P, ctypes.c_uint64]),
    "mvtbox_context_set_threads": (ctypes.c_int, [_P, ctypes.c_int]),
    "mvtbox_context_get_threads": (ctypes.c_int, [_P]),
    "mvtbox_probability": (ctypes.c_int, [_P, ctypes.c_int, ctypes.POINTER(Problem), _OPT,
                                          ctypes.POINTER(Result)]),
    "mvtbox_probability_batch": (ctypes.c_int, [_P, ctypes.c_int, ctypes.POINTER(Problem),
                                                ctypes.c_size_t, _OPT, ctypes.POINTER(Result)]),
    "mvtbox_critical_value": (ctypes.c_int, [_P, ctypes.c_int, ctypes.POINTER(Problem),
                                             ctypes.c_int, ctypes.c_double, _OPT,
                                             ctypes.POINTER(QuantileResult)]),
}

# Looked up on first use.
_OPTIONAL = {
    "mvtbox_general_problem_init": (None, [_GP]),
    "mvtbox_general_probability": (ctypes.c_int, [_P, ctypes.c_int, _GP, _OPT,
                                                  ctypes.POINTER(Result)]),
    "mvtbox_general_probability_batch": (ctypes.c_int, [_P, ctypes.c_int, _GP, ctypes.c_size_t,
                                                        _OPT, ctypes.POINTER(Result)]),
    "mvtbox_general_critical_value": (ctypes.c_int, [_P, ctypes.c_int, _GP, ctypes.c_int,
                                                     ctypes.c_double, _OPT,
                                                     ctypes.POINTER(QuantileResult)]),
    "mvtbox_log_probability": (ctypes.c_int, [_P, ctypes.c_int, _GP, _OPT,
                                              ctypes.POINTER(LogResult)]),
    "mvtbox_log_probability_batch": (ctypes.c_int, [_P, ctypes.c_int, _GP, ctypes.c_size_t,
                                                    _OPT, ctypes.POINTER(LogResult)]),
    "mvtbox_context_request_stop": (None, [_P]),
    "mvtbox_context_set_progress": (None, [_P, PROGRESS, _P]),
    "mvtbox_argument_name": (ctypes.c_char_p, [ctypes.c_int]),
    "mvtbox_validate": (ctypes.c_int, [ctypes.c_int, _GP, _OPT, _REF]),
    "mvtbox_matrix_pack": (ctypes.c_int, [ctypes.c_int, _DP, ctypes.c_double, _DP, _REF]),
    "mvtbox_matrix_pack_covariance": (ctypes.c_int, [ctypes.c_int, _DP, ctypes.c_double, _DP,
                                                     _REF]),
    "mvtbox_matrix_unpack": (None, [ctypes.c_int, _DP, _DP]),
    "mvtbox_get_limits": (ctypes.POINTER(Limits), []),
    "mvtbox_problem_stream_id": (ctypes.c_uint64, [ctypes.c_int, _GP]),
    "mvtbox_critical_value_stream_id": (ctypes.c_uint64, [ctypes.c_int, _GP, ctypes.c_int,
                                                          ctypes.c_double]),
    "mvtbox_context_set_batch_streams": (ctypes.c_int, [_P, ctypes.c_int]),
    "mvtbox_context_get_batch_streams": (ctypes.c_int, [_P]),
}


class UnsupportedError(NotImplementedError):
    """The loaded library lacks a function that this call needs (it is older
    than the package): rebuild or reinstall the package, or point
    MVTBOX_LIBRARY at a newer libmvtbox."""


_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_library_path: Optional[str] = None
_optional: Dict[str, Any] = {}


def _packaged() -> Optional[str]:
    name = getattr(_install, "LIBRARY", None)
    if not name:
        return None
    if os.path.isabs(name):
        return name
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), name)


def _candidates() -> List[str]:
    forced = os.environ.get("MVTBOX_LIBRARY")
    if forced:
        return [forced]
    found: List[str] = []
    packaged = _packaged()
    if packaged:
        found.append(packaged)
    system = ctypes.util.find_library("mvtbox")
    found += [name for name in (system, "libmvtbox.so.1", "libmvtbox.so") if name]
    return found


def library() -> ctypes.CDLL:
    """The loaded library, loaded on first use; OSError says where it looked."""
    global _library, _library_path
    if _library is not None:
        return _library
    with _lock:
        if _library is not None:
            return _library
        tried = []
        for candidate in _candidates():
            try:
                lib = ctypes.CDLL(candidate)
            except OSError as error:
                tried.append(f"{candidate} ({error})")
                continue
            missing = [name for name in _REQUIRED if not hasattr(lib, name)]
            if missing:
                tried.append(f"{candidate} (no context API: {', '.join(missing[:3])} missing)")
                continue
            for name, (restype, argtypes) in _REQUIRED.items():
                fn = getattr(lib, name)
                fn.restype = restype
                fn.argtypes = argtypes
            _library_path = candidate
            _library = lib
            return lib
        raise OSError("mvtbox: the shared library was not found; tried " +
                      ("; ".join(tried) if tried else "nothing") +
                      ". Reinstall the package (pip install ./python builds it), or set "
                      "MVTBOX_LIBRARY to the path of libmvtbox.so.")


def has(name: str) -> bool:
    """Whether the loaded library has the optional function name."""
    try:
        function(name)
        return True
    except UnsupportedError:
        return False


def function(name: str) -> Any:
    """An optional function of the library, its signature set; raises
    UnsupportedError when this library lacks it."""
    fn = _optional.get(name)
    if fn is not None:
        return fn
    lib = library()
    if not hasattr(lib, name):
        raise UnsupportedError(
            f"mvtbox: the library {_library_path} (version {lib.mvtbox_version().decode()}) "
            f"has no {name}, which this call needs; reinstall the package or set MVTBOX_LIBRARY "
            "to a newer libmvtbox")
    fn = getattr(lib, name)
    restype, argtypes = _OPTIONAL[name]
    fn.restype = restype
    fn.argtypes = argtypes
    _optional[name] = fn
    return fn


def library_path() -> str:
    """The path (or loader name) the library was loaded from."""
    library()
    assert _library_path is not None
    return _library_path
