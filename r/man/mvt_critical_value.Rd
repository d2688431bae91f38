\name{mvt_critical_value}
\alias{mvt_critical_value}
\title{Equicoordinate Critical Values of the Multivariate Student t}
\description{
Finds the \eqn{c} with \eqn{P(-c \le T_i \le c} for all \eqn{i) = p}
(\code{tail = "both"}), \eqn{P(T_i \le c) = p} (\code{"lower"}) or
\eqn{P(T_i \ge c) = p} (\code{"upper"}), by a bracketing root finder on
probabilities computed with common random numbers.
}
\usage{
mvt_critical_value(p, n = NULL, corr = NULL, df, tail = c("both", "lower", "upper"),
                   method = "lattice", abseps = 0.001, releps = 0, maxpts = 1e5,
                   seed = NULL, threads = NULL, context = NULL)
}
\arguments{
  \item{p}{the probability, strictly between 0 and 1.}
  \item{n}{the number of variables (taken from \code{corr} when it is a matrix).}
  \item{corr, df, method, abseps, releps, maxpts, seed, threads, context}{as
    for \code{\link{mvt_probability}}; the tolerances apply to every
    probability computed.}
  \item{tail}{which critical value.}
}
\value{
The critical value with attributes \code{"error"} (a bound on its error as far
as the probability's error estimates hold; \code{Inf} when they cannot bound
it), \code{"probability"} and \code{"probability_error"} (the estimate at the
critical value), \code{"status"}, \code{"msg"}, \code{"evaluations"} and
\code{"tail"}. The stream used advances by one substream whatever the number
of probabilities computed.
}
\examples{
mvt_critical_value(0.95, n = 4, corr = 0.5, df = 10)
mvt_critical_value(0.95, n = 1, df = 10)          # qt(0.975, 10)
}
