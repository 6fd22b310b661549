#include "voice_pitch/pitch_estimator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tonwick {
namespace {

constexpr std::size_t kMinFrame = 240;
constexpr std::size_t kMinLag = 9;      // first lag whose correlation is computed
constexpr std::size_t kFirstPeak = 10;  // first lag that may be the period
constexpr std::size_t kMaxLag = 133;
constexpr double kMinEnergy = 0.0001;
constexpr double kMinCorrelation = 0.75;

// Samples minus their mean: the mean in single precision, the rest widened.
std::vector<double> centred(std::span<const float> frame) {
  float sum = 0.0f;
  for (const float sample : frame) sum += sample;
  const float mean = sum / static_cast<float>(frame.size());
  std::vector<double> x(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) x[i] = static_cast<double>(frame[i] - mean);
  return x;
}

constexpr std::size_t kLagBatch = 4;

// Entries 0..n+1; entries below kMinLag and entry n+1 stay 0. Entry m is
// cross / max(sqrt(e0 * e1), 1e-12) with, over t = 0 .. count - m - 1,
// cross = sum x[t] x[t+m], e0 = sum x[t]^2 and e1 = sum x[t+m]^2.
//
// Every sum is accumulated in increasing t exactly as that definition reads,
// so the result is the same to the last bit; the speed comes from sharing work:
// e0 is a running prefix sum, and several lags are summed side by side so
// their additions do not wait on each other.
std::vector<double> normalised_correlation(const std::vector<double>& x, std::size_t n) {
  const std::size_t count = x.size();
  std::vector<double> square(count);
  std::vector<double> prefix(count + 1, 0.0);  // prefix[j] = x[0]^2 + ... + x[j-1]^2, summed in order
  for (std::size_t t = 0; t < count; ++t) {
    square[t] = x[t] * x[t];
    prefix[t + 1] = prefix[t] + square[t];
  }

  std::vector<double> entry(n + 2, 0.0);
  const auto store = [&](std::size_t m, double cross, double e1) {
    entry[m] = cross / std::max(std::sqrt(prefix[count - m] * e1), 1e-12);
  };
  std::size_t m = kMinLag;
  for (; m + kLagBatch - 1 <= n; m += kLagBatch) {
    std::array<double, kLagBatch> cross{};
    std::array<double, kLagBatch> e1{};
    const std::size_t shared_end = count - (m + kLagBatch - 1);  // every lag of the batch covers t < shared_end
    for (std::size_t t = 0; t < shared_end; ++t) {
      for (std::size_t k = 0; k < kLagBatch; ++k) {
        cross[k] += x[t] * x[t + m + k];
        e1[k] += square[t + m + k];
      }
    }
    for (std::size_t k = 0; k < kLagBatch; ++k) {
      for (std::size_t t = shared_end; t + m + k < count; ++t) {
        cross[k] += x[t] * x[t + m + k];
        e1[k] += square[t + m + k];
      }
      store(m + k, cross[k], e1[k]);
    }
  }
  for (; m <= n; ++m) {
    double cross = 0.0;
    double e1 = 0.0;
    for (std::size_t t = 0; t + m < count; ++t) {
      cross += x[t] * x[t + m];
      e1 += square[t + m];
    }
    store(m, cross, e1);
  }
  return entry;
}

}  // namespace

std::optional<double> estimate_frame_pitch(std::span<const float> frame) {
  const std::size_t count = frame.size();
  if (count < kMinFrame) return std::nullopt;
  if (!std::ranges::all_of(frame, [](float s) { return std::isfinite(s); })) return std::nullopt;

  const std::vector<double> x = centred(frame);
  double energy = 0.0;
  for (const double v : x) energy += v * v;
  if (energy / static_cast<double>(count) <= kMinEnergy) return std::nullopt;

  const std::size_t n = std::min(count / 2, kMaxLag);
  const std::vector<double> entry = normalised_correlation(x, n);

  double best = 0.0;
  for (std::size_t m = kFirstPeak; m <= n; ++m) best = std::max(best, entry[m]);
  if (best <= kMinCorrelation) return std::nullopt;

  const double threshold = std::max(0.9 * best, kMinCorrelation);
  for (std::size_t k = kFirstPeak; k <= n; ++k) {
    if (entry[k] < threshold || entry[k] < entry[k - 1] || entry[k] <= entry[k + 1]) continue;
    const double a = entry[k - 1];
    const double b = entry[k];
    const double c = entry[k + 1];
    const double d = a - 2.0 * b + c;
    const double offset = std::abs(d) > 1e-12 ? (a - c) * 0.5 / d : 0.0;
    const double f0 = static_cast<double>(kPitchRate) / (static_cast<double>(k) + offset);
    if (f0 >= 60.0 && f0 <= 800.0) return f0;
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<float> decimate_to_8k(std::span<const float> samples, std::uint32_t rate, std::size_t count) {
  std::vector<float> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double position = std::floor(static_cast<double>(rate) * static_cast<double>(i) / kPitchRate);
    const auto index = static_cast<std::size_t>(position);
    if (index >= samples.size()) break;
    out.push_back(samples[index]);
  }
  return out;
}

std::size_t decimated_length(std::size_t frames, std::uint32_t rate) {
  if (rate == 0) return 0;
  return static_cast<std::size_t>(std::floor(static_cast<double>(frames) * kPitchRate / static_cast<double>(rate)));
}

}  // namespace tonwick
