// Quadrature tables on [-1, 1], computed with mpmath at 60 digits and rounded
// once to double by scripts/gauss_tables.py (which printed this file).
#pragma once

namespace mvtbox::closed_form {

// Gauss-Legendre, 6 points: the negative nodes and their weights (the rule is symmetric).
inline constexpr double kLegendre6Nodes[3] = {-0.932469514203152, -0.6612093864662645, -0.2386191860831969};
inline constexpr double kLegendre6Weights[3] = {0.17132449237917036, 0.3607615730481386, 0.46791393457269104};

// Gauss-Legendre, 12 points: the negative nodes and their weights (the rule is symmetric).
inline constexpr double kLegendre12Nodes[6] = {-0.9815606342467192, -0.9041172563704749, -0.7699026741943047, -0.5873179542866175, -0.3678314989981802, -0.1252334085114689};
inline constexpr double kLegendre12Weights[6] = {0.04717533638651183, 0.10693932599531843, 0.16007832854334622, 0.20316742672306592, 0.2334925365383548, 0.24914704581340277};

// Gauss-Legendre, 20 points: the negative nodes and their weights (the rule is symmetric).
inline constexpr double kLegendre20Nodes[10] = {-0.9931285991850949, -0.9639719272779138, -0.912234428251326, -0.8391169718222188, -0.7463319064601508, -0.636053680726515, -0.5108670019508271, -0.37370608871541955, -0.22778585114164507, -0.07652652113349734};
inline constexpr double kLegendre20Weights[10] = {0.017614007139152118, 0.04060142980038694, 0.06267204833410907, 0.08327674157670475, 0.10193011981724044, 0.11819453196151841, 0.13168863844917664, 0.14209610931838204, 0.14917298647260374, 0.15275338713072584};

// Gauss-Kronrod, 15 points (Kronrod 1965): nodes x_0 < ... < x_7 = 0 (the rule
// is symmetric); the odd-indexed ones are the 7-point Gauss nodes.
inline constexpr double kKronrod15Nodes[8] = {-0.9914553711208126, -0.9491079123427585, -0.8648644233597691, -0.7415311855993945, -0.5860872354676911, -0.4058451513773972, -0.20778495500789848, 0.0};
inline constexpr double kKronrod15Weights[8] = {0.022935322010529224, 0.06309209262997856, 0.10479001032225019, 0.14065325971552592, 0.1690047266392679, 0.19035057806478542, 0.20443294007529889, 0.20948214108472782};
// The 7-point Gauss weights of the nodes x_1, x_3, x_5, x_7.
inline constexpr double kGauss7Weights[4] = {0.1294849661688697, 0.27970539148927664, 0.3818300505051189, 0.4179591836734694};

}  // namespace mvtbox::closed_form
