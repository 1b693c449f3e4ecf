// The pages the studio gives: the page's files, built from web/ and
// embedded at build time, the short page of a refusal outside the API, and
// the page that leads the browser to the studio's address.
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

// A page that sends the browser on to `url` at once (a meta refresh, the
// address HTML-escaped): what the browser is given to open, so that the
// address with its token stands in no command line.
std::string LeadingPage(std::string_view url);

}  // namespace studio
