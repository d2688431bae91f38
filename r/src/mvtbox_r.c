/* The R package's bridge to the mvtbox library through .Call: contexts as
 * external pointers freed by the garbage collector, probabilities one by one
 * or as a batch, critical values. The R functions check every argument
 * before they come here; this file only converts. */
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include <stdint.h>

#include "mvtbox/mvtbox.h"

static void context_finalizer(SEXP pointer) {
  mvtbox_context *context = (mvtbox_context *)R_ExternalPtrAddr(pointer);
  if (context != NULL) {
    mvtbox_context_free(context);
    R_ClearExternalPtr(pointer);
  }
}

static mvtbox_context *get_context(SEXP pointer) {
  if (TYPEOF(pointer) != EXTPTRSXP) error("mvtbox: not a context");
  mvtbox_context *context = (mvtbox_context *)R_ExternalPtrAddr(pointer);
  if (context == NULL) error("mvtbox: the context has been freed");
  return context;
}

/* A new context, seeded when seed is a number (>= 0, whole), with threads. */
static SEXP r_context_new(SEXP seed, SEXP threads) {
  mvtbox_context *context = mvtbox_context_new();
  if (context == NULL) error("mvtbox: out of memory creating a context");
  if (!isNull(seed)) mvtbox_context_seed(context, (uint64_t)asReal(seed));
  if (mvtbox_context_set_threads(context, asInteger(threads)) != 0) {
    mvtbox_context_free(context);
    error("mvtbox: cannot use %d threads", asInteger(threads));
  }
  SEXP pointer = PROTECT(R_MakeExternalPtr(context, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(pointer, context_finalizer, TRUE);
  UNPROTECT(1);
  return pointer;
}

static SEXP r_context_stream(SEXP pointer) {
  int32_t words[6];
  mvtbox_context_get_stream(get_context(pointer), words);
  SEXP out = PROTECT(allocVector(REALSXP, 6));
  for (int i = 0; i < 6; ++i) REAL(out)[i] = words[i];
  UNPROTECT(1);
  return out;
}

static SEXP r_context_threads(SEXP pointer) {
  return ScalarInteger(mvtbox_context_get_threads(get_context(pointer)));
}

static void set_threads(mvtbox_context *context, SEXP threads) {
  if (mvtbox_context_set_threads(context, asInteger(threads)) != 0)
    error("mvtbox: cannot use %d threads", asInteger(threads));
}

static mvtbox_options make_options(SEXP maxpts, SEXP abseps, SEXP releps) {
  mvtbox_options options;
  options.max_points = (int64_t)asReal(maxpts);
  options.abs_tol = asReal(abseps);
  options.rel_tol = asReal(releps);
  return options;
}

static SEXP result_list(int count, const mvtbox_result *results) {
  const char *names[] = {"value", "error", "status", "reason", "evaluations", ""};
  SEXP out = PROTECT(mkNamed(VECSXP, names));
  SEXP value = PROTECT(allocVector(REALSXP, count));
  SEXP error_ = PROTECT(allocVector(REALSXP, count));
  SEXP status = PROTECT(allocVector(INTSXP, count));
  SEXP reason = PROTECT(allocVector(INTSXP, count));
  SEXP evaluations = PROTECT(allocVector(REALSXP, count));
  for (int i = 0; i < count; ++i) {
    REAL(value)[i] = results[i].value;
    REAL(error_)[i] = results[i].error;
    INTEGER(status)[i] = results[i].status;
    INTEGER(reason)[i] = results[i].reason;
    REAL(evaluations)[i] = (double)results[i].evaluations;
  }
  SET_VECTOR_ELT(out, 0, value);
  SET_VECTOR_ELT(out, 1, error_);
  SET_VECTOR_ELT(out, 2, status);
  SET_VECTOR_ELT(out, 3, reason);
  SET_VECTOR_ELT(out, 4, evaluations);
  UNPROTECT(6);
  return out;
}

/* lower and upper hold count x n limits problem after problem; count 1 is
 * one mvtbox_probability call, more a batch (one substream per problem). */
static SEXP r_probability(SEXP pointer, SEXP method, SEXP n, SEXP nu, SEXP lower, SEXP upper,
                          SEXP correlation, SEXP count, SEXP maxpts, SEXP abseps, SEXP releps,
                          SEXP threads) {
  mvtbox_context *context = get_context(pointer);
  set_threads(context, threads);
  mvtbox_problem problem;
  problem.n = asInteger(n);
  problem.nu = asInteger(nu);
  problem.lower = REAL(lower);
  problem.upper = REAL(upper);
  problem.correlation = REAL(correlation);
  const mvtbox_options options = make_options(maxpts, abseps, releps);
  const int problems = asInteger(count);
  mvtbox_result *results = (mvtbox_result *)R_alloc(problems > 0 ? problems : 1, sizeof *results);
  if (problems == 1) {
    mvtbox_probability(context, asInteger(method), &problem, &options, results);
  } else if (problems > 1) {
    mvtbox_probability_batch(context, asInteger(method), &problem, (size_t)problems, &options,
                             results);
  }
  return result_list(problems > 0 ? problems : 0, results);
}

static SEXP r_critical_value(SEXP pointer, SEXP method, SEXP n, SEXP nu, SEXP correlation,
                             SEXP tail, SEXP p, SEXP maxpts, SEXP abseps, SEXP releps,
                             SEXP threads) {
  mvtbox_context *context = get_context(pointer);
  set_threads(context, threads);
  mvtbox_problem problem;
  problem.n = asInteger(n);
  problem.nu = asInteger(nu);
  problem.lower = NULL;
  problem.upper = NULL;
  problem.correlation = REAL(correlation);
  const mvtbox_options options = make_options(maxpts, abseps, releps);
  mvtbox_quantile_result r;
  mvtbox_critical_value(context, asInteger(method), &problem, asInteger(tail), asReal(p),
                        &options, &r);
  const char *names[] = {"c", "c_error", "probability", "probability_error", "status",
                         "reason", "evaluations", ""};
  SEXP out = PROTECT(mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, ScalarReal(r.c));
  SET_VECTOR_ELT(out, 1, ScalarReal(r.c_error));
  SET_VECTOR_ELT(out, 2, ScalarReal(r.probability));
  SET_VECTOR_ELT(out, 3, ScalarReal(r.probability_error));
  SET_VECTOR_ELT(out, 4, ScalarInteger(r.status));
  SET_VECTOR_ELT(out, 5, ScalarInteger(r.reason));
  SET_VECTOR_ELT(out, 6, ScalarReal((double)r.evaluations));
  UNPROTECT(1);
  return out;
}

static SEXP r_reason_string(SEXP reason) {
  return mkString(mvtbox_reason_string(asInteger(reason)));
}

static SEXP r_version(void) { return mkString(mvtbox_version()); }

/* The accepted range of n for a method: c(min_n, max_n). */
static SEXP r_method_range(SEXP method) {
  const mvtbox_method_info *info = mvtbox_method_get_info(asInteger(method));
  if (info == NULL) error("mvtbox: unknown method");
  SEXP out = PROTECT(allocVector(INTSXP, 2));
  INTEGER(out)[0] = info->min_n;
  INTEGER(out)[1] = info->max_n;
  UNPROTECT(1);
  return out;
}

static const R_CallMethodDef call_methods[] = {
    {"mvtbox_r_context_new", (DL_FUNC)&r_context_new, 2},
    {"mvtbox_r_context_stream", (DL_FUNC)&r_context_stream, 1},
    {"mvtbox_r_context_threads", (DL_FUNC)&r_context_threads, 1},
    {"mvtbox_r_probability", (DL_FUNC)&r_probability, 12},
    {"mvtbox_r_critical_value", (DL_FUNC)&r_critical_value, 11},
    {"mvtbox_r_reason_string", (DL_FUNC)&r_reason_string, 1},
    {"mvtbox_r_version", (DL_FUNC)&r_version, 0},
    {"mvtbox_r_method_range", (DL_FUNC)&r_method_range, 1},
    {NULL, NULL, 0}};

void R_init_mvtbox(DllInfo *info) {
  R_registerRoutines(info, NULL, call_methods, NULL, NULL);
  R_useDynamicSymbols(info, FALSE);
  R_forceSymbols(info, TRUE);
}
