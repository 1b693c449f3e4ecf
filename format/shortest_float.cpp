#include "format/shortest_float.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace format {

namespace {

__extension__ using Wide = unsigned __int128;

constexpr int kMantissaBits = 23;
constexpr int kExponentBias = 127;
// The precision, in bits, of the multipliers for 5^-q and for 5^i.
constexpr int kInverseBits = 59;
constexpr int kPowerBits = 61;
// The largest q and i that floats reach (binary exponents 102 and -151).
constexpr int kLargestInverse = 30;
constexpr int kLargestPower = 47;

// ceil(log2(5^e)) for e >= 1, and 1 for e = 0.
constexpr int Pow5Bits(int e) {
  return static_cast<int>((static_cast<std::uint32_t>(e) * 1217359u) >> 19) + 1;
}
// floor(log10(2^e)) and floor(log10(5^e)) for e >= 0.
constexpr int Log10Pow2(int e) {
  return static_cast<int>((static_cast<std::uint32_t>(e) * 78913u) >> 18);
}
constexpr int Log10Pow5(int e) {
  return static_cast<int>((static_cast<std::uint32_t>(e) * 732923u) >> 20);
}

constexpr Wide Pow5(int e) {
  Wide p = 1;
  for (int i = 0; i < e; ++i) p *= 5;
  return p;
}

// floor(2^(Pow5Bits(q) - 1 + kInverseBits) / 5^q) + 1: 5^-q rounded up, as
// a kInverseBits-bit number.
constexpr std::array<std::uint64_t, kLargestInverse + 1> kInverse = [] {
  std::array<std::uint64_t, kLargestInverse + 1> table{};
  for (int q = 0; q <= kLargestInverse; ++q) {
    const int shift = Pow5Bits(q) - 1 + kInverseBits;
    // 2^128 itself does not fit; no power of 5 above 1 divides it, so
    // 2^128 - 1 has the same quotient.
    const Wide numerator = shift >= 128 ? ~Wide{0} : Wide{1} << shift;
    table[q] = static_cast<std::uint64_t>(numerator / Pow5(q)) + 1;
  }
  return table;
}();

// 5^i cut or widened to kPowerBits bits.
constexpr std::array<std::uint64_t, kLargestPower + 1> kPower = [] {
  std::array<std::uint64_t, kLargestPower + 1> table{};
  for (int i = 0; i <= kLargestPower; ++i) {
    const int excess = Pow5Bits(i) - kPowerBits;
    table[i] = static_cast<std::uint64_t>(excess >= 0 ? Pow5(i) >> excess : Pow5(i) << -excess);
  }
  return table;
}();

// (m x factor) >> shift, for shift above 32, worked in two 32 x 32-bit halves.
std::uint32_t MulShift(std::uint32_t m, std::uint64_t factor, int shift) {
  const std::uint64_t low = std::uint64_t{m} * (factor & 0xFFFFFFFFu);
  const std::uint64_t high = std::uint64_t{m} * (factor >> 32);
  return static_cast<std::uint32_t>(((low >> 32) + high) >> (shift - 32));
}

bool MultipleOfPow5(std::uint32_t value, int p) {
  int count = 0;
  while (value != 0 && value % 5 == 0) {
    value /= 5;
    ++count;
  }
  return count >= p;
}

bool MultipleOfPow2(std::uint32_t value, int p) {
  return (value & ((1u << p) - 1)) == 0;
}

// digits x 10^exponent.
struct Decimal {
  std::uint32_t digits = 0;
  int exponent = 0;
};

// The decimal with the fewest digits inside the interval of reals that
// round to the float of `mantissa` and `biased_exponent` (a finite value
// other than 0), and of those the nearest to it. The bounds of the interval
// are scaled by 4 (mm, mv, mp) so that they are integers, multiplied by a
// power of 10 exactly enough to tell which digits they share, and cut one
// digit at a time while they differ.
Decimal ShortestDecimal(std::uint32_t mantissa, std::uint32_t biased_exponent) {
  int e2 = 0;
  std::uint32_t m2 = 0;
  if (biased_exponent == 0) {
    e2 = 1 - kExponentBias - kMantissaBits - 2;
    m2 = mantissa;
  } else {
    e2 = static_cast<int>(biased_exponent) - kExponentBias - kMantissaBits - 2;
    m2 = (1u << kMantissaBits) | mantissa;
  }
  // Round-half-even: the bounds belong to the interval of an even mantissa.
  const bool accept_bounds = (m2 & 1) == 0;
  const std::uint32_t mv = 4 * m2;
  const std::uint32_t mp = 4 * m2 + 2;
  // Below a power of 2 the gap to the next float down is half as wide.
  const std::uint32_t mm_shift = (mantissa != 0 || biased_exponent <= 1) ? 1 : 0;
  const std::uint32_t mm = 4 * m2 - 1 - mm_shift;

  std::uint32_t vr = 0;
  std::uint32_t vp = 0;
  std::uint32_t vm = 0;
  int e10 = 0;
  bool vm_trailing_zeros = false;
  bool vr_trailing_zeros = false;
  std::uint32_t last_removed = 0;
  if (e2 >= 0) {
    const int q = Log10Pow2(e2);
    e10 = q;
    const int shift = -e2 + q + kInverseBits + Pow5Bits(q) - 1;
    vr = MulShift(mv, kInverse[q], shift);
    vp = MulShift(mp, kInverse[q], shift);
    vm = MulShift(mm, kInverse[q], shift);
    if (q != 0 && (vp - 1) / 10 <= vm / 10) {
      const int before = -e2 + q - 1 + kInverseBits + Pow5Bits(q - 1) - 1;
      last_removed = MulShift(mv, kInverse[q - 1], before) % 10;
    }
    if (q <= 9) {
      // Only one of mm, mv and mp can be a multiple of 5.
      if (mv % 5 == 0) {
        vr_trailing_zeros = MultipleOfPow5(mv, q);
      } else if (accept_bounds) {
        vm_trailing_zeros = MultipleOfPow5(mm, q);
      } else {
        vp -= MultipleOfPow5(mp, q) ? 1 : 0;
      }
    }
  } else {
    const int q = Log10Pow5(-e2);
    e10 = q + e2;
    const int i = -e2 - q;
    const int shift = q - (Pow5Bits(i) - kPowerBits);
    vr = MulShift(mv, kPower[i], shift);
    vp = MulShift(mp, kPower[i], shift);
    vm = MulShift(mm, kPower[i], shift);
    if (q != 0 && (vp - 1) / 10 <= vm / 10) {
      const int before = q - 1 - (Pow5Bits(i + 1) - kPowerBits);
      last_removed = MulShift(mv, kPower[i + 1], before) % 10;
    }
    if (q <= 1) {
      // mv has at least q trailing zero bits; so has mp, mm only with the
      // wider gap.
      vr_trailing_zeros = true;
      if (accept_bounds) {
        vm_trailing_zeros = mm_shift == 1;
      } else {
        --vp;
      }
    } else if (q < 31) {
      vr_trailing_zeros = MultipleOfPow2(mv, q - 1);
    }
  }

  int removed = 0;
  std::uint32_t output = 0;
  if (vm_trailing_zeros || vr_trailing_zeros) {
    // The rare exact cases: a bound on a decimal, or the value itself one.
    while (vp / 10 > vm / 10) {
      vm_trailing_zeros &= vm % 10 == 0;
      vr_trailing_zeros &= last_removed == 0;
      last_removed = vr % 10;
      vr /= 10;
      vp /= 10;
      vm /= 10;
      ++removed;
    }
    if (vm_trailing_zeros) {
      while (vm % 10 == 0) {
        vr_trailing_zeros &= last_removed == 0;
        last_removed = vr % 10;
        vr /= 10;
        vp /= 10;
        vm /= 10;
        ++removed;
      }
    }
    // An exact half rounds to even.
    if (vr_trailing_zeros && last_removed == 5 && vr % 2 == 0) last_removed = 4;
    const bool round_up = (vr == vm && (!accept_bounds || !vm_trailing_zeros)) || last_removed >= 5;
    output = vr + (round_up ? 1 : 0);
  } else {
    while (vp / 10 > vm / 10) {
      last_removed = vr % 10;
      vr /= 10;
      vp /= 10;
      vm /= 10;
      ++removed;
    }
    output = vr + ((vr == vm || last_removed >= 5) ? 1 : 0);
  }
  return {output, e10 + removed};
}

// The number of digits of `v`, below 10^9, without a loop.
int DigitCount(std::uint32_t v) {
  return 1 + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) + (v >= 100000) + (v >= 1000000) +
         (v >= 10000000) + (v >= 100000000);
}

// Eight characters as they lie in memory, the first in the lowest byte.
constexpr std::uint64_t kEightZeros = 0x3030303030303030u;

void Store8(char* out, std::uint64_t chars) {
  if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
  std::memcpy(out, &chars, 8);
}

// The eight digits of `v` (below 10^8), leading zeros and all, as eight
// characters. Every step divides all lanes of the word at once: two halves
// of four digits, four pairs, eight digits; the multipliers give the exact
// quotient for every value a lane can hold, without a carry between lanes.
std::uint64_t EightDigits(std::uint32_t v) {
  const std::uint64_t halves = (v / 10000) | (std::uint64_t{v % 10000} << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Fu;
  const std::uint64_t pairs = hundreds | ((halves - 100 * hundreds) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
  return (tens | ((pairs - 10 * tens) << 8)) + kEightZeros;
}

// A text without a terminating null, as every text here is.
std::size_t Copy(char* out, std::string_view text) {
  text.copy(out, text.size());
  return text.size();
}

}  // namespace

std::size_t WriteShortestFloat(char* out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased_exponent = (bits >> kMantissaBits) & 0xFFu;
  const std::uint32_t mantissa = bits & ((1u << kMantissaBits) - 1);
  if (biased_exponent == 0xFFu) {
    if (mantissa != 0) return Copy(out, negative ? "-nan" : "nan");
    return Copy(out, negative ? "-inf" : "inf");
  }
  char* p = out;
  if (negative) *p++ = '-';
  if (biased_exponent == 0 && mantissa == 0) {
    *p++ = '0';
    return static_cast<std::size_t>(p - out);
  }
  const Decimal d = ShortestDecimal(mantissa, biased_exponent);
  const int n = DigitCount(d.digits);

  // The first digit, and the n - 1 after it in the low bytes of `tail`
  // (zero bytes above them). Every part of the text is then written with
  // stores of fixed sizes, and nothing written is read back.
  const std::uint64_t low = EightDigits(d.digits % 100000000);
  char head = 0;
  std::uint64_t tail = 0;
  if (n == 9) {
    head = static_cast<char>('0' + d.digits / 100000000);
    tail = low;
  } else {
    const std::uint64_t digits = low >> (8 * (8 - n));
    head = static_cast<char>(digits & 0xFFu);
    tail = digits >> 8;
  }

  const int scientific_exponent = d.exponent + n - 1;
  // d.ddd e+XX: a float's decimal exponent has at most two digits.
  const int scientific_length = n + (n > 1 ? 1 : 0) + 4;
  int fixed_length = 0;
  if (d.exponent >= 0) {
    fixed_length = n + d.exponent;
  } else if (n + d.exponent > 0) {
    fixed_length = n + 1;
  } else {
    fixed_length = 2 - d.exponent;
  }

  if (fixed_length <= scientific_length) {
    if (d.exponent > 0 && biased_exponent > kExponentBias + kMantissaBits) {
      // A whole number above 2^24 is written with its own digits, as
      // printf's %.0f would, not the shortest digits padded with zeros
      // ("123456792", not "123456790"); fixed notation keeps it below 10^15.
      const std::uint64_t whole = std::uint64_t{(1u << kMantissaBits) | mantissa}
                                  << (biased_exponent - kExponentBias - kMantissaBits);
      char text[20];
      char* start = text + sizeof text;
      for (std::uint64_t v = whole; v != 0; v /= 10) *--start = static_cast<char>('0' + v % 10);
      const auto length = static_cast<std::size_t>(text + sizeof text - start);
      std::memcpy(p, start, length);
      return static_cast<std::size_t>(p - out) + length;
    }
    if (d.exponent >= 0) {
      // The digits, then up to five zeros.
      p[0] = head;
      Store8(p + 1, n == 9 ? tail : tail | (kEightZeros << (8 * (n - 1))));
      Store8(p + 9, kEightZeros);
    } else if (n + d.exponent > 0) {
      // The point after the first `whole` digits (1 to 8 of them).
      const int whole = n + d.exponent;
      const std::uint64_t first8 = static_cast<unsigned char>(head) | (tail << 8);
      const std::uint64_t ninth = tail >> 56;  // 0 unless n is 9
      Store8(p, first8);
      p[whole] = '.';
      Store8(p + whole + 1,
             whole == 8 ? ninth : (first8 >> (8 * whole)) | (ninth << (8 * (8 - whole))));
    } else {
      // "0.", then -exponent - n zeros (at most 11), then the digits.
      Store8(p, kEightZeros);
      Store8(p + 8, kEightZeros);
      p[1] = '.';
      char* digits = p + 2 - d.exponent - n;
      digits[0] = head;
      Store8(digits + 1, tail);
    }
    return static_cast<std::size_t>(p - out + fixed_length);
  }

  // d, then the point and the rest of the digits, then e+XX.
  p[0] = head;
  if (n > 1) {
    p[1] = '.';
    Store8(p + 2, tail);
    p += n + 1;
  } else {
    p += 1;
  }
  const int magnitude = scientific_exponent < 0 ? -scientific_exponent : scientific_exponent;
  p[0] = 'e';
  p[1] = scientific_exponent < 0 ? '-' : '+';
  p[2] = static_cast<char>('0' + magnitude / 10);
  p[3] = static_cast<char>('0' + magnitude % 10);
  return static_cast<std::size_t>(p + 4 - out);
}

}  // namespace format
