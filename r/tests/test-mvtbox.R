# The R package against the library: known probabilities and critical values,
# the forms of the arguments, streams, batches, and bad input.
library(mvtbox)

expect_error <- function(expr, pattern) {
  message <- tryCatch({ expr; NULL }, error = function(e) conditionMessage(e))
  if (is.null(message)) stop("no error; expected one matching: ", pattern)
  if (!grepl(pattern, message, fixed = TRUE))
    stop("error '", message, "' does not contain '", pattern, "'")
}
near <- function(a, b, tol) abs(as.numeric(a) - as.numeric(b)) <= tol

# Orthants with every correlation 1/2: exactly 1/(n+1), for every method.
for (method in c("lattice", "adaptive", "montecarlo", "spherical")) {
  tol <- if (method %in% c("lattice", "adaptive")) 1e-4 else 1e-3
  for (n in c(2, 4)) {
    p <- mvt_probability(upper = rep(0, n), corr = 0.5, df = 6, method = method,
                         abseps = tol, maxpts = 1e6, seed = 1)
    stopifnot(attr(p, "status") == 0, attr(p, "msg") == "tolerance met",
              attr(p, "error") <= tol, near(p, 1 / (n + 1), tol), attr(p, "evaluations") > 0)
  }
}

# One variable: the t distribution function, Inf and -Inf limits included.
stopifnot(near(mvt_probability(-1.5, 2, df = 7), pt(2, 7) - pt(-1.5, 7), 1e-12))
stopifnot(near(mvt_probability(-Inf, 1.2, df = 3), pt(1.2, 3), 1e-12))
stopifnot(near(mvt_probability(0.4, Inf, df = 3), pt(0.4, 3, lower.tail = FALSE), 1e-12))

# The matrix, the triangle and a common correlation are one problem.
R <- matrix(c(1, .5, .25, .5, 1, .3, .25, .3, 1), 3)
a <- mvt_probability(c(-1, -Inf, 0), c(1, 2, Inf), corr = R, df = 5, seed = 3)
b <- mvt_probability(c(-1, -Inf, 0), c(1, 2, Inf), corr = c(.5, .25, .3), df = 5, seed = 3)
stopifnot(identical(a, b))
stopifnot(identical(mvt_probability(upper = c(1, 2), corr = 0.4, df = 4, seed = 2),
                    mvt_probability(c(-Inf, -Inf), c(1, 2), corr = matrix(c(1, .4, .4, 1), 2),
                                    df = 4, seed = 2)))
# A seed repeats the bits; the default stream moves on.
stopifnot(!identical(as.numeric(mvt_probability(-1, c(1, 1, 1), corr = .3, df = 4, method = "mc")),
                     as.numeric(mvt_probability(-1, c(1, 1, 1), corr = .3, df = 4, method = "mc"))))

# A batch: one problem per row, each on its own substream, the same bits for
# every thread count; a row equals the single problem on that substream's
# stream (the first row: the stream at the call).
lower <- rbind(c(-1, -2, -Inf), c(0, 0, 0), c(-0.5, -Inf, -1))
upper <- rbind(c(1, 2, 0.5), c(Inf, Inf, Inf), c(0.5, 1, Inf))
one <- mvt_probability(lower, upper, corr = c(.3, .1, .2), df = 6, method = "mc", seed = 9,
                       threads = 1)
four <- mvt_probability(lower, upper, corr = c(.3, .1, .2), df = 6, method = "mc", seed = 9,
                        threads = 4)
stopifnot(identical(one, four), length(one) == 3, length(attr(one, "error")) == 3)
first <- mvt_probability(lower[1, ], upper[1, ], corr = c(.3, .1, .2), df = 6, method = "mc",
                         seed = 9)
stopifnot(identical(as.numeric(first), as.numeric(one[1])))

# A budget spent is a status, not an error.
p <- mvt_probability(rep(-1, 5), 1, corr = 0.3, df = 3, method = "mc", abseps = 1e-7,
                     maxpts = 2000)
stopifnot(attr(p, "status") == 1, attr(p, "msg") == "budget spent")

# Critical values: one variable gives qt; orthants give 0; the upper tail is
# the lower tail mirrored; c grows with n and p.
for (df in c(1, 4, 30)) {
  stopifnot(near(mvt_critical_value(0.9, n = 1, df = df), qt(0.95, df), 1e-8))
  stopifnot(near(mvt_critical_value(0.9, n = 1, df = df, tail = "lower"), qt(0.9, df), 1e-8))
  stopifnot(near(mvt_critical_value(0.9, n = 1, df = df, tail = "upper"), -qt(0.9, df), 1e-8))
  for (case in list(list(n = 3, rho = 0.5, p = 1 / 4),
                    list(n = 2, rho = -0.6, p = 1 / 4 + asin(-0.6) / (2 * pi)))) {
    c0 <- mvt_critical_value(case$p, n = case$n, corr = case$rho, df = df, tail = "lower",
                             abseps = 1e-4, maxpts = 1e6)
    stopifnot(attr(c0, "status") == 0, abs(c0) <= attr(c0, "error"), attr(c0, "error") < 0.02)
  }
}
lo <- mvt_critical_value(0.9, n = 4, corr = 0.3, df = 6, tail = "lower", abseps = 1e-4)
up <- mvt_critical_value(0.9, n = 4, corr = 0.3, df = 6, tail = "upper", abseps = 1e-4)
stopifnot(abs(lo + up) <= attr(lo, "error") + attr(up, "error"))
previous <- 0
for (n in c(1, 2, 4, 6)) {
  cv <- mvt_critical_value(0.95, n = n, corr = 0.5, df = 10, abseps = 1e-4)
  stopifnot(cv - attr(cv, "error") > previous)
  previous <- cv + attr(cv, "error")
}
previous <- 0
for (p in c(0.5, 0.9, 0.99)) {
  cv <- mvt_critical_value(p, corr = matrix(c(1, .5, .5, .5, 1, .5, .5, .5, 1), 3), df = 10,
                           abseps = 1e-4)
  stopifnot(cv - attr(cv, "error") > previous)
  previous <- cv + attr(cv, "error")
}

# Bad input stops with a message naming the argument.
expect_error(mvt_probability(0, 1), "'df'")
expect_error(mvt_probability(0, 1, df = 0), "'df'")
expect_error(mvt_probability(0, 1, df = 2.5), "'df'")
expect_error(mvt_probability(0, 1, df = 2e6), "'df'")
expect_error(mvt_probability(c(0, 0, 0), c(1, 1), df = 3), "'lower' has 3 limits but 'upper' 2")
expect_error(mvt_probability(c(0, NA), 1, df = 3), "'lower' contains NA")
expect_error(mvt_probability(0, c(1, NaN), df = 3), "'upper' contains NA")
expect_error(mvt_probability(0, "1", df = 3), "'upper' must be numeric")
expect_error(mvt_probability(c(0, 0), 1, corr = matrix(c(1, .3, .4, 1), 2), df = 3), "symmetric")
expect_error(mvt_probability(c(0, 0), 1, corr = matrix(c(.9, .3, .3, 1), 2), df = 3), "diagonal")
expect_error(mvt_probability(c(0, 0, 0), 1, corr = diag(2), df = 3), "3 x 3")
expect_error(mvt_probability(c(0, 0, 0), 1, corr = c(.1, .2), df = 3), "'corr' for 3")
expect_error(mvt_probability(c(0, 0), 1, corr = 1.5, df = 3), "[-1, 1]")
expect_error(mvt_probability(c(0, 0, 0), 1, corr = -0.9, df = 3), "'corr': the correlation")
expect_error(mvt_probability(0, 1, df = 3, method = "fast"), "'method'")
expect_error(mvt_probability(rep(0, 21), 1, df = 3), "21 variables")
expect_error(mvt_probability(0, 1, df = 3, abseps = -1), "'abseps'")
expect_error(mvt_probability(0, 1, df = 3, maxpts = 0), "'maxpts'")
expect_error(mvt_probability(rep(0, 4), 1, corr = .1, df = 3, method = "adaptive", maxpts = 10),
             "'maxpts'")
expect_error(mvt_probability(matrix(0, 2, 2), matrix(1, 3, 2), df = 3), "'lower' is 2 x 2")
expect_error(mvt_critical_value(1, n = 2, df = 3), "'p'")
expect_error(mvt_critical_value(0, n = 2, df = 3), "'p'")
expect_error(mvt_critical_value(NA, n = 2, df = 3), "'p'")
expect_error(mvt_critical_value(0.9, df = 3), "'n'")
expect_error(mvt_critical_value(0.9, n = 3, corr = diag(2), df = 3), "'n' is 3")
expect_error(mvt_critical_value(0.9, n = 2, df = 3, tail = "two"), "'tail'")
expect_error(mvt_critical_value(0.5, n = 0, df = 3, method = "spherical"), "'p'")
expect_error(mvt_probability(0, 1, df = 3, seed = 1, context = mvt_context()), "not both")
expect_error(mvt_context(seed = -1), "'seed'")

cat("R package tests: all passed\n")
