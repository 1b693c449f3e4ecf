// Where the source tree is, for tests that read its files (the example case,
// fixtures): $TAMBRO_SOURCE_DIR when set, else the tree the test was built from.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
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

// The words of a document of the tree (README.md, a man page), each run of
// white space as one blank, without the marks of emphasis (_ and `), for
// tests that a text states a figure; nothing when it cannot be read.
inline std::optional<std::string> DocumentWords(const std::string& relative) {
  std::ifstream in(SourceDir() + relative);
  if (!in) return std::nullopt;
  std::string text;
  for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it) {
    if (*it == '_' || *it == '`') continue;
    const bool blank = *it == ' ' || *it == '\n' || *it == '\t';
    if (!blank)
      text += *it;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  return text;
}

}  // namespace testing_support
