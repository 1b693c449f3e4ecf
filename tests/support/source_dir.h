// Where the source tree is, for tests that read its files (the example case,
// fixtures): $TAMBRO_SOURCE_DIR when set, else the tree the test was built from.
#pragma once

#include <cstdlib>
#include <string>

namespace testing_support {

inline std::string SourceDir() {
  if (const char* dir = std::getenv("TAMBRO_SOURCE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return TAMBRO_SOURCE_DIR;
}

inline std::string ExampleDefaultsPath() {
  return SourceDir() + "/examples/DIGESTER.DEF";
}

}  // namespace testing_support
