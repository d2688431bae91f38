\name{mvt_context}
\alias{mvt_context}
\alias{mvt_library_version}
\alias{print.mvt_context}
\title{Random Streams of One's Own}
\description{
A context holds a random stream, the library's caches and its threads. Calls
that name none share the package's default context, whose stream continues
from call to call; a context of one's own makes a sequence of calls
reproducible.
}
\usage{
mvt_context(seed = NULL, threads = 1)
mvt_library_version()
}
\arguments{
  \item{seed}{a whole number from which the stream is drawn; \code{NULL} for
    the library's load-time stream.}
  \item{threads}{the number of threads (0: all hardware threads).}
}
\value{An object of class \code{"mvt_context"}; the library version.}
\examples{
ctx <- mvt_context(seed = 1)
mvt_probability(-1, c(1, 1, 1), corr = 0.3, df = 4, method = "montecarlo",
                context = ctx)
}
