// The closed forms for one and two variables: time per probability over a
// fixed set of 256 rectangles (limits in [-3, 5], a quarter without lower and
// a fifth without upper limit, rho in (-0.99, 0.99)) for each law, and the
// two forms of the bivariate t orthant side by side over nu, which sets the
// largest nu of the Dunnett-Sobel series.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "methods/closed_form/angle_form.h"
#include "methods/closed_form/bivariate_t.h"
#include "methods/closed_form/closed_form.h"

namespace mvtbox::closed_form {
namespace {

constexpr int kRectangles = 256;

// A small fixed generator, so that every build times the same rectangles.
struct Lcg {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  double next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
};

std::vector<Bivariate> rectangles(double nu, DeltaKind kind) {
  Lcg g;
  std::vector<Bivariate> out(kRectangles);
  for (int j = 0; j < kRectangles; ++j) {
    Bivariate& p = out[j];
    for (int i = 0; i < 2; ++i) {
      const double a = -3.0 + 6.0 * g.next();
      p.lower[i] = (j + i) % 4 == 0 ? -kInfinity : a;
      p.upper[i] = (j + 2 * i) % 5 == 0 ? kInfinity : a + 0.2 + 2.0 * g.next();
      p.delta[i] = kind == DeltaKind::kCentral ? 0.0 : -1.0 + 2.0 * g.next();
    }
    p.rho = -0.99 + 1.98 * g.next();
    p.nu = nu;
    p.kind = kind;
  }
  return out;
}

void report(benchmark::State& bench, double sum) {
  bench.SetItemsProcessed(bench.iterations() * kRectangles);
  bench.counters["ns_per_probability"] = benchmark::Counter(
      static_cast<double>(kRectangles), benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
  bench.counters["sum"] = sum;
}

// nu as the benchmark argument: 0 stands for the normal law, and real nu is
// the argument plus a half when `real` is set.
double nu_of(benchmark::State& bench, bool real) {
  const double nu = bench.range(0) == 0 ? kInfinity : static_cast<double>(bench.range(0));
  return real ? nu + 0.5 : nu;
}

void BM_Univariate(benchmark::State& bench, DeltaKind kind, bool real) {
  const std::vector<Bivariate> boxes = rectangles(nu_of(bench, real), kind);
  double sum = 0.0;
  for (auto _ : bench) {
    sum = 0.0;
    for (const Bivariate& b : boxes) {
      const Univariate u{b.lower[0], b.upper[0], b.nu, b.kind, b.delta[0]};
      sum += univariate_probability(u).value;
    }
    benchmark::DoNotOptimize(sum);
  }
  report(bench, sum);
}

void BM_Bivariate(benchmark::State& bench, DeltaKind kind, bool real) {
  const std::vector<Bivariate> boxes = rectangles(nu_of(bench, real), kind);
  double sum = 0.0;
  for (auto _ : bench) {
    sum = 0.0;
    for (const Bivariate& b : boxes) sum += bivariate_probability(b).value;
    benchmark::DoNotOptimize(sum);
  }
  report(bench, sum);
}

void BM_LogBivariate(benchmark::State& bench, DeltaKind kind, bool real) {
  const std::vector<Bivariate> boxes = rectangles(nu_of(bench, real), kind);
  double sum = 0.0;
  for (auto _ : bench) {
    sum = 0.0;
    for (const Bivariate& b : boxes) sum += log_bivariate_probability(b).log_value;
    benchmark::DoNotOptimize(sum);
  }
  report(bench, sum);
}

BENCHMARK_CAPTURE(BM_Univariate, central, DeltaKind::kCentral, false)->Arg(0)->Arg(5)->Arg(30);
BENCHMARK_CAPTURE(BM_Univariate, central_real, DeltaKind::kCentral, true)->Arg(4);
BENCHMARK_CAPTURE(BM_Univariate, noncentral, DeltaKind::kNoncentral, false)->Arg(5)->Arg(30);
BENCHMARK_CAPTURE(BM_Bivariate, central, DeltaKind::kCentral, false)->Arg(0)->Arg(1)->Arg(5)->Arg(30)->Arg(200)->Arg(1000);
BENCHMARK_CAPTURE(BM_Bivariate, central_real, DeltaKind::kCentral, true)->Arg(0)->Arg(4)->Arg(30);
BENCHMARK_CAPTURE(BM_Bivariate, shifted, DeltaKind::kShifted, false)->Arg(5);
BENCHMARK_CAPTURE(BM_Bivariate, noncentral, DeltaKind::kNoncentral, false)->Arg(5)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LogBivariate, central, DeltaKind::kCentral, false)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

// One orthant by each form at whole nu: where the series stops paying.
void BM_OrthantSeries(benchmark::State& bench) {
  const std::vector<Bivariate> boxes = rectangles(5.0, DeltaKind::kCentral);
  const int nu = static_cast<int>(bench.range(0));
  double sum = 0.0;
  for (auto _ : bench) {
    sum = 0.0;
    for (const Bivariate& b : boxes) {
      sum += bivariate_t_lower(nu, std::fabs(b.upper[0]) < 1e9 ? b.upper[0] : 1.0,
                               std::fabs(b.upper[1]) < 1e9 ? b.upper[1] : 1.0, b.rho);
    }
    benchmark::DoNotOptimize(sum);
  }
  report(bench, sum);
}

void BM_OrthantAngle(benchmark::State& bench) {
  const std::vector<Bivariate> boxes = rectangles(5.0, DeltaKind::kCentral);
  const double nu = static_cast<double>(bench.range(0));
  double sum = 0.0;
  for (auto _ : bench) {
    sum = 0.0;
    for (const Bivariate& b : boxes) {
      sum += std::exp(log_angle_lower(nu, std::fabs(b.upper[0]) < 1e9 ? b.upper[0] : 1.0,
                                      std::fabs(b.upper[1]) < 1e9 ? b.upper[1] : 1.0, b.rho,
                                      1e-14, 1e-16)
                          .log_value);
    }
    benchmark::DoNotOptimize(sum);
  }
  report(bench, sum);
}

BENCHMARK(BM_OrthantSeries)->Arg(5)->Arg(50)->Arg(200)->Arg(1000)->Arg(5000);
BENCHMARK(BM_OrthantAngle)->Arg(5)->Arg(50)->Arg(200)->Arg(1000)->Arg(5000);

}  // namespace
}  // namespace mvtbox::closed_form
