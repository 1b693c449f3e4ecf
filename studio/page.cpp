#include "studio/page.h"

namespace studio {

std::string ErrorPage(int status, std::string_view message) {
  std::string escaped;
  for (const char c : message) {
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
  const std::string code = std::to_string(status);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + code +
         " - tambro-studio</title>\n</head>\n<body>\n<p>" + escaped + ".</p>\n</body>\n</html>\n";
}

}  // namespace studio
