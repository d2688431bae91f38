"""Stream identities computed apart from the library, for the pinned values of
tests/interface/boundary_test.cpp: the words of mvtbox_problem_stream_id (see
mvtbox.h) mixed by splitmix64's output function, in Python integers.

    python3 tests/data/stream_identity/generate.py
"""
import struct

MASK = (1 << 64) - 1


def mix(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def word(i):
    return i & MASK


def stream_id(method, n, nu, lower, upper, matrix, covariance=False, delta=None, delta_kind=0):
    words = [word(method), word(n)]
    whole = float(nu).is_integer() and 1 <= nu <= 1000000
    words.append(int(nu) if whole else bits(float(nu)))
    words += [bits(x) for x in lower] + [bits(x) for x in upper] + [bits(x) for x in matrix]
    if covariance:
        words.append(0x636F76)
    if delta is not None:
        words.append(0x64656C7461000000 + delta_kind)
        words += [bits(x) for x in delta]
    h = 0
    for w in words:
        h = mix(h ^ w)
    return h


def critical_id(method, n, nu, tail, p, matrix):
    words = [word(method), word(n), int(nu), word(tail), bits(p)] + [bits(x) for x in matrix]
    h = 0
    for w in words:
        h = mix(h ^ w)
    return h


inf = float("inf")
print("legacy   ", hex(stream_id(1, 2, 5, [-1.0, -inf], [1.0, 2.0], [0.5])))
print("one var  ", hex(stream_id(3, 1, 12, [0.0], [inf], [])))
print("real nu  ", hex(stream_id(4, 2, 2.5, [-1.0, -inf], [1.0, 2.0], [0.5])))
print("normal   ", hex(stream_id(6, 2, inf, [-1.0, -inf], [1.0, 2.0], [0.5])))
print("cov+delta", hex(stream_id(5, 2, 5, [-1.0, -inf], [1.0, 2.0], [2.0, 0.5, 1.0],
                                 covariance=True, delta=[0.25, -0.5], delta_kind=1)))
print("critical ", hex(critical_id(1, 3, 10, 0, 0.95, [0.5, 0.5, 0.5])))
