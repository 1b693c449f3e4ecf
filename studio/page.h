// The pages the server gives itself: the start page, and the short page of
// a refusal outside the API.
#pragma once

#include <string>
#include <string_view>

namespace studio {

// GET /: a plain page that names the API's calls.
extern const std::string_view kPage;

// A refusal or fault as a short page: its status and what it says.
std::string ErrorPage(int status, std::string_view message);

}  // namespace studio
