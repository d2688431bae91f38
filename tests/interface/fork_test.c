/* A context whose thread pool has started, inherited through fork (as
 * Python's multiprocessing with the fork start method and R's
 * parallel::mclapply do): the child's calls give the parent's bits, on
 * threads of the child's own, and freeing the context returns at once.
 *
 * The same when the fork comes while another thread of the parent is in a
 * call on the context (its pool busy, its mutex perhaps held by a worker):
 * the child's context is a copy of a call half way, and still computes the
 * same bits, and a stop request in the child ends one call only. And a fork
 * while another thread is in a legacy entry point (which hold one process-
 * wide lock): the child's own legacy calls do not wait forever.
 *
 * A stand-alone C program, not a GoogleTest case: a test framework in a
 * multi-threaded parent does not mix well with fork. The parent waits for
 * each child with a deadline, and fails on a nonzero exit, a signal or a
 * child that hangs. POSIX only (Windows has no fork). */
#define _POSIX_C_SOURCE 200809L

#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "mvtbox/mvtbox.h"

/* ThreadSanitizer's runtime cannot follow threads started in the child of
 * a multi-threaded fork (it still counts the parent's threads as alive and
 * dies on the first new thread that gets one of their ids): under it the
 * children compute on one thread, and the fresh pool is left to the other
 * builds. */
#if defined(__SANITIZE_THREAD__)
#define MVTBOX_TSAN_CHILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MVTBOX_TSAN_CHILD 1
#endif
#endif
#ifndef MVTBOX_TSAN_CHILD
#define MVTBOX_TSAN_CHILD 0
#endif

enum {
  kThreads = 4,
  kChildThreads = MVTBOX_TSAN_CHILD ? 1 : kThreads,
  kVariables = 20, /* an orthant with every correlation 1/2: P = 1/21 for any nu */
  kBatch = 6,
  kDeadlineSeconds = 50
};

/* The orthant and a batch of orthants of growing degrees of freedom. */
static double g_lower[kVariables], g_upper[kVariables];
static double g_correlation[kVariables * (kVariables - 1) / 2];
static mvtbox_general_problem g_problem, g_batch[kBatch];

static void make_problems(void) {
  int i;
  for (i = 0; i < kVariables; ++i) {
    g_lower[i] = -INFINITY;
    g_upper[i] = 0.0;
  }
  for (i = 0; i < kVariables * (kVariables - 1) / 2; ++i) g_correlation[i] = 0.5;
  mvtbox_general_problem_init(&g_problem);
  g_problem.n = kVariables;
  g_problem.nu = 5.0;
  g_problem.lower = g_lower;
  g_problem.upper = g_upper;
  g_problem.matrix = g_correlation;
  for (i = 0; i < kBatch; ++i) {
    g_batch[i] = g_problem;
    g_batch[i].nu = 2.0 + i;
  }
}

static int same_result(const mvtbox_result *a, const mvtbox_result *b) {
  return memcmp(&a->value, &b->value, sizeof a->value) == 0 &&
         memcmp(&a->error, &b->error, sizeof a->error) == 0 && a->status == b->status &&
         a->reason == b->reason && a->evaluations == b->evaluations;
}

/* The threads of this process (Linux: /proc/self/status), or -1 where it
 * cannot be read; it shows whether a call ran on a pool. */
static int process_threads(void) {
  char line[256];
  int threads = -1;
  FILE *status = fopen("/proc/self/status", "r");
  if (status == NULL) return -1;
  while (fgets(line, sizeof line, status) != NULL)
    if (sscanf(line, "Threads: %d", &threads) == 1) break;
  fclose(status);
  return threads;
}

/* What the parent computed before the fork, from the stream it had then. */
static int32_t g_stream_before[6];
static mvtbox_result g_expected, g_expected_batch[kBatch];

/* Child exit codes, one per check, so that the parent's message names it. */
enum {
  kChildOk = 0,
  kChildCallFailed = 10,
  kChildOtherBits,
  kChildOffValue,
  kChildBatchFailed,
  kChildBatchOtherBits,
  kChildNoThreads,
  kChildNotStopped,
  kChildStillStopped,
  kChildLegacyWrong
};

static const char *child_failure(int code) {
  switch (code) {
    case kChildCallFailed: return "the child's call did not meet its tolerance";
    case kChildOtherBits: return "the child's call gave other bits than the parent's";
    case kChildOffValue: return "the child's value is not 1/21 within its error";
    case kChildBatchFailed: return "the child's batch refused a problem";
    case kChildBatchOtherBits: return "the child's batch gave other bits than the parent's";
    case kChildNoThreads: return "the child's call ran without threads of its own";
    case kChildNotStopped: return "a stop request in the child did not stop its call";
    case kChildStillStopped: return "a stop request in the child stopped the next call too";
    case kChildLegacyWrong: return "the child's legacy call gave a wrong answer";
    default: return "unknown failure";
  }
}

/* The child that computes: the probability again from the stream the parent
 * had before its call (the same bits), a batch, then frees the context. */
static int compute_in_child(mvtbox_context *context) {
  mvtbox_result r, batch[kBatch];
  int i, threads;
  if (kChildThreads != kThreads) mvtbox_context_set_threads(context, kChildThreads);
  mvtbox_context_set_stream(context, g_stream_before);
  if (mvtbox_general_probability(context, MVTBOX_GENERAL, &g_problem, NULL, &r) !=
      MVTBOX_TOLERANCE_MET)
    return kChildCallFailed;
  if (!same_result(&r, &g_expected)) return kChildOtherBits;
  if (!(fabs(r.value - 1.0 / 21.0) <= r.error)) return kChildOffValue;
  /* A fork copies only the calling thread: with a pool of the child's own
   * the child has as many threads as the context. */
  threads = process_threads();
  if (threads != -1 && threads != kChildThreads) return kChildNoThreads;
  if (mvtbox_general_probability_batch(context, MVTBOX_GENERAL, g_batch, kBatch, NULL, batch) != 0)
    return kChildBatchFailed;
  for (i = 0; i < kBatch; ++i)
    if (!same_result(&batch[i], &g_expected_batch[i])) return kChildBatchOtherBits;
  mvtbox_context_free(context);
  return kChildOk;
}

/* The child forked while the parent's other thread is in a call: the
 * computation above, after a stop request that must end the first call
 * only (the parent's call in flight left the call bracket open). */
static int compute_after_stop_in_child(mvtbox_context *context) {
  mvtbox_result r;
  if (kChildThreads != kThreads) mvtbox_context_set_threads(context, kChildThreads);
  mvtbox_context_set_progress(context, NULL, NULL); /* the parent's, on its thread */
  mvtbox_context_request_stop(context);
  if (mvtbox_general_probability(context, MVTBOX_GENERAL, &g_problem, NULL, &r) != MVTBOX_STOPPED)
    return kChildNotStopped;
  mvtbox_context_set_stream(context, g_stream_before);
  if (mvtbox_general_probability(context, MVTBOX_GENERAL, &g_problem, NULL, &r) ==
      MVTBOX_STOPPED)
    return kChildStillStopped;
  return compute_in_child(context);
}

/* A long call on another thread whose progress callback, on its first
 * report, tells the main thread to fork and waits until it has, then stops
 * the call. */
typedef struct {
  mvtbox_context *context;
  int to_main[2], to_caller[2];
  int reported;
  mvtbox_result result;
} busy_call;

static int progress_then_wait(void *user_data, double done, double total) {
  busy_call *call = (busy_call *)user_data;
  char byte = 1;
  (void)done;
  (void)total;
  if (call->reported++ > 0) return 1;
  if (write(call->to_main[1], &byte, 1) != 1 || read(call->to_caller[0], &byte, 1) != 1) return 1;
  return 1;
}

static void *run_busy_call(void *argument) {
  busy_call *call = (busy_call *)argument;
  mvtbox_options long_run;
  mvtbox_options_default(&long_run);
  long_run.abs_tol = 1e-9; /* hours without the stop */
  long_run.max_points = (int64_t)1 << 40;
  mvtbox_general_probability(call->context, MVTBOX_GENERAL, &g_problem, &long_run, &call->result);
  return NULL;
}

/* A legacy lattice call on one thread that spends a budget of 2 10^5
 * points on 10 variables (a few tenths of a second), telling the main thread
 * just before it starts. */
static void *run_legacy_call(void *argument) {
  enum { n = 10 };
  const int *to_main = (const int *)argument;
  const double count = 1, dims = n, nu = 5, max_points = 2e5, abs_tol = 1e-12, rel_tol = 0;
  double lower[n], upper[n], kind[n], correlation[n * (n - 1) / 2], error, value, status;
  char byte = 1;
  int i;
  for (i = 0; i < n; ++i) {
    lower[i] = -1.0;
    upper[i] = 1.0;
    kind[i] = 2;
  }
  for (i = 0; i < n * (n - 1) / 2; ++i) correlation[i] = 0.3;
  if (write(to_main[1], &byte, 1) != 1) return NULL;
  _dllkromvt(&count, &dims, &nu, lower, upper, kind, correlation, &max_points, &abs_tol,
             &rel_tol, &error, &value, &status);
  return NULL;
}

/* The child's legacy call: one finite variable of one degree of freedom,
 * P(-1 < T < 1) = 1/2, answered without integration. */
static int legacy_in_child(mvtbox_context *context) {
  const double count = 1, n = 1, nu = 1, lower = -1, upper = 1, kind = 2, correlation = 0;
  const double max_points = 1000, abs_tol = 1e-3, rel_tol = 0;
  double error = -1, value = -1, status = -1;
  (void)context;
  _dllkromvt(&count, &n, &nu, &lower, &upper, &kind, &correlation, &max_points, &abs_tol,
             &rel_tol, &error, &value, &status);
  return status == 0.0 && fabs(value - 0.5) <= 1e-15 ? kChildOk : kChildLegacyWrong;
}

/* Waits for the child until the deadline; 0 when it exited with 0. */
static int wait_for(pid_t child, const char *what) {
  const struct timespec pause = {0, 20 * 1000 * 1000};
  int status = 0, waited;
  for (waited = 0; waited < kDeadlineSeconds * 50; ++waited) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done == -1) {
      printf("FAILED: %s: waitpid failed\n", what);
      return 1;
    }
    nanosleep(&pause, NULL);
  }
  if (waited == kDeadlineSeconds * 50) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    printf("FAILED: %s: the child hung (killed after %d s)\n", what, (int)kDeadlineSeconds);
    return 1;
  }
  if (WIFSIGNALED(status)) {
    printf("FAILED: %s: the child died of signal %d\n", what, WTERMSIG(status));
    return 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    printf("FAILED: %s: %s (exit %d)\n", what, child_failure(WEXITSTATUS(status)),
           WEXITSTATUS(status));
    return 1;
  }
  printf("ok: %s\n", what);
  return 0;
}

/* Forks a child that runs body on the context and exits with its code
 * (_exit: the child must not run the parent's exit handlers). */
static int in_child(mvtbox_context *context, int (*body)(mvtbox_context *), const char *what) {
  pid_t child;
  fflush(stdout);
  child = fork();
  if (child == -1) {
    printf("FAILED: %s: fork failed\n", what);
    return 1;
  }
  if (child == 0) _exit(body(context));
  return wait_for(child, what);
}

/* The child that only frees the context, as a garbage collector's finalizer
 * does in a worker that never used it. */
static int free_in_child(mvtbox_context *context) {
  mvtbox_context_free(context);
  return kChildOk;
}

int main(void) {
  mvtbox_context *context = mvtbox_context_new(), *copy;
  mvtbox_result r;
  int failures = 0;
  if (context == NULL || mvtbox_context_set_threads(context, kThreads) != 0) {
    printf("FAILED: a context of %d threads\n", (int)kThreads);
    return 1;
  }
  make_problems();
  mvtbox_context_seed(context, 2024);
  mvtbox_context_get_stream(context, g_stream_before);

  /* The parent's call starts the pool; a clone (the same stream, its own
   * pool) gives the batch the child will run from where the parent is. */
  if (mvtbox_general_probability(context, MVTBOX_GENERAL, &g_problem, NULL, &g_expected) !=
          MVTBOX_TOLERANCE_MET ||
      !(fabs(g_expected.value - 1.0 / 21.0) <= g_expected.error)) {
    printf("FAILED: the parent's orthant: %.17g +- %.3g, status %d\n", g_expected.value,
           g_expected.error, g_expected.status);
    return 1;
  }
  if (process_threads() != -1 && process_threads() < kThreads) {
    printf("FAILED: the parent's call did not start the pool (%d threads)\n", process_threads());
    return 1;
  }
  copy = mvtbox_context_clone(context);
  if (copy == NULL) {
    printf("FAILED: a clone of the context\n");
    return 1;
  }
  mvtbox_context_set_stream(copy, g_stream_before);
  mvtbox_general_probability(copy, MVTBOX_GENERAL, &g_problem, NULL, &r);
  if (!same_result(&r, &g_expected) ||
      mvtbox_general_probability_batch(copy, MVTBOX_GENERAL, g_batch, kBatch, NULL,
                                       g_expected_batch) != 0) {
    printf("FAILED: the clone's probability and batch\n");
    return 1;
  }
  mvtbox_context_free(copy);

  failures += in_child(context, compute_in_child, "a child computes on the inherited context");
  failures += in_child(context, free_in_child, "a child frees the inherited context");

  /* A fork while another thread is in a call on the context. */
  {
    busy_call call;
    pthread_t caller;
    char byte = 0;
    int started;
    call.context = context;
    call.reported = 0;
    if (pipe(call.to_main) != 0 || pipe(call.to_caller) != 0) {
      printf("FAILED: pipes\n");
      return 1;
    }
    mvtbox_context_set_progress(context, progress_then_wait, &call);
    started = pthread_create(&caller, NULL, run_busy_call, &call) == 0;
    if (!started || read(call.to_main[0], &byte, 1) != 1) {
      printf("FAILED: a call on another thread\n");
      return 1;
    }
    {
      pid_t child;
      fflush(stdout);
      child = fork();
      if (child == 0) _exit(compute_after_stop_in_child(context));
      if (write(call.to_caller[1], &byte, 1) != 1 || child == -1) {
        printf("FAILED: fork during a call\n");
        return 1;
      }
      pthread_join(caller, NULL);
      failures += wait_for(child, "a child forked during a call computes on its copy");
    }
    mvtbox_context_set_progress(context, NULL, NULL);
    if (call.result.status != MVTBOX_STOPPED) {
      printf("FAILED: the parent's call was not stopped (status %d)\n", call.result.status);
      ++failures;
    }
  }

  /* A fork while another thread is in a legacy entry point. */
  {
    int to_main[2];
    pthread_t caller;
    char byte = 0;
    const struct timespec settle = {0, 20 * 1000 * 1000};
    if (pipe(to_main) != 0 || pthread_create(&caller, NULL, run_legacy_call, to_main) != 0 ||
        read(to_main[0], &byte, 1) != 1) {
      printf("FAILED: a legacy call on another thread\n");
      return 1;
    }
    nanosleep(&settle, NULL); /* well inside the call */
    failures += in_child(context, legacy_in_child, "a child forked during a legacy call makes one");
    pthread_join(caller, NULL);
  }

  /* The parent's pool is untouched by its children. */
  mvtbox_context_set_stream(context, g_stream_before);
  if (mvtbox_general_probability(context, MVTBOX_GENERAL, &g_problem, NULL, &r) !=
          MVTBOX_TOLERANCE_MET ||
      !same_result(&r, &g_expected)) {
    printf("FAILED: the parent's call after the children\n");
    ++failures;
  }
  mvtbox_context_free(context);
  printf("%s\n", failures == 0 ? "all passed" : "some failed");
  return failures == 0 ? 0 : 1;
}
