// Case folding of the names a user types (input keys, result names, model
// settings, file extensions): ASCII letters only, the same in every locale.
#pragma once

#include <string>
#include <string_view>

namespace format {

char UpperAscii(char ch);
char LowerAscii(char ch);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// Whether `a` and `b` differ at most in the case of their ASCII letters.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace format
