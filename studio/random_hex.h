// Secrets and ids no other client can guess: random bytes from the system.
#pragma once

#include <cstddef>
#include <string>

namespace studio {

// `bytes` random bytes from the system (getrandom) as 2 * `bytes` lower-case
// hex digits; throws std::runtime_error when the system gives none.
std::string RandomHex(std::size_t bytes);

}  // namespace studio
