\name{pmvt}
\alias{pmvt}
\alias{pmvnorm}
\title{Multivariate t and Normal Probabilities with the Conventional Arguments}
\description{
The functions that code for multiple comparisons and copulas already calls,
with their names, arguments and results, computed by
\code{\link{mvt_probability}}: \code{library(mvtbox)} is the one line such
code needs. The library chooses the method (its default, \code{"auto"}:
closed forms for one, two and three variables, tilting in far tails, lattice rules
otherwise), validates the problem and gives the error estimate.
}
\usage{
pmvt(lower = -Inf, upper = Inf, delta = rep(0, length(lower)), df = 1,
     corr = NULL, sigma = NULL, algorithm = GenzBretz(),
     type = c("Kshirsagar", "shifted"), keepAttr = TRUE, seed = NULL, ...)
pmvnorm(lower = -Inf, upper = Inf, mean = rep(0, length(lower)), corr = NULL,
        sigma = NULL, algorithm = GenzBretz(), keepAttr = TRUE, seed = NULL, ...)
}
\arguments{
  \item{lower, upper}{vectors of the limits, \code{-Inf} and \code{Inf} (or
    \code{NULL}) where there is none; a single value is recycled.}
  \item{delta}{the noncentrality (\code{type = "Kshirsagar"}) or shift
    (\code{"shifted"}) of each variable; zeros are the central t.}
  \item{mean}{the mean of each variable.}
  \item{df}{the degrees of freedom: any number above 0, and \code{0} or
    \code{Inf} for the normal law.}
  \item{corr}{the correlation matrix; or}
  \item{sigma}{the covariance (scale) matrix; neither: independent variables
    of unit scale.}
  \item{algorithm}{\code{\link{GenzBretz}()} (or \code{Miwa()},
    \code{TVPACK()}): the tolerances and budget, see there.}
  \item{type}{\code{"Kshirsagar"}: \eqn{T_i = (Z_i + \delta_i)/S}{T_i =
    (Z_i + delta_i)/S}, the noncentral t; \code{"shifted"}:
    \eqn{T_i = \delta_i + Z_i/S}{T_i = delta_i + Z_i/S}, the location-shifted
    t; \eqn{Z \sim N(0, \Sigma)}{Z ~ N(0, Sigma)} and \eqn{S =
    \sqrt{W/\nu}}{S = sqrt(W/df)}, W chi-square with \code{df} degrees of
    freedom.}
  \item{keepAttr}{\code{FALSE} returns the bare number.}
  \item{seed}{the seed of the library's random stream (a whole number, or a
    string of digits up to \eqn{2^{64} - 1}); \code{NULL}: a seed drawn from
    R's random numbers, so that \code{set.seed()} before a call repeats its
    result.}
  \item{\dots}{\code{maxpts}, \code{abseps} and \code{releps}, which replace
    the algorithm's; any other argument is an error.}
}
\details{
The same problem with the same seed gives the bits of
\code{mvt_probability(lower, upper, corr = corr, sigma = sigma, df = df,
delta = delta, type = type, maxpts = , abseps = , releps = , seed = seed)}
(\code{df = Inf} for \code{df = 0}; \code{pmvnorm} is \code{df = Inf},
\code{delta = mean}, \code{type = "shifted"}; a \code{delta} of zeros is the
central problem, \code{delta = NULL}).

Accepted and ignored: the arguments of \code{Miwa()} (the library's default
tolerances and budget apply) and every part of an algorithm object but
\code{maxpts}, \code{abseps} and \code{releps}. Not taken: a \code{corr} or
\code{sigma} that is not a valid matrix, \code{NA} limits, more variables
than \code{mvt_limits()$max_variables}: these stop with an error naming the
argument (\code{'upper'[2]: a limit is NaN}), where code written for other
packages may have received a message in the result.

A limit vector that is empty while there are variables is an error
(\code{NULL} is no limit). \code{lower > upper} in some variable is an empty
box: probability 0.
}
\value{
The probability, with (unless \code{keepAttr = FALSE}) the attributes
\code{"error"}, the estimate's error (three standard errors for the
randomized methods), and \code{"msg"}: \code{"Normal Completion"} when the
tolerance \code{max(abseps, releps * value)} was met, \code{"Completion with
error > abseps"} when the budget \code{maxpts} was spent first.
}
\seealso{\code{\link{mvt_probability}} for batches, log-probabilities,
threads, progress and every method; \code{\link{qmvt}}.}
\examples{
pmvt(upper = c(0, 0, 0), df = 5, corr = diag(3) * 0.5 + 0.5)     # 1/4
pmvt(-Inf, c(1, 2), delta = c(0.5, 0), df = 7.5, corr = diag(2))
pmvnorm(c(-1, -1), c(1, 2), mean = c(0.5, 0), sigma = matrix(c(4, 1, 1, 2), 2))
pmvt(-1, 2, df = 0, keepAttr = FALSE)                             # pnorm(2) - pnorm(-1)
set.seed(1); pmvt(rep(-1, 4), 1, df = 4, corr = diag(4) * 0.7 + 0.3,
                  algorithm = GenzBretz(maxpts = 1e5, abseps = 1e-5))
}
