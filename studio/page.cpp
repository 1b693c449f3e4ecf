#include "studio/page.h"

namespace studio {

namespace {

// `text` with the characters that mean something in HTML, in an element or
// in a quoted attribute, written as entities.
std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string ErrorPage(int status, std::string_view message) {
  const std::string escaped = HtmlEscaped(message);
  const std::string code = std::to_string(status);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + code +
         " - tambro-studio</title>\n</head>\n<body>\n<p>" + escaped + ".</p>\n</body>\n</html>\n";
}

std::string LeadingPage(std::string_view url) {
  return "<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" +
         HtmlEscaped(url) + "\"><title>tambro-studio</title>\n";
}

}  // namespace studio
