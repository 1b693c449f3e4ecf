#include "studio/page.h"

namespace studio {

const std::string_view kPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>tambro-studio</title>
</head>
<body>
<h1>tambro-studio</h1>
<p>The balance of the case file, and its studies, over a JSON API.</p>
<ul>
<li><code>GET /api/case</code>: the file's name, its version and its inputs</li>
<li><code>GET /api/list</code>: every input key, model setting and result</li>
<li><code>POST /api/run</code>: one run (<code>?format=text</code> or <code>?format=csv</code> for those forms)</li>
<li><code>POST /api/sweep</code>, <code>/api/solve</code>, <code>/api/sensitivity</code>, <code>/api/monte-carlo</code>: a study</li>
<li><code>POST /api/def</code>: a case file's text to inputs, or inputs to its text</li>
<li><code>POST /api/save</code>: the inputs written to the file, unless it changed since it was read</li>
<li><code>GET /api/jobs/ID/events</code>, <code>DELETE /api/jobs/ID</code>: a long study's progress and result, or its cancel</li>
</ul>
<p>Requests with a body send <code>Content-Type: application/json</code>. Scripts show the token
as <code>Authorization: Bearer TOKEN</code>.</p>
</body>
</html>
)";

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
