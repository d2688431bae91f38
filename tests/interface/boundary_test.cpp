// The problem boundary: the refusal table through every C function and the
// C++ header, the matrix module, the limits table, stream identities and
// batches that draw from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "api/validate.h"
#include "mvtbox/mvtbox.h"
#include "mvtbox/mvtbox.hpp"
#include "support/covariance_cases.h"
#include "support/refusal_table.h"

namespace {

using mvtbox::testing::RefusalCase;

// Puts the same problems through each way into the library and compares the verdicts: the internal
// validator, the context functions, batches of two and the C++ header must agree on the reason,
// and the validator also on the argument and element. Further tests hold the matrix helpers to
// their tolerance edges, the limits to the macros and defaults, and the stream identities to fixed
// 64-bit values. The last test joins identities to batches by replaying each problem on a fresh
// context, seeded first and then moved to the substream its identity names. Only the case table is
// shared between tests; contexts are made and freed where they are used.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Built on the first call and then shared by reference, so the spans and pointers that tests take
// from a case's arrays stay valid until the program ends.
const std::vector<RefusalCase>& table() {
  static const std::vector<RefusalCase> cases = mvtbox::testing::refusal_table();
  return cases;
}

// The context functions exist for the legacy methods and for those the method
// table lists; an unknown method number is refused by all of them.
bool context_takes(int method) {
  // Numbers outside the validated range give true, which keeps the unknown-method cases in the
  // run. False is left for a number the validator knows but the method table has no row for.
  return method < 0 || method >= mvtbox::kValidatedMethodCount ||
         mvtbox_method_get_info(method) != nullptr;
}

TEST(RefusalTable, ValidatorGivesReasonArgumentAndElement) {
  // A loop over an empty or shortened table would pass without checking anything, so the size is
  // asserted first.
  ASSERT_GT(table().size(), 40u);
  for (const RefusalCase& c : table()) {
    SCOPED_TRACE(c.name);
    const mvtbox_general_problem g = c.general();
    const mvtbox_options o = c.options_or_default();
    mvtbox_refusal r{};
    // Tail and p are not fields of the problem struct, so critical-value cases need the validator
    // that takes them as extra arguments. The other cases go through the C function.
    if (c.critical) {
      r = mvtbox::validate_critical_value(c.method, g, c.tail, c.p, o);
    } else {
      // A case without options passes NULL here, which also exercises the defaults inside the
      // validator. The return value and the reason stored in r must both match the table.
      EXPECT_EQ(mvtbox_validate(c.method, &g, c.options ? &o : nullptr, &r), c.reason);
    }
    EXPECT_EQ(r.reason, c.reason) << mvtbox_reason_string(r.reason);
    EXPECT_STREQ(mvtbox_argument_name(r.argument), c.argument.c_str());
    EXPECT_EQ(r.index, c.index);
  }
}

// Each case runs four ways where its form allows: as a single problem, as both halves of a batch,
// and through the C++ header. One context of each kind serves the whole table, so a refusal must
// leave it fit for the next case.
TEST(RefusalTable, ContextFunctionsAndTheCppHeaderGiveTheSameReason) {
  mvtbox_context* context = mvtbox_context_new();
  mvtbox::Context cpp;
  int checked = 0;
  for (const RefusalCase& c : table()) {
    // Skipped are critical values, which have their own test, problems that cannot be written in
    // the legacy struct, and methods the context functions do not offer.
    if (c.critical || !c.legacy_form() || !context_takes(c.method)) continue;
    SCOPED_TRACE(c.name);
    ++checked;
    const mvtbox_problem p = c.legacy();
    const mvtbox_options o = c.options_or_default();
    mvtbox_result single{};
    mvtbox_probability(context, c.method, &p, &o, &single);
    // A batch of two copies of the problem: both refused alike.
    std::vector<double> lower2, upper2;
    // The copy shares nu and the matrix with p; only the limits are replaced. A case without
    // limits keeps the pointer it had in p, so its fault reaches the batch unchanged.
    mvtbox_problem p2 = p;
    if (c.lower) {
      // A batch reads its limits end to end, problem i starting at element i * n. For n = 2,
      // limits {a, b} become {a, b, a, b}. The vector is declared outside this block because the
      // batch call reads it later.
      lower2 = *c.lower;
      lower2.insert(lower2.end(), c.lower->begin(), c.lower->end());
      p2.lower = lower2.data();
    }
    if (c.upper) {
      upper2 = *c.upper;
      upper2.insert(upper2.end(), c.upper->begin(), c.upper->end());
      p2.upper = upper2.data();
    }
    mvtbox_result batch[2]{};
    // The batch returns how many problems were refused. Both copies are identical, so only 0 or 2
    // can be right.
    const int refused = mvtbox_probability_batch(context, c.method, &p2, 2, &o, batch);
    if (c.reason == MVTBOX_REASON_NONE) {
      // An accepted problem may still end without meeting its tolerance, so the test asks only
      // that the status is not a refusal.
      EXPECT_NE(single.status, MVTBOX_REFUSED) << mvtbox_reason_string(single.reason);
      EXPECT_EQ(refused, 0);
    } else {
      EXPECT_EQ(single.status, MVTBOX_REFUSED);
      // Value 0 with error 1 spans every possible probability, so a caller who overlooks the
      // status still does not read a precise answer.
      EXPECT_EQ(single.value, 0.0);
      EXPECT_EQ(single.error, 1.0);
      EXPECT_EQ(refused, 2);
    }
    EXPECT_EQ(single.reason, c.reason) << mvtbox_reason_string(single.reason);
    EXPECT_EQ(batch[0].reason, c.reason);
    EXPECT_EQ(batch[1].reason, c.reason);
    // The C++ header, when the arrays make spans of the problem's size.
    if (c.lower && c.upper && static_cast<int>(c.lower->size()) == c.n) {
      // The C++ problem has no n of its own and its size has to come from the spans. Where the
      // array length and n differ, it would describe another problem, hence the condition above.
      mvtbox::Problem cp{p.nu, *c.lower, *c.upper,
                         c.matrix ? std::span<const double>(*c.matrix) : std::span<const double>()};
      const mvtbox::Options co{o.max_points, o.abs_tol, o.rel_tol};
      const mvtbox::Result r = cpp.probability(static_cast<mvtbox::Method>(c.method), cp, co);
      // An empty span stands in for an absent matrix. The reason is compared only where a matrix
      // was given or none is needed: the triangle has n(n - 1)/2 entries, which is 0 for n = 1.
      if (c.matrix || c.n <= 1) {
        EXPECT_EQ(static_cast<int>(r.reason), c.reason);
      }
    }
  }
  // The skips above could quietly empty the loop; this floor makes such a change to the table show
  // up.
  EXPECT_GT(checked, 25);
  mvtbox_context_free(context);
}

TEST(RefusalTable, CriticalValuesGiveTheSameReason) {
  mvtbox_context* context = mvtbox_context_new();
  int checked = 0;
  for (const RefusalCase& c : table()) {
    // The mirror of the filter in the test before: only critical-value cases, again limited to the
    // legacy form and the methods the context takes.
    if (!c.critical || !c.legacy_form() || !context_takes(c.method)) continue;
    SCOPED_TRACE(c.name);
    ++checked;
    const mvtbox_problem p = c.legacy();
    const mvtbox_options o = c.options_or_default();
    mvtbox_quantile_result q{};
    mvtbox_critical_value(context, c.method, &p, c.tail, c.p, &o, &q);
    EXPECT_EQ(q.reason, c.reason) << mvtbox_reason_string(q.reason);
    // The status is fixed only for a refusal. An accepted search may end in another state, which
    // this test leaves open.
    if (c.reason != MVTBOX_REASON_NONE) {
      EXPECT_EQ(q.status, MVTBOX_REFUSED);
    }
  }
  // Guards against a table whose critical-value cases are all skipped.
  EXPECT_GE(checked, 5);
  mvtbox_context_free(context);
}

// The table's full matrices through the C API as a host takes them: packed
// by the matrix module, then the problem validated; the verdict's element
// row-major either way (the validator's packed index turned back).
TEST(RefusalTable, FullMatricesPackedThenValidated) {
  const auto cases = mvtbox::testing::full_matrix_table();
  for (const mvtbox::testing::FullMatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = static_cast<std::size_t>(c.n);
    // A covariance triangle includes the diagonal, a correlation triangle does not: for n = 3 that
    // is 6 entries against 3. The extra element keeps the correlation buffer from being empty at n
    // = 1.
    std::vector<double> packed(c.covariance ? n * (n + 1) / 2 : n * (n - 1) / 2 + 1);
    mvtbox_refusal r{};
    const int pack = c.covariance ? mvtbox_matrix_pack_covariance(c.n, c.full.data(),
                                                                  MVTBOX_MATRIX_TOLERANCE,
                                                                  packed.data(), &r)
                                  : mvtbox_matrix_pack(c.n, c.full.data(),
                                                       MVTBOX_MATRIX_TOLERANCE, packed.data(), &r);
    // A fault found while packing already carries its row-major place in the full matrix, so this
    // index stands unless packing succeeds and the validator gives the verdict instead.
    std::int64_t index = r.index;
    if (pack == MVTBOX_REASON_NONE) {
      mvtbox_general_problem g;
      // The init call fills the struct first; the assignments after it would be lost if the order
      // were turned round.
      mvtbox_general_problem_init(&g);
      g.n = c.n;
      g.nu = 5.0;
      g.lower = c.lower.data();
      g.upper = c.upper.data();
      g.matrix_kind = c.covariance ? MVTBOX_MATRIX_COVARIANCE : MVTBOX_MATRIX_CORRELATION;
      g.matrix = packed.data();
      mvtbox_validate(MVTBOX_GENERAL, &g, nullptr, &r);
      // The validator overwrote r, so the index starts again at -1, which means that no single
      // element is at fault.
      index = -1;
      if (r.index >= 0) {
        // Row i of the triangle holds i + 1 entries (i for correlations).
        std::int64_t i = c.covariance ? 0 : 1;
        std::int64_t k = r.index;
        const auto width = [&] { return c.covariance ? i + 1 : i; };
        // Takes whole rows off k until it falls inside row i. With n = 3, packed covariance index
        // 4 loses rows of 1 and 2 entries, leaving i = 2, k = 1 and the row-major index 2 * 3 + 1
        // = 7. For correlations, packed index 2 loses one row of 1 and gives the same element.
        while (k >= width()) {
          k -= width();
          ++i;
        }
        index = i * c.n + k;
      }
    }
    EXPECT_EQ(r.reason, c.reason) << mvtbox_reason_string(r.reason);
    EXPECT_EQ(index, c.index);
    // Whichever step refuses, packing or validation, it must blame the matrix and not the limits
    // or nu.
    if (c.reason != MVTBOX_REASON_NONE) {
      EXPECT_EQ(r.argument, MVTBOX_ARGUMENT_MATRIX);
    }
  }
  EXPECT_GE(cases.size(), 10u);
}

TEST(Validator, NullsAndSizeAreRefusedByName) {
  mvtbox_refusal r{};
  // A missing problem is reported under its own argument name, and the same reason code covers
  // other unusable arguments, so the name is what tells them apart.
  EXPECT_EQ(mvtbox_validate(1, nullptr, nullptr, &r), MVTBOX_REASON_INVALID_ARGUMENT);
  EXPECT_STREQ(mvtbox_argument_name(r.argument), "problem");
  mvtbox_general_problem g{};
  // The caller states the struct's size in its first field. One byte short is enough for a
  // refusal, and the whole problem is named as the argument.
  g.size = sizeof g - 1;  // older than any version
  EXPECT_EQ(mvtbox_validate(4, &g, nullptr, &r), MVTBOX_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(r.argument, MVTBOX_ARGUMENT_PROBLEM);
  // refusal may be NULL; the reason is still returned.
  g.size = sizeof g;
  // The rest of g is still zero, so n = 0 and there are no arrays; nu is checked even then.
  g.nu = -1.0;
  EXPECT_EQ(mvtbox_validate(4, &g, nullptr, nullptr), MVTBOX_REASON_DEGREES_OF_FREEDOM);
  EXPECT_STREQ(mvtbox_argument_name(999), "unknown argument");
}

// The general methods may leave the semi-definiteness test to their own
// factorisation; every other check stays.
TEST(Validator, SemidefinitenessCanBeLeftToTheMethod) {
  // Each entry lies within [-1, 1], so only the eigenvalue test can object. Flipping the sign of
  // one variable turns the matrix into an equicorrelated one with rho = -0.9, whose smallest
  // eigenvalue is 1 - 1.8 = -0.8.
  const double lower[3] = {0, 0, 0}, upper[3] = {1, 1, 1}, r[3] = {0.9, 0.9, -0.9};
  mvtbox_general_problem g{sizeof g, 3, 5.0, lower, upper, MVTBOX_MATRIX_CORRELATION, r, 0, nullptr};
  mvtbox_options o;
  mvtbox_options_default(&o);
  EXPECT_EQ(mvtbox::validate(4, g, o).reason, MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE);
  EXPECT_EQ(mvtbox::validate(4, g, o, {.semidefinite = false}).reason, MVTBOX_REASON_NONE);
  // A second fault added to the same problem shows that the flag switches off one check and not
  // the whole validation.
  o.abs_tol = -1.0;
  EXPECT_EQ(mvtbox::validate(4, g, o, {.semidefinite = false}).reason, MVTBOX_REASON_TOLERANCE);
}

// Equicorrelated matrices of three variables have smallest eigenvalue
// 1 + 2 rho; the test accepts down to -1e-3 * 3.
TEST(MatrixModule, SemidefiniteBoundary) {
  struct Row {
    const char* name;
    std::vector<double> packed;
    bool accepted;
  };
  // The first two rows straddle the limit of -0.003: 1 - 2 * 0.5014 = -0.0028 is accepted and 1 -
  // 2 * 0.5016 = -0.0032 is not. The singular rows have an exact smallest eigenvalue of 0, which
  // rounding may push slightly below, so the tolerance must let them through.
  const std::vector<Row> rows = {
      {"just_above", {-0.5014, -0.5014, -0.5014}, true},
      {"just_below", {-0.5016, -0.5016, -0.5016}, false},
      {"singular_rank_two", {0.5, 0.5, -0.5}, true},
      // cos 1, cos 2.2, cos 1.2 of three unit vectors in a plane, to three decimals.
      {"printed_to_three_decimals", {0.540, -0.589, 0.362}, true},
      {"all_ones", {1, 1, 1}, true},
      {"plainly_indefinite", {0.9, 0.9, -0.9}, false},
  };
  mvtbox_context* context = mvtbox_context_new();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const double lambda = mvtbox_matrix_smallest_eigenvalue(3, row.packed.data(), nullptr);
    // The bound grows with the number of variables, here 3. It is tested on the eigenvalue itself
    // and then through a probability call, so the helper and the refusal cannot drift apart.
    EXPECT_EQ(lambda >= -MVTBOX_PSD_TOLERANCE * 3, row.accepted) << lambda;
    const double lower[3] = {-1, -1, -1}, upper[3] = {1, 1, 1};
    const mvtbox_problem p{3, 5, lower, upper, row.packed.data()};
    mvtbox_result r{};
    mvtbox_probability(context, MVTBOX_LATTICE, &p, nullptr, &r);
    // Both sides are booleans: this one reason must appear exactly for the rows not accepted. How
    // well the accepted ones are estimated is not tested here.
    EXPECT_EQ(r.reason == MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE, !row.accepted);
  }
  mvtbox_context_free(context);
}

TEST(MatrixModule, PackUnpackAndTheirRefusals) {
  // Three different correlations, so that entries packed in the wrong order would show.
  const double full[9] = {1, 0.2, 0.3, 0.2, 1, 0.4, 0.3, 0.4, 1};
  double packed[3] = {};
  mvtbox_refusal r{};
  ASSERT_EQ(mvtbox_matrix_pack(3, full, MVTBOX_MATRIX_TOLERANCE, packed, &r), MVTBOX_REASON_NONE);
  EXPECT_EQ(packed[0], 0.2);  // (2,1), (3,1), (3,2)
  EXPECT_EQ(packed[1], 0.3);
  EXPECT_EQ(packed[2], 0.4);
  double back[9] = {};
  // Unpacking restores what the triangle leaves out, the ones on the diagonal and the mirrored
  // half. Values are only copied, so they compare exactly.
  mvtbox_matrix_unpack(3, packed, back);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(back[k], full[k]) << k;

  struct Bad {
    const char* name;
    std::vector<double> full;
    int reason;
    std::int64_t index;  // row-major in full
  };
  // In a 2 by 2 matrix, index 2 is the element below the diagonal. A mismatched pair is reported
  // there even when the odd value sits above it, as the NaN at index 1 shows. A symmetric 1.5
  // passes the symmetry check and is refused as an entry, with a reason of its own.
  const std::vector<Bad> bad = {
      {"asymmetric", {1, 0.2, 0.3, 1}, MVTBOX_REASON_MATRIX, 2},
      {"within_tolerance", {1, 0.2, 0.2 + 1e-11, 1}, MVTBOX_REASON_NONE, -1},
      {"diagonal", {1, 0.2, 0.2, 1.5}, MVTBOX_REASON_MATRIX, 3},
      {"entry", {1, 1.5, 1.5, 1}, MVTBOX_REASON_CORRELATION_ENTRY, 2},
      {"nan_mirror", {1, NAN, 0.2, 1}, MVTBOX_REASON_MATRIX, 2},
      {"nan_diagonal", {NAN, 0.2, 0.2, 1}, MVTBOX_REASON_MATRIX, 0},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    // The value -7 cannot be a correlation, so any write to the output before a refusal would be
    // seen.
    double out[1] = {-7.0};
    // Cleared for each row, so that an index left by the previous one cannot satisfy the check.
    r = {};
    EXPECT_EQ(mvtbox_matrix_pack(2, b.full.data(), MVTBOX_MATRIX_TOLERANCE, out, &r), b.reason);
    EXPECT_EQ(r.index, b.index);
    if (b.reason != MVTBOX_REASON_NONE) {
      EXPECT_EQ(out[0], -7.0);  // nothing written
    }
  }
  EXPECT_EQ(mvtbox_matrix_pack(-1, full, 0.0, packed, &r), MVTBOX_REASON_DIMENSION);
  EXPECT_EQ(mvtbox_matrix_pack(3, nullptr, 0.0, packed, &r), MVTBOX_REASON_INVALID_ARGUMENT);
  // With no refusal struct to fill, the return value alone must carry the reason.
  EXPECT_EQ(mvtbox_matrix_pack(3, full, NAN, packed, nullptr), MVTBOX_REASON_TOLERANCE);
}

// The covariance pack through the C API: every fault is MVTBOX_REASON_MATRIX
// with the element's row-major index, and the validator, given the same
// matrix as its packed lower triangle, names the same element for the same
// reason wherever the triangle shows the fault (an entry or a variance; it
// cannot see asymmetry).
TEST(MatrixModule, PackCovarianceAgreesWithTheValidator) {
  for (const mvtbox::testing::CovarianceCase& c : mvtbox::testing::covariance_cases()) {
    SCOPED_TRACE(c.name);
    const bool accepted = c.fault == mvtbox::testing::CovarianceFault::none;
    // The triangle with its diagonal has n(n + 1)/2 entries; one more keeps the buffer non-empty
    // whatever n the case has.
    std::vector<double> packed(static_cast<std::size_t>(c.n) * (c.n + 1) / 2 + 1, -7.0);
    mvtbox_refusal r{};
    EXPECT_EQ(mvtbox_matrix_pack_covariance(c.n, c.full.data(), MVTBOX_MATRIX_TOLERANCE,
                                            packed.data(), &r),
              accepted ? MVTBOX_REASON_NONE : MVTBOX_REASON_MATRIX);
    EXPECT_EQ(r.reason, accepted ? MVTBOX_REASON_NONE : MVTBOX_REASON_MATRIX);
    EXPECT_EQ(r.argument, accepted ? MVTBOX_ARGUMENT_NONE : MVTBOX_ARGUMENT_MATRIX);
    EXPECT_EQ(r.index, c.index);
    // Only faults visible in the lower triangle go on to the validator. Accepted matrices and
    // asymmetric ones stop here.
    if (c.fault != mvtbox::testing::CovarianceFault::entry &&
        c.fault != mvtbox::testing::CovarianceFault::diagonal)
      continue;
    // Packing has refused this matrix, so the triangle is copied by hand, row by row with the
    // diagonal, in the order the validator reads.
    std::vector<double> triangle;
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j <= i; ++j) triangle.push_back(c.full[static_cast<std::size_t>(i) * c.n + j]);
    const std::vector<double> lower(static_cast<std::size_t>(c.n), -1.0);
    const std::vector<double> upper(static_cast<std::size_t>(c.n), 1.0);
    mvtbox_general_problem g;
    mvtbox_general_problem_init(&g);
    g.n = c.n;
    g.nu = 5.0;
    g.lower = lower.data();
    g.upper = upper.data();
    g.matrix_kind = MVTBOX_MATRIX_COVARIANCE;
    g.matrix = triangle.data();
    mvtbox_refusal v{};
    EXPECT_EQ(mvtbox_validate(MVTBOX_GENERAL, &g, nullptr, &v), MVTBOX_REASON_MATRIX);
    EXPECT_EQ(v.argument, MVTBOX_ARGUMENT_MATRIX);
    // Turns the row-major index into the packed one. For n = 3, index 7 is i = 2, j = 1, and 2 * 3
    // / 2 + 1 = 4. This holds only for j <= i, so packing must report the element on or below the
    // diagonal.
    const std::int64_t i = c.index / c.n, j = c.index % c.n;
    EXPECT_EQ(v.index, i * (i + 1) / 2 + j);
  }
  // The arguments themselves; refusal may be NULL.
  const double full[4] = {1, 0.5, 0.5, 1};
  double packed[3] = {};
  mvtbox_refusal r{};
  EXPECT_EQ(mvtbox_matrix_pack_covariance(-1, full, 0.0, packed, &r), MVTBOX_REASON_DIMENSION);
  EXPECT_EQ(r.argument, MVTBOX_ARGUMENT_N);
  EXPECT_EQ(mvtbox_matrix_pack_covariance(2, nullptr, 0.0, packed, &r),
            MVTBOX_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(r.argument, MVTBOX_ARGUMENT_MATRIX);
  // A missing output array is told apart from a missing matrix by the argument named, since the
  // reason is the same.
  EXPECT_EQ(mvtbox_matrix_pack_covariance(1, full, 0.0, nullptr, &r),
            MVTBOX_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(r.argument, MVTBOX_ARGUMENT_RESULT);
  // With no variables there is nothing to read or write, so both arrays may be NULL.
  EXPECT_EQ(mvtbox_matrix_pack_covariance(0, nullptr, 0.0, nullptr, &r), MVTBOX_REASON_NONE);
  EXPECT_EQ(mvtbox_matrix_pack_covariance(2, full, NAN, packed, nullptr), MVTBOX_REASON_TOLERANCE);
  EXPECT_EQ(mvtbox_matrix_pack_covariance(2, full, -1e-10, packed, nullptr),
            MVTBOX_REASON_TOLERANCE);
  EXPECT_EQ(mvtbox_matrix_pack_covariance(2, full, 0.0, packed, nullptr), MVTBOX_REASON_NONE);
  // The triangle runs (1,1), (2,1), (2,2), which puts the covariance at position 1, after the
  // first variance.
  EXPECT_EQ(packed[1], 0.5);
}

TEST(MatrixModule, EigenvaluesOfFlaggedVariables) {
  // rho = 0.9 for (2,1); variable 3 uncorrelated: eigenvalues 0.1, 1, 1.9.
  const double packed[3] = {0.9, 0.0, 0.0};
  EXPECT_NEAR(mvtbox_matrix_smallest_eigenvalue(3, packed, nullptr), 0.1, 1e-14);
  // A variable flagged 0 is left out. Without the first, the other two are uncorrelated, and the
  // smallest eigenvalue of their identity matrix is exactly 1.
  const int without_first[3] = {0, 1, 1};
  EXPECT_EQ(mvtbox_matrix_smallest_eigenvalue(3, packed, without_first), 1.0);
  // One variable has no correlations, so no matrix is needed and the measure is 1.
  EXPECT_EQ(mvtbox_matrix_near_singular(1, nullptr, nullptr), 1.0);
  // A singular matrix whose rounding leaves a negative eigenvalue measures 0.
  const double ones[3] = {1, 1, 1};
  EXPECT_EQ(mvtbox_matrix_near_singular(3, ones, nullptr), 0.0);
  EXPECT_NEAR(mvtbox_matrix_near_singular(3, packed, nullptr), 0.1, 1e-14);
  // These functions return a plain double with no reason code, so unusable arguments come back as
  // NaN.
  EXPECT_TRUE(std::isnan(mvtbox_matrix_smallest_eigenvalue(3, nullptr, nullptr)));
  EXPECT_TRUE(std::isnan(mvtbox_matrix_near_singular(-1, packed, nullptr)));
}

TEST(Limits, OneTableForEveryHost) {
  const mvtbox_limits* l = mvtbox_get_limits();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->size, sizeof(mvtbox_limits));
  EXPECT_EQ(l->max_legacy_nu, MVTBOX_MAX_NU);
  EXPECT_EQ(l->max_variables, MVTBOX_MAX_VARIABLES);
  EXPECT_EQ(l->max_threads, MVTBOX_MAX_THREADS);
  EXPECT_EQ(l->max_points, std::int64_t{1} << 53);
  EXPECT_EQ(l->psd_tolerance, MVTBOX_PSD_TOLERANCE);
  EXPECT_EQ(l->matrix_tolerance, MVTBOX_MATRIX_TOLERANCE);
  EXPECT_EQ(l->default_seed, 1u);
  // The defaults are read both from the table and from the options function, then some are
  // compared with literals, so changing both together is noticed as well.
  mvtbox_options o;
  mvtbox_options_default(&o);
  EXPECT_EQ(o.max_points, l->default_max_points);
  EXPECT_EQ(o.abs_tol, l->default_abs_tol);
  EXPECT_EQ(o.rel_tol, l->default_rel_tol);
  EXPECT_EQ(l->default_max_points, 100000);
  EXPECT_EQ(l->default_abs_tol, 1e-3);
  EXPECT_EQ(l->default_log_rel_tol, 1e-3);

  // The budget's one maximum: accepted at it, refused above.
  const double lower[1] = {0}, upper[1] = {1};
  mvtbox_general_problem g{sizeof g, 1, 5.0, lower, upper, 0, nullptr, 0, nullptr};
  // The maximum, 2^53, is the end of the range in which a double holds every integer, and the
  // legacy entry points take the budget as a double. One point more still fits the 64-bit field
  // but is refused.
  mvtbox_options at{l->max_points, 1e-3, 0.0};
  EXPECT_EQ(mvtbox_validate(MVTBOX_LATTICE, &g, &at, nullptr), MVTBOX_REASON_NONE);
  at.max_points += 1;
  EXPECT_EQ(mvtbox_validate(MVTBOX_LATTICE, &g, &at, nullptr), MVTBOX_REASON_BUDGET);
}

TEST(Limits, ThreadCountsAboveTheMaximumAreRefused) {
  mvtbox_context* c = mvtbox_context_new();
  std::ifstream in(std::string(MVTBOX_TEST_DATA) + "/refusals.json");
  const nlohmann::json table = nlohmann::json::parse(in);
  // Each row goes to the setter, which answers 0 or -1, and to the internal validator, which gives
  // the reason. The two must accept the same counts.
  for (const auto& row : table.at("threads")) {
    const int threads = row.at("value").get<int>();
    const bool accepted = row.at("accepted").get<bool>();
    EXPECT_EQ(mvtbox_context_set_threads(c, threads), accepted ? 0 : -1) << threads;
    EXPECT_EQ(mvtbox::validate_threads(threads).reason,
              accepted ? MVTBOX_REASON_NONE : MVTBOX_REASON_THREADS);
  }
  // The rows above leave behind whatever count was last accepted. Setting 1 gives the refusals
  // below a known value to preserve.
  mvtbox_context_set_threads(c, 1);
  EXPECT_EQ(mvtbox_context_set_threads(c, MVTBOX_MAX_THREADS + 1), -1);
  EXPECT_EQ(mvtbox_context_set_threads(c, 1 << 20), -1);
  EXPECT_EQ(mvtbox_context_set_threads(c, -1), -1);
  EXPECT_EQ(mvtbox_context_get_threads(c), 1);  // nothing changed
  EXPECT_EQ(mvtbox_context_set_threads(c, 3), 0);
  EXPECT_EQ(mvtbox_context_get_threads(c), 3);
  EXPECT_EQ(mvtbox::validate_threads(MVTBOX_MAX_THREADS).reason, MVTBOX_REASON_NONE);
  const mvtbox_refusal r = mvtbox::validate_threads(MVTBOX_MAX_THREADS + 1);
  EXPECT_EQ(r.reason, MVTBOX_REASON_THREADS);
  EXPECT_EQ(r.argument, MVTBOX_ARGUMENT_THREADS);
  mvtbox_context_free(c);
}

// Values from tests/data/stream_identity/generate.py, which hashes the words
// apart from the library. Integer arithmetic only: exact on every host.
TEST(StreamIdentity, PinnedValues) {
  const double lower[2] = {-1.0, -kInf}, upper[2] = {1.0, 2.0}, r[1] = {0.5};
  mvtbox_general_problem g{sizeof g, 2, 5.0, lower, upper, MVTBOX_MATRIX_CORRELATION, r, 0, nullptr};
  // The same struct is changed between the calls, so each constant belongs to the state of g at
  // that point and the order of these lines matters.
  EXPECT_EQ(mvtbox_problem_stream_id(1, &g), 0x3aa8524a567401aULL);
  g.nu = 2.5;
  EXPECT_EQ(mvtbox_problem_stream_id(4, &g), 0xb13b58de9e629afcULL);
  g.nu = kInf;
  EXPECT_EQ(mvtbox_problem_stream_id(6, &g), 0x5c4df8eef749b38ULL);
  const double cov[3] = {2.0, 0.5, 1.0}, delta[2] = {0.25, -0.5};
  // Covers the fields the first problem leaves unused: a covariance triangle of three entries and
  // a shifted delta.
  mvtbox_general_problem h{sizeof h, 2, 5.0, lower, upper, MVTBOX_MATRIX_COVARIANCE, cov,
                           MVTBOX_DELTA_SHIFTED, delta};
  EXPECT_EQ(mvtbox_problem_stream_id(5, &h), 0x104d89558997854dULL);
  const double zero[1] = {0.0}, open[1] = {kInf};
  mvtbox_general_problem one{sizeof one, 1, 12.0, zero, open, 0, nullptr, 0, nullptr};
  EXPECT_EQ(mvtbox_problem_stream_id(3, &one), 0x7fea59a5c3638bf9ULL);
  const double rho[3] = {0.5, 0.5, 0.5};
  // A critical value is searched for rather than bounded by given limits, so the limits are NULL
  // and the identity takes the tail and p as well.
  mvtbox_general_problem q{sizeof q, 3, 10.0, nullptr, nullptr, 0, rho, 0, nullptr};
  EXPECT_EQ(mvtbox_critical_value_stream_id(1, &q, MVTBOX_TAIL_BOTH, 0.95), 0xba68917b16af0e2ULL);
  EXPECT_EQ(mvtbox_problem_stream_id(1, nullptr), 0u);
}

// Problem i of a MVTBOX_STREAMS_BY_PROBLEM batch gives the bits of a single
// call from the substream its identity names, whatever its index or the other
// problems; the stream then stands count substreams ahead, as in the default mode.
TEST(Context, BatchByProblemDrawsFromEachProblemsOwnSubstream) {
  const double r[3] = {0.5, 0.25, -0.2};
  // Three problems of three limits each, laid end to end. Problems 1 and 3 have equal limits but
  // different indices, which separates streams chosen by identity from streams chosen by index.
  const std::vector<double> lower = {-1, -1, -2, -kInf, 0, -1, -1, -1, -2};
  const std::vector<double> upper = {1, 2, 1, 1, 1, 2, 1, 2, 1};  // problem 3 repeats problem 1
  const mvtbox_problem batch_problem{3, 7, lower.data(), upper.data(), r};
  for (const int method : {MVTBOX_MONTECARLO, MVTBOX_LATTICE, MVTBOX_SPHERICAL}) {
    SCOPED_TRACE(method);
    mvtbox_context* c = mvtbox_context_new();
    mvtbox_context_seed(c, 42);
    ASSERT_EQ(mvtbox_context_set_batch_streams(c, MVTBOX_STREAMS_BY_PROBLEM), 0);
    EXPECT_EQ(mvtbox_context_get_batch_streams(c), MVTBOX_STREAMS_BY_PROBLEM);
    // Three threads for three problems: the bits may not depend on which thread runs which
    // problem, because the replay below is done one call at a time.
    mvtbox_context_set_threads(c, 3);
    mvtbox_result results[3];
    ASSERT_EQ(mvtbox_probability_batch(c, method, &batch_problem, 3, nullptr, results), 0);
    int32_t after[6];
    // Read straight after the batch, before any other call on c could move the stream.
    mvtbox_context_get_stream(c, after);
    for (int i = 0; i < 3; ++i) {
      // Problem i starts 3 * i elements into the limits, while the correlations are shared by all
      // three.
      const mvtbox_problem p{3, 7, lower.data() + 3 * i, upper.data() + 3 * i, r};
      const mvtbox_general_problem g = mvtbox::general_form(p);
      mvtbox_context* single = mvtbox_context_new();
      mvtbox_context_seed(single, 42);
      // Seeding comes first and the substream is counted from that start. The identity must be
      // computed for the same method, as the method is part of it.
      mvtbox_context_substream(single, mvtbox_problem_stream_id(method, &g));
      mvtbox_result one;
      mvtbox_probability(single, method, &p, nullptr, &one);
      EXPECT_EQ(one.value, results[i].value) << i;
      EXPECT_EQ(one.error, results[i].error) << i;
      mvtbox_context_free(single);
    }
    // Equal problems have equal identities and so draw the same points, which is the price of not
    // depending on the index.
    EXPECT_EQ(results[0].value, results[2].value);
    // The C++ header's mode gives the same batch.
    mvtbox::Context cpp;
    cpp.seed(42);
    ASSERT_TRUE(cpp.set_batch_streams(mvtbox::BatchStreams::by_problem));
    // The first two numbers are the count and the size, both 3 here. No thread count is set on
    // this context, yet the bits must match those made with three threads.
    const std::vector<mvtbox::Result> cpp_results = cpp.batch(
        static_cast<mvtbox::Method>(method), {3, 3, 7, lower, upper, std::span<const double>(r, 3)});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cpp_results[i].value, results[i].value) << i;
    mvtbox_context* expected = mvtbox_context_new();
    mvtbox_context_seed(expected, 42);
    // The stream moves on by the number of problems and not to any place named by an identity, so
    // later calls continue from a predictable point.
    mvtbox_context_substream(expected, 3);
    int32_t want[6];
    mvtbox_context_get_stream(expected, want);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(after[k], want[k]);
    mvtbox_context_free(expected);
    mvtbox_context_free(c);
  }
  mvtbox_context* c = mvtbox_context_new();
  EXPECT_EQ(mvtbox_context_get_batch_streams(c), MVTBOX_STREAMS_BY_INDEX);
  // A mode outside the two known ones is refused with -1, as is a NULL context.
  EXPECT_EQ(mvtbox_context_set_batch_streams(c, 2), -1);
  EXPECT_EQ(mvtbox_context_set_batch_streams(nullptr, 0), -1);
  EXPECT_EQ(mvtbox_context_get_batch_streams(nullptr), -1);
  mvtbox_context_free(c);
}

}  // namespace
