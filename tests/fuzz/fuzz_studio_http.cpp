// The studio's request handling over HTTP on arbitrary bytes from a client:
// request lines, headers (Host, Origin, the bearer token, lengths), bodies
// and several requests on one connection. Whatever comes, each answer is a
// status line of 100 to 599 followed by headers that carry the security
// policy and neither send the client elsewhere (Location) nor set a cookie,
// with a body of its length (none for a HEAD), and the connection ends; the
// handler behind it only tells what reached it, since the API has a target
// of its own.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "studio/server.h"

namespace {

// 64 hex digits, known to the inputs of the corpus.
constexpr std::string_view kToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

studio::Server& TheServer() {
  static studio::Server server(
      [](const studio::ApiRequest& r) {
        return studio::ApiAnswer{200, "application/json; charset=utf-8",
                                 "{\"path\": " + std::to_string(r.path.size()) +
                                     ", \"body\": " + std::to_string(r.body.size()) + "}\n"};
      },
      studio::ServerOptions{8790, 1, std::string(kToken), -1});
  return server;
}

// Each answer in `bytes`: its status line's form and code, and the policy.
void CheckAnswers(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!bytes.starts_with("HTTP/1.1 ") || bytes.size() < 12) std::abort();
    const int status = std::atoi(std::string(bytes.substr(9, 3)).c_str());
    if (status < 100 || status > 599) std::abort();
    const std::size_t head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string_view::npos) std::abort();
    const std::string_view head = bytes.substr(0, head_end);
    if (status == 100) {  // the go-ahead of an Expect: 100-continue
      bytes.remove_prefix(head_end + 4);
      continue;
    }
    if (head.find("\r\nContent-Security-Policy: default-src 'self'; frame-ancestors 'none'") ==
            std::string_view::npos ||
        head.find("\r\nX-Content-Type-Options: nosniff") == std::string_view::npos) {
      std::abort();
    }
    std::string names(head);
    std::transform(names.begin(), names.end(), names.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (names.find("\r\nlocation:") != std::string::npos ||
        names.find("\r\nset-cookie:") != std::string::npos) {
      std::abort();
    }
    // The next answer, if any, follows this one's body.
    const std::size_t length_at = head.find("\r\nContent-Length: ");
    if (length_at == std::string_view::npos) return;  // a stream or no body: the last
    const std::size_t length =
        std::strtoul(std::string(head.substr(length_at + 18, 12)).c_str(), nullptr, 10);
    bytes.remove_prefix(head_end + 4);
    // The answer to a HEAD tells the length of a body it does not send.
    const bool body_follows = bytes.size() == length ||
                              (bytes.size() > length && bytes.substr(length).starts_with("HTTP/"));
    if (body_follows) {
      bytes.remove_prefix(length);
    } else if (!bytes.empty() && !bytes.starts_with("HTTP/")) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > studio::Server::kMaxConnectionBytes) return -1;
  const std::string answer =
      TheServer().AnswerConnection({reinterpret_cast<const char*>(data), size});
  CheckAnswers(answer);
  return 0;
}
