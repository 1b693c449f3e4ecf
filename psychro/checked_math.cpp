/*
 * Each function throws an ArithmeticFault whose fixed text is what callers get from what().
 */
#include "psychro/checked_math.h"

namespace psychro {

void ThrowOverflow() {
  throw ArithmeticFault("Overflow");
}

void ThrowDivisionByZero() {
  throw ArithmeticFault("Division by zero");
}

void ThrowIllegalFunctionCall() {
  throw ArithmeticFault("Illegal function call");
}

}  // namespace psychro
