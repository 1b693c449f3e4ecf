// Arithmetic that stops instead of producing infinity or NaN: a division by
// zero, a logarithm of a value of 0 or below, a square root of a negative
// value, or a result outside the single-precision range is an arithmetic
// fault.
#pragma once

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace psychro {

// what() is the message the user sees: "Division by zero", "Overflow" or
// "Illegal function call".
class ArithmeticFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every stored value is single precision; each formula is worked in double
// from its single-precision inputs (D) and rounded once, when it is stored.
inline double D(float x) {
  return static_cast<double>(x);
}

// The faults, thrown out of line so that the checks below stay small.
[[noreturn]] [[gnu::cold]] void ThrowOverflow();
[[noreturn]] [[gnu::cold]] void ThrowDivisionByZero();
[[noreturn]] [[gnu::cold]] void ThrowIllegalFunctionCall();

// `x` rounded to single precision, as every stored quantity is. One check on
// the float catches a NaN, and a value beyond the range, which rounds to an
// infinity.
inline float Store(double x) {
  const float f = static_cast<float>(x);
  if (!(std::fabs(f) <= FLT_MAX)) [[unlikely]]
    ThrowOverflow();
  return f;
}

inline double Div(double numerator, double denominator) {
  if (denominator == 0) [[unlikely]]
    ThrowDivisionByZero();
  return numerator / denominator;
}

// A function given an argument outside its domain is an illegal call.
inline double Ln(double x) {
  if (!(x > 0)) [[unlikely]]
    ThrowIllegalFunctionCall();
  return std::log(x);
}

inline double Sqrt(double x) {
  if (!(x >= 0)) [[unlikely]]
    ThrowIllegalFunctionCall();
  return std::sqrt(x);
}

}  // namespace psychro
