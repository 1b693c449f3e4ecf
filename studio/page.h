// The pages the server gives: the page's files, built from web/ and
// embedded at build time, and the short page of a refusal outside the API.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace studio {

// A file of the page: the path it is served at ("/" for index.html), its
// Content-Type and its bytes.
struct PageFile {
  std::string_view path;
  std::string_view type;
  std::string_view bytes;
};
std::span<const PageFile> PageFiles();

// A refusal or fault as a short page: its status and what it says.
std::string ErrorPage(int status, std::string_view message);

}  // namespace studio
