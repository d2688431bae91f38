#!/usr/bin/env python3
"""Prints the quadrature tables of src/methods/closed_form/gauss_tables.h.

Gauss-Legendre rules of 6, 12 and 20 points on [-1, 1] (the negative half of
each symmetric rule: nodes and weights) and the 15-point Gauss-Kronrod
extension of the 7-point Gauss rule (Kronrod 1965), computed with mpmath at
60 digits and rounded once to double. The Kronrod nodes are the zeros of the
Stieltjes polynomial E_8, orthogonal to P_7 x^k (k < 8); the weights make the
rule exact for polynomials of degree 22.

    /usr/bin/python3 scripts/gauss_tables.py > src/methods/closed_form/gauss_tables.h
"""
import mpmath as mp

mp.mp.dps = 60


def legendre_rule(n):
    nodes = sorted(mp.polyroots(mp.taylor(lambda x: mp.legendre(n, x), 0, n)[::-1],
                                maxsteps=400, extraprec=400))
    nodes = [mp.findroot(lambda x: mp.legendre(n, x), mp.re(x)) for x in nodes]
    weights = [2 / ((1 - x**2) * mp.diff(lambda t: mp.legendre(n, t), x)**2) for x in nodes]
    return nodes, weights


def kronrod_15():
    # E_8(x) = sum c_j x^j with even j only (E_8 is even), c_8 = 1.
    p7 = lambda x: mp.legendre(7, x)
    unknowns = [0, 2, 4, 6]
    rows, rhs = [], []
    for k in (1, 3, 5, 7):  # P_7 is odd, so only odd k give conditions
        rows.append([mp.quad(lambda x: p7(x) * x**(j + k), [-1, 1]) for j in unknowns])
        rhs.append(-mp.quad(lambda x: p7(x) * x**(8 + k), [-1, 1]))
    c = mp.lu_solve(mp.matrix(rows), mp.matrix(rhs))
    coeffs = [1, 0, c[3], 0, c[2], 0, c[1], 0, c[0]]  # highest degree first
    extra = sorted(mp.re(r) for r in mp.polyroots(coeffs, maxsteps=400, extraprec=400))
    gauss, _ = legendre_rule(7)
    nodes = sorted(list(gauss) + extra)
    # Weights from exactness on the Legendre polynomials P_0 .. P_14.
    a = mp.matrix([[mp.legendre(k, x) for x in nodes] for k in range(15)])
    b = mp.matrix([2 if k == 0 else 0 for k in range(15)])
    w = mp.lu_solve(a, b)
    return nodes, [w[i] for i in range(15)]


def fmt(x):
    return repr(float(x))


def half(name, caption, nodes, weights):
    m = len(nodes) // 2
    print(f"// {caption}")
    print(f"inline constexpr double {name}Nodes[{m}] = {{" + ", ".join(fmt(x) for x in nodes[:m]) + "};")
    print(f"inline constexpr double {name}Weights[{m}] = {{" + ", ".join(fmt(x) for x in weights[:m]) + "};")


print("""// Quadrature tables on [-1, 1], computed with mpmath at 60 digits and rounded
// once to double by scripts/gauss_tables.py (which printed this file).
#pragma once

namespace mvtbox::closed_form {
""")
for n in (6, 12, 20):
    x, w = legendre_rule(n)
    half(f"kLegendre{n}", f"Gauss-Legendre, {n} points: the negative nodes and their weights "
         "(the rule is symmetric).", x, w)
    print()
x, w = kronrod_15()
gauss7, gw7 = legendre_rule(7)
print("// Gauss-Kronrod, 15 points (Kronrod 1965): nodes x_0 < ... < x_7 = 0 (the rule")
print("// is symmetric); the odd-indexed ones are the 7-point Gauss nodes.")
print("inline constexpr double kKronrod15Nodes[8] = {" + ", ".join(fmt(v) for v in x[:8]) + "};")
print("inline constexpr double kKronrod15Weights[8] = {" + ", ".join(fmt(v) for v in w[:8]) + "};")
print("// The 7-point Gauss weights of the nodes x_1, x_3, x_5, x_7.")
print("inline constexpr double kGauss7Weights[4] = {" + ", ".join(fmt(v) for v in gw7[:4]) + "};")
print("""
}  // namespace mvtbox::closed_form""")
