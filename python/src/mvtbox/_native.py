"""The shared library through ctypes: where it is found and its C records.

The library is looked for, in this order:

1. the file named by the environment variable MVTBOX_LIBRARY (if it is set,
   nothing else is tried);
2. the path recorded when the package was built (MVTBOX_LIBRARY or pkg-config
   at install time, see setup.py);
3. the system's loader: ``libmvtbox.so.1`` or ``libmvtbox.so`` through
   LD_LIBRARY_PATH and the loader cache.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from typing import List, Optional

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


Words = ctypes.c_int32 * 6

# name: (result type, argument types)
_SIGNATURES = {
    "mvtbox_version": (ctypes.c_char_p, []),
    "mvtbox_reason_string": (ctypes.c_char_p, [ctypes.c_int]),
    "mvtbox_method_get_info": (ctypes.POINTER(MethodInfo), [ctypes.c_int]),
    "mvtbox_options_default": (None, [ctypes.POINTER(Options)]),
    "mvtbox_context_new": (ctypes.c_void_p, []),
    "mvtbox_context_free": (None, [ctypes.c_void_p]),
    "mvtbox_context_clone": (ctypes.c_void_p, [ctypes.c_void_p]),
    "mvtbox_context_seed": (None, [ctypes.c_void_p, ctypes.c_uint64]),
    "mvtbox_context_get_stream": (ctypes.c_int, [ctypes.c_void_p, Words]),
    "mvtbox_context_set_stream": (ctypes.c_int, [ctypes.c_void_p, Words]),
    "mvtbox_context_advance": (None, [ctypes.c_void_p, ctypes.c_uint64]),
    "mvtbox_context_substream": (None, [ctypes.c_void_p, ctypes.c_uint64]),
    "mvtbox_context_set_threads": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
    "mvtbox_context_get_threads": (ctypes.c_int, [ctypes.c_void_p]),
    "mvtbox_probability": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(Problem),
                                          ctypes.POINTER(Options), ctypes.POINTER(Result)]),
    "mvtbox_probability_batch": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int,
                                                ctypes.POINTER(Problem), ctypes.c_size_t,
                                                ctypes.POINTER(Options), ctypes.POINTER(Result)]),
    "mvtbox_critical_value": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int,
                                             ctypes.POINTER(Problem), ctypes.c_int,
                                             ctypes.c_double, ctypes.POINTER(Options),
                                             ctypes.POINTER(QuantileResult)]),
}

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_library_path: Optional[str] = None


def _candidates() -> List[str]:
    forced = os.environ.get("MVTBOX_LIBRARY")
    if forced:
        return [forced]
    found: List[str] = []
    if _install.LIBRARY:
        found.append(_install.LIBRARY)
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
            missing = [name for name in _SIGNATURES if not hasattr(lib, name)]
            if missing:
                tried.append(f"{candidate} (no context API: {', '.join(missing[:3])} missing)")
                continue
            for name, (restype, argtypes) in _SIGNATURES.items():
                function = getattr(lib, name)
                function.restype = restype
                function.argtypes = argtypes
            _library_path = candidate
            _library = lib
            return lib
        raise OSError("mvtbox: the shared library was not found; tried " +
                      ("; ".join(tried) if tried else "nothing") +
                      ". Set MVTBOX_LIBRARY to the path of libmvtbox.so.")


def library_path() -> str:
    """The path (or loader name) the library was loaded from."""
    library()
    assert _library_path is not None
    return _library_path
