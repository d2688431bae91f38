# Probabilities and critical values of the multivariate Student t
# distribution through the mvtbox library. Every argument is checked here,
# with stop() naming it; the C bridge (src/mvtbox_r.c) only converts.

.state <- new.env(parent = emptyenv())

.methods <- c(montecarlo = 0L, mc = 0L, lattice = 1L, lat = 1L, adaptive = 2L, ad = 2L,
              spherical = 3L, sph = 3L)
.tails <- c(both = 0L, lower = 1L, upper = 2L)
.max_df <- 1e6
.matrix_tolerance <- 1e-10

.default_context <- function() {
  if (is.null(.state$context)) .state$context <- mvt_context()
  .state$context
}

.whole <- function(x, name, minimum, maximum = Inf) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) || x != round(x))
    stop(sprintf("'%s' must be a whole number", name), call. = FALSE)
  if (x < minimum || x > maximum)
    stop(sprintf("'%s' must lie between %s and %s, got %s", name, format(minimum),
                 format(maximum), format(x)), call. = FALSE)
  x
}

.nonnegative <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 0)
    stop(sprintf("'%s' must be a number >= 0", name), call. = FALSE)
  as.double(x)
}

.method <- function(method, n, n_name) {
  if (!is.character(method) || length(method) != 1L || !(tolower(method) %in% names(.methods)))
    stop("'method' must be one of \"lattice\", \"montecarlo\", \"adaptive\", \"spherical\"",
         call. = FALSE)
  code <- .methods[[tolower(method)]]
  range <- .Call(mvtbox_r_method_range, code)
  if (n < range[1] || n > range[2])
    stop(sprintf("%s: %d variables, but the %s method takes %d to %d", n_name, n, method,
                 range[1], range[2]), call. = FALSE)
  code
}

# The strictly lower triangle of the correlation matrix, row by row: from NULL
# (independent variables), one number (every pair), the full matrix, or the
# triangle itself.
.triangle <- function(corr, n) {
  count <- n * (n - 1) / 2
  if (is.null(corr)) return(numeric(max(count, 1)))
  if (!is.numeric(corr) || anyNA(corr))
    stop("'corr' must be numeric without NA", call. = FALSE)
  if (is.matrix(corr)) {
    if (nrow(corr) != n || ncol(corr) != n)
      stop(sprintf("'corr' must be a %d x %d matrix, got %d x %d", n, n, nrow(corr), ncol(corr)),
           call. = FALSE)
    if (any(abs(diag(corr) - 1) > .matrix_tolerance))
      stop("'corr' must have a unit diagonal", call. = FALSE)
    if (any(abs(corr - t(corr)) > .matrix_tolerance))
      stop("'corr' must be symmetric", call. = FALSE)
    # The lower triangle row by row is the transpose's upper triangle column
    # by column.
    triangle <- t(corr)[upper.tri(corr)]
  } else if (length(corr) == 1L && count != 1) {
    triangle <- rep(as.double(corr), count)
  } else if (length(corr) == count) {
    triangle <- as.double(corr)
  } else {
    stop(sprintf(paste("'corr' for %d variables must be a %d x %d matrix, one correlation",
                       "or the %d values of the lower triangle"), n, n, n, count), call. = FALSE)
  }
  if (any(!is.finite(triangle)) || any(abs(triangle) > 1))
    stop("'corr': every correlation must lie in [-1, 1]", call. = FALSE)
  if (count == 0) 0 else triangle
}

.argument_of_reason <- c("", "method", "", "df", "lower/upper", "corr", "corr", "maxpts",
                         "abseps/releps", "", "p")

.refuse <- function(reason, n_name) {
  text <- .Call(mvtbox_r_reason_string, reason)
  argument <- if (reason == 2L) n_name else .argument_of_reason[reason + 1L]
  if (reason == 6L) text <- paste(text, "(smallest eigenvalue below -1e-3 times the order)")
  stop(if (nzchar(argument)) sprintf("'%s': %s", argument, text) else text, call. = FALSE)
}

.status_text <- c("tolerance met", "budget spent", "refused")

.context_for <- function(context, seed) {
  if (!is.null(seed)) {
    if (!is.null(context)) stop("give 'seed' or 'context', not both", call. = FALSE)
    return(mvt_context(seed))
  }
  if (is.null(context)) return(.default_context())
  if (!inherits(context, "mvt_context"))
    stop("'context' must come from mvt_context()", call. = FALSE)
  context
}

.threads <- function(threads, context) {
  if (is.null(threads)) return(.Call(mvtbox_r_context_threads, context$pointer))
  as.integer(.whole(threads, "threads", 0, 4096))
}

# A random stream (and threads) of one's own.
mvt_context <- function(seed = NULL, threads = 1) {
  if (!is.null(seed)) seed <- .whole(seed, "seed", 0, 2^53)
  threads <- .whole(threads, "threads", 0, 4096)
  pointer <- .Call(mvtbox_r_context_new, if (is.null(seed)) NULL else as.double(seed),
                   as.integer(threads))
  structure(list(pointer = pointer), class = "mvt_context")
}

print.mvt_context <- function(x, ...) {
  cat("mvtbox context: stream", .Call(mvtbox_r_context_stream, x$pointer),
      "threads", .Call(mvtbox_r_context_threads, x$pointer), "\n")
  invisible(x)
}

mvt_library_version <- function() .Call(mvtbox_r_version)

.limits <- function(x, name, absent) {
  if (!is.numeric(x) && !is.logical(x)) stop(sprintf("'%s' must be numeric", name), call. = FALSE)
  if (anyNA(x))
    stop(sprintf("'%s' contains NA or NaN (use %s for an absent limit)", name, absent),
         call. = FALSE)
  x
}

mvt_probability <- function(lower = -Inf, upper = Inf, corr = NULL, df,
                            method = "lattice", abseps = 0.001, releps = 0, maxpts = 1e5,
                            seed = NULL, threads = NULL, context = NULL) {
  if (missing(df)) stop("'df' (the degrees of freedom) is missing", call. = FALSE)
  df <- .whole(df, "df", 1, .max_df)
  lower <- .limits(lower, "lower", "-Inf")
  upper <- .limits(upper, "upper", "Inf")
  batch <- is.matrix(lower) || is.matrix(upper)
  if (batch) {
    if (!is.matrix(lower)) lower <- matrix(lower, nrow(upper), ncol(upper), byrow = TRUE)
    if (!is.matrix(upper)) upper <- matrix(upper, nrow(lower), ncol(lower), byrow = TRUE)
    if (!identical(dim(lower), dim(upper)))
      stop(sprintf("'lower' is %d x %d but 'upper' is %d x %d", nrow(lower), ncol(lower),
                   nrow(upper), ncol(upper)), call. = FALSE)
    count <- nrow(lower)
    n <- ncol(lower)
  } else {
    n <- max(length(lower), length(upper), if (is.matrix(corr)) nrow(corr) else 0L)
    if (length(lower) == 1L) lower <- rep(lower, n)
    if (length(upper) == 1L) upper <- rep(upper, n)
    if (length(lower) != n || length(upper) != n)
      stop(sprintf("'lower' has %d limits but 'upper' %d", length(lower), length(upper)),
           call. = FALSE)
    count <- 1L
  }
  code <- .method(method, n, "lower/upper")
  triangle <- .triangle(corr, n)
  maxpts <- .whole(maxpts, "maxpts", 1, 2^62)
  abseps <- .nonnegative(abseps, "abseps")
  releps <- .nonnegative(releps, "releps")
  context <- .context_for(context, seed)
  threads <- .threads(threads, context)
  # Problem after problem: the rows of the matrices.
  lo <- if (batch) as.double(t(lower)) else as.double(lower)
  up <- if (batch) as.double(t(upper)) else as.double(upper)
  if (length(lo) == 0L) { lo <- 0; up <- 0 }
  r <- .Call(mvtbox_r_probability, context$pointer, code, as.integer(n), as.integer(df), lo, up,
             triangle, as.integer(count), as.double(maxpts), abseps, releps, threads)
  refused <- which(r$status == 2L)
  if (length(refused)) .refuse(r$reason[refused[1]], "lower/upper")
  structure(r$value, error = r$error, status = r$status, msg = .status_text[r$status + 1L],
            evaluations = r$evaluations)
}

mvt_critical_value <- function(p, n = NULL, corr = NULL, df, tail = c("both", "lower", "upper"),
                               method = "lattice", abseps = 0.001, releps = 0, maxpts = 1e5,
                               seed = NULL, threads = NULL, context = NULL) {
  if (missing(df)) stop("'df' (the degrees of freedom) is missing", call. = FALSE)
  if (!is.numeric(p) || length(p) != 1L || is.na(p) || p <= 0 || p >= 1)
    stop("'p' must be a probability strictly between 0 and 1", call. = FALSE)
  if (missing(tail)) tail <- "both"
  if (!is.character(tail) || length(tail) != 1L || !(tail %in% names(.tails)))
    stop("'tail' must be one of \"both\", \"lower\", \"upper\"", call. = FALSE)
  df <- .whole(df, "df", 1, .max_df)
  if (is.null(n)) {
    if (!is.matrix(corr)) stop("'n' is missing and 'corr' is not a matrix", call. = FALSE)
    n <- nrow(corr)
  }
  n <- .whole(n, "n", 0, 1e4)
  if (is.matrix(corr) && nrow(corr) != n)
    stop(sprintf("'n' is %d but 'corr' is %d x %d", n, nrow(corr), ncol(corr)), call. = FALSE)
  code <- .method(method, n, "n")
  triangle <- .triangle(corr, n)
  maxpts <- .whole(maxpts, "maxpts", 1, 2^62)
  abseps <- .nonnegative(abseps, "abseps")
  releps <- .nonnegative(releps, "releps")
  context <- .context_for(context, seed)
  threads <- .threads(threads, context)
  r <- .Call(mvtbox_r_critical_value, context$pointer, code, as.integer(n), as.integer(df),
             triangle, .tails[[tail]], as.double(p), as.double(maxpts), abseps, releps, threads)
  if (r$status == 2L) .refuse(r$reason, "n")
  structure(r$c, error = r$c_error, probability = r$probability,
            probability_error = r$probability_error, status = r$status,
            msg = .status_text[r$status + 1L], evaluations = r$evaluations, tail = tail)
}
