\name{mvt_probability}
\alias{mvt_probability}
\title{Multivariate Student t and Normal Probabilities over Hyper-rectangles}
\description{
Computes \eqn{P(lower_i \le X_i \le upper_i, i = 1..n)}, or its logarithm,
with an error estimate, for \eqn{X} a multivariate Student t with \code{df}
degrees of freedom (any real \code{df > 0}, or \code{Inf} for the normal
law), central or with a noncentrality or shift \code{delta}, and correlation
matrix \code{corr} or scale (covariance) matrix \code{sigma}. With
\eqn{Z \sim N(0, R)}{Z ~ N(0, R)} and \eqn{S = \sqrt{W/\nu}}{S = sqrt(W/df)},
\eqn{W} chi-square with \code{df} degrees of freedom (\eqn{S = 1} for the
normal law), \code{type = "Kshirsagar"} is the noncentral t
\eqn{X_i = (Z_i + \delta_i)/S}{X_i = (Z_i + delta_i)/S} and
\code{type = "shifted"} the location-shifted t
\eqn{X_i = \delta_i + Z_i/S}{X_i = delta_i + Z_i/S}.
}
\usage{
mvt_probability(lower = -Inf, upper = Inf, corr = NULL, df, delta = NULL,
                sigma = NULL, type = c("Kshirsagar", "shifted"), method = NULL,
                log = FALSE, abseps = NULL, releps = NULL, maxpts = NULL,
                seed = NULL, threads = NULL, context = NULL,
                progress = interactive(), partial = FALSE)
}
\arguments{
  \item{lower, upper}{the limits: numeric vectors of length n (\code{-Inf}
    and \code{Inf}, or \code{NULL}, for absent limits; a single value is
    recycled), or matrices with one problem per row (a batch; a vector is
    then used for every row). An empty vector while another argument gives
    variables is an error; both empty (and nothing else giving variables)
    is the problem of no variables, whose probability is 1.}
  \item{corr}{the correlation matrix, one correlation for every pair, or the
    strictly lower triangle row by row; \code{NULL} for independent
    variables. A full matrix is checked (symmetric, unit diagonal, entries
    in [-1, 1]) and packed by the library's matrix module.}
  \item{df}{the degrees of freedom: a number > 0 or \code{Inf} (the normal
    law); for a batch, one per row or one for all. The legacy methods take
    whole numbers up to \code{mvt_limits()$max_legacy_nu}.}
  \item{delta}{\code{NULL} (central), or the noncentrality or shift of each
    variable: a vector of length n, or for a batch a matrix with a row per
    problem.}
  \item{sigma}{a covariance (scale) matrix instead of \code{corr}; the
    problem is standardized inside (limits and \code{delta} divided by the
    square roots of its diagonal). It is checked (finite entries, no
    negative variance, symmetric to the library's matrix tolerance on the
    scale of its correlations) and packed by the library's matrix module. A
    variable with a zero variance must have no finite limit.}
  \item{type}{the kind of \code{delta}, matched in part: \code{"Kshirsagar"}
    (noncentral) or \code{"shifted"}. For the normal law both are
    \eqn{X = Z + \delta}{X = Z + delta}.}
  \item{method}{\code{NULL} for the library's default method
    (\code{mvt_limits()$default_method}, \code{"auto"}), or by name:
    \code{"auto"} (closed forms for one, two and three variables,
    tilting in the far tails, otherwise \code{"general"}), \code{"general"}
    (randomized lattice rules over the ordered Cholesky factor, for up to
    \code{mvt_limits()$max_variables} variables), \code{"tilting"} (minimax
    exponential tilting, for small probabilities with a relative error), or
    one of the legacy methods \code{"lattice"}, \code{"montecarlo"},
    \code{"adaptive"} (deterministic) and \code{"spherical"} (their short
    names too), which take central problems with correlations and whole
    \code{df}.}
  \item{log}{\code{TRUE} for \eqn{\log P}{log P} with its relative error
    (methods \code{"auto"}, \code{"general"} and \code{"tilting"}): for
    probabilities far below what an absolute tolerance resolves.}
  \item{abseps, releps}{absolute and relative error tolerance: the method
    stops once its error estimate is at most
    \code{max(abseps, releps * value)}. With \code{log = TRUE} the call stops
    once the relative error is at most \code{releps}, or when \code{releps}
    is 0 at most \code{mvt_limits()$default_log_rel_tol}.}
  \item{maxpts}{the budget of integrand evaluations (a whole number, at
    most \code{mvt_limits()$max_points}).}
  \item{seed}{if given, the computation uses a fresh stream seeded with it,
    a whole number from 0 to \eqn{2^{53}} or a string of decimal digits from
    \code{"0"} to \code{"18446744073709551615"} (\eqn{2^{64} - 1}); otherwise
    the package's default stream (see \code{\link{mvt_context}}) continues.}
  \item{threads}{threads to use (0: all hardware threads, at most
    \code{mvt_limits()$max_threads}); the results are the same for every
    count.}
  \item{context}{a stream of one's own from \code{\link{mvt_context}}.}
  \item{progress}{\code{TRUE} for a text progress bar (shown once a call
    has run half a second, or the seconds of
    \code{getOption("mvtbox.progress_delay")}), \code{FALSE}, or a function
    \code{(done, total)} called about ten times a second that returns
    \code{TRUE} to stop the call (its errors stop the call and are raised
    as an error of class \code{"mvt_progress_error"} whose \code{$result}
    is the value as far as it got, as for an interrupt: see Details).}
  \item{partial}{\code{TRUE}: an interrupt returns the value as far as it
    got (see Details) instead of signalling the interrupt.}
}
\details{
The left-out tolerances and budget are the library's defaults
(\code{mvt_limits()}: 0.001, 0 and 100000).

Every problem, a single one included, draws from the substream of the
context's stream that the problem itself names (its stream identity: a hash
of the method and the problem), so a problem gives the same bits alone, as
any row of any batch, for every thread count, and from the \code{mvtbox}
command and the Python package with the same seed. Afterwards the stream
stands one substream ahead per problem, so calls without a seed go on to
new random numbers.

What a valid problem is, is the library's decision: every problem is checked
by its validator before anything is computed, and a refusal stops with an
error naming the argument and element (e.g. \code{'lower'[2]},
\code{'corr'[3, 1]}, or for a batch \code{'lower'[row, column]}).

An interrupt (Ctrl-C, SIGINT) stops the computation within about a second
and is signalled as R signals one: \code{tryCatch(..., interrupt = )} sees a
condition of class \code{c("mvt_interrupt", "interrupt", "condition")} whose
\code{$result} is the value the call would have returned, with the problems
of a batch that were finished and their results and status, and the others
with status 3 (a problem never begun has value 0 and error 1; the one under
way its estimate so far). Without a handler R returns to the top level; with
\code{partial = TRUE} the call returns that value instead.
}
\value{
The probability, or with \code{log = TRUE} its logarithm (a vector for a
batch), with attributes \code{"error"} (the error estimate; three standard
errors for the randomized methods), or with \code{log = TRUE}
\code{"relative_error"} (the estimated relative error of the probability),
and \code{"status"} (0 tolerance met, 1 budget spent first, 3 stopped by the
progress function: the problems of a batch that were finished keep their
results), \code{"msg"} (the status in words) and \code{"evaluations"}.
}
\examples{
# an interrupted batch: the finished rows, the others with status 3
\dontrun{
r <- tryCatch(mvt_probability(matrix(-1, 1e5, 6), 1, corr = 0.3, df = 4),
              interrupt = function(e) e$result)
r[attr(r, "status") != 3]
}
p <- mvt_probability(upper = c(0, 0, 0), corr = 0.5, df = 5)   # exactly 1/4
attributes(p)
mvt_probability(c(-1, -Inf, 0), c(1, 2, Inf),
                corr = matrix(c(1, .5, .25, .5, 1, .3, .25, .3, 1), 3), df = 5)
mvt_probability(-Inf, c(1, 1), corr = 0.3, delta = c(0.5, 1), df = 7.5)
mvt_probability(-Inf, c(2, 3), sigma = matrix(c(4, 1, 1, 9), 2), df = Inf)
mvt_probability(c(20, 20), Inf, corr = 0.2, df = 10, log = TRUE)
# a batch: one problem per row, df per row
mvt_probability(rbind(c(-1, -1), c(0, 0)), Inf, corr = 0.5, df = c(3, Inf), seed = 1)
}
