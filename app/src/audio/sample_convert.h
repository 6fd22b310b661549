#pragma once

// Conversions between the program's 32-bit float samples and the ten sample
// formats of the audio device layer.

#include <climits>
#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

namespace tonwick {

// The sample that sounds as nothing: 0, or the middle of an unsigned range.
template <typename T>
constexpr T silent_sample() {
  if constexpr (std::unsigned_integral<T>) return static_cast<T>(T{1} << (sizeof(T) * CHAR_BIT - 1));
  return T{};
}

// 2^(bits - 1): full scale of an integer format.
template <std::integral T>
constexpr double full_scale() {
  return static_cast<double>(std::make_unsigned_t<T>{1} << (sizeof(T) * CHAR_BIT - 1));
}

// A device sample as a float: integers are made floats, centred (unsigned
// formats) and divided by full scale; 64-bit floats are narrowed.
template <typename T>
float to_float_sample(T x) {
  if constexpr (std::floating_point<T>) {
    return static_cast<float>(x);
  } else if constexpr (std::signed_integral<T>) {
    return static_cast<float>(x) / static_cast<float>(full_scale<T>());
  } else {
    const auto scale = static_cast<float>(full_scale<T>());
    return (static_cast<float>(x) - scale) / scale;
  }
}

// A float as a device sample. Integers: scaled by full scale, limited to the
// signed range, truncated toward zero, then offset by the middle for unsigned
// formats. Not-a-number becomes silence in every format, so that it never
// reaches the sound server.
template <typename T>
T from_float_sample(float value) {
  if (std::isnan(value)) return silent_sample<T>();
  if constexpr (std::floating_point<T>) {
    return static_cast<T>(value);
  } else {
    using Signed = std::make_signed_t<T>;
    constexpr Signed kMin = std::numeric_limits<Signed>::min();
    constexpr Signed kMax = std::numeric_limits<Signed>::max();
    const double scaled = static_cast<double>(value) * full_scale<T>();
    Signed limited = 0;
    if (scaled <= static_cast<double>(kMin)) {
      limited = kMin;
    } else if (scaled >= static_cast<double>(kMax)) {
      limited = kMax;
    } else {
      limited = static_cast<Signed>(scaled);
    }
    if constexpr (std::signed_integral<T>) return limited;
    return static_cast<T>(static_cast<T>(limited) + silent_sample<T>());
  }
}

}  // namespace tonwick
