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

// `x` rounded to single precision, as every stored quantity is.
inline float Store(double x) {
  if (std::isnan(x)) throw ArithmeticFault("Overflow");
  const float f = static_cast<float>(x);
  if (std::isinf(f)) throw ArithmeticFault("Overflow");
  return f;
}

inline double Div(double numerator, double denominator) {
  if (denominator == 0) throw ArithmeticFault("Division by zero");
  return numerator / denominator;
}

// A function given an argument outside its domain is an illegal call.
inline double Ln(double x) {
  if (!(x > 0)) throw ArithmeticFault("Illegal function call");
  return std::log(x);
}

inline double Sqrt(double x) {
  if (!(x >= 0)) throw ArithmeticFault("Illegal function call");
  return std::sqrt(x);
}

}  // namespace psychro
