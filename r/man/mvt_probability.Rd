\name{mvt_probability}
\alias{mvt_probability}
\title{Multivariate Student t Probabilities over Hyper-rectangles}
\description{
Computes \eqn{P(lower_i \le T_i \le upper_i, i = 1..n)} for \eqn{T} a central
multivariate Student t with \code{df} degrees of freedom and correlation
matrix \code{corr}, with an error estimate.
}
\usage{
mvt_probability(lower = -Inf, upper = Inf, corr = NULL, df, method = "lattice",
                abseps = 0.001, releps = 0, maxpts = 1e5, seed = NULL,
                threads = NULL, context = NULL)
}
\arguments{
  \item{lower, upper}{the limits: vectors of length n (\code{-Inf} and
    \code{Inf} for absent limits; a single value is recycled), or matrices
    with one problem per row (a batch sharing \code{corr} and \code{df}).}
  \item{corr}{the correlation matrix (symmetric, unit diagonal, positive
    semi-definite), one correlation for every pair, or the strictly lower
    triangle row by row; \code{NULL} for independent variables.}
  \item{df}{whole degrees of freedom, 1 to 1e6.}
  \item{method}{\code{"lattice"} (randomized lattice rules),
    \code{"montecarlo"}, \code{"adaptive"} (deterministic) or
    \code{"spherical"} (up to 50 variables).}
  \item{abseps, releps}{absolute and relative error tolerance: the method
    stops once its error estimate is at most \code{max(abseps, releps * value)}.}
  \item{maxpts}{the budget of integrand evaluations.}
  \item{seed}{if given, the computation uses a fresh stream seeded with it
    (reproducible); otherwise the package's default stream continues.}
  \item{threads}{threads to use (0: all hardware threads); the results are
    the same for every count.}
  \item{context}{a stream of one's own from \code{\link{mvt_context}}.}
}
\value{
The probability (a vector for a batch) with attributes \code{"error"} (the
error estimate; three standard errors for the randomized methods),
\code{"status"} (0 tolerance met, 1 budget spent first), \code{"msg"} (the
status in words) and \code{"evaluations"}. A batch gives each row its own
substream, so its results do not depend on the thread count.
Bad input, and problems the library refuses, stop with a message naming the
argument.
}
\examples{
p <- mvt_probability(upper = c(0, 0, 0), corr = 0.5, df = 5)   # exactly 1/4
attributes(p)
mvt_probability(c(-1, -Inf, 0), c(1, 2, Inf),
                corr = matrix(c(1, .5, .25, .5, 1, .3, .25, .3, 1), 3), df = 5)
}
