#include "studio/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "format/shown_text.h"
#include "studio/page.h"
#include "studio/random_hex.h"
#include "studio/request_log.h"

namespace studio {

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
// A connection's socket, TCP or (AnswerConnection) a socket pair.
using Socket = net::generic::stream_protocol::socket;
using Request = http::request<http::string_body>;

// How many requests a connection may carry.
constexpr std::size_t kRequestsPerConnection = 100;
// How long the client may take to read each part of an answer.
constexpr milliseconds kWriteTime = std::chrono::seconds(kReadSeconds);
// After a refusal, what the client still sends is read and dropped for this
// long, so that it reads the answer instead of a reset connection.
constexpr milliseconds kLinger{1000};
constexpr std::size_t kLingerBytes = std::size_t{8} << 20;
// Threads that run the handler, at least: a job's stream of events holds
// one while it lasts.
constexpr unsigned kMinThreads = 64;
// Connections that wait to be accepted, when many clients connect at once.
constexpr int kBacklog = 1024;
// The pause before accepting again when accepting failed (no descriptor
// left, say), instead of trying again at once.
constexpr milliseconds kAcceptPause{50};
// An answer up to this long is sent from the handler's thread.
constexpr std::size_t kSentAtOnce = std::size_t{256} << 10;
// A connection's read buffer is given back while it waits, when larger.
constexpr std::size_t kKeptBuffer = std::size_t{16} << 10;

// The threads that read and write the connections, each with its own
// io_context: a few are enough, since none of them waits for anything but
// the sockets.
unsigned IoThreads() {
  return std::clamp(std::thread::hardware_concurrency() / 4, 1U, 4U);
}

std::string_view View(boost::beast::string_view s) {
  return {s.data(), s.size()};
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsApiPath(std::string_view path) {
  return path == "/api" || path.starts_with("/api/");
}

// A method whose request carries a body.
bool CarriesBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// `text` with its %XX escapes and '+' decoded, as a query's names and values.
std::string QueryDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto hex = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The first value of `name` in a query ("a=1&format=csv"), or "".
std::string QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    const std::size_t equals = std::min(pair.find('='), pair.size());
    if (QueryDecoded(pair.substr(0, equals)) == name) {
      return QueryDecoded(pair.substr(std::min(equals + 1, pair.size())));
    }
    query.remove_prefix(std::min(end + 1, query.size()));
  }
  return "";
}

// A header value as it may be sent: no line ends or other controls.
std::string HeaderSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// Whether the connection's own peer is on this machine's loopback network.
bool PeerIsLoopback(int fd) {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
  if (a.ss_family != AF_INET) return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
  return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
}

// Blocks every signal on this thread while it lives, so that the threads it
// starts leave the ending signals to the thread that waits for them.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_{};
};

// The threads that run the handler: as many of `wanted` as the system lets
// start, at least one, each taking the next task; at the end each task left
// is still carried out. When the system lets fewer start, kSpare of them end
// again, so that the program's own threads and a study's may start too.
class Workers {
 public:
  static constexpr std::size_t kSpare = 4;

  explicit Workers(unsigned wanted) {
    std::string why;
    for (unsigned i = 0; i < wanted && why.empty(); ++i) {
      try {
        threads_.emplace_back([this, i] { Work(i); });
      } catch (const std::system_error& e) {
        why = e.code().message();
      }
    }
    if (why.empty()) return;
    if (threads_.size() <= kSpare) {
      Stop();
      throw ServerError("cannot start the server's threads: " + why);
    }
    {
      const std::lock_guard lock(mutex_);
      limit_ = threads_.size() - kSpare;
    }
    changed_.notify_all();
    while (threads_.size() > limit_) {
      threads_.back().join();
      threads_.pop_back();
    }
    shortfall_ = "the system let only " + std::to_string(threads_.size() + kSpare) + " of " +
                 std::to_string(wanted) + " threads start (" + why +
                 "): " + std::to_string(threads_.size()) + " serve the requests";
  }
  ~Workers() { Stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Enqueue(std::function<void()> fn) {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(fn));
    }
    changed_.notify_one();
  }
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  // Why fewer threads serve than were wanted; empty when all do.
  const std::string& shortfall() const { return shortfall_; }

 private:
  // The work of thread `index`, which ends once it is not below limit_.
  void Work(std::size_t index) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || index >= limit_ || !tasks_.empty(); });
        if (index >= limit_ || tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::size_t limit_ = std::numeric_limits<std::size_t>::max();
  std::string shortfall_;
  std::vector<std::thread> threads_;
};

// A refusal: its status and what it says.
struct Refusal {
  int status;
  std::string message;
};

class Session;

// What every connection shares: the rules, the handler, the threads.
struct Core {
  Core(ApiHandler h, ServerOptions o)
      : handler(std::move(h)), options(std::move(o)), log(options.log_fd) {}

  // Why a request may not go on, if it may not: checked once its request
  // line and headers are in, before its body is read. The one place that
  // says who may use the server.
  std::optional<Refusal> Check(const Request& req, std::string_view path) const {
    if (stopping) return Refusal{503, "tambro-studio is stopping"};
    // Another name that resolves here (DNS rebinding) is not this server.
    const std::string own = std::to_string(port);
    const std::string host = Lower(View(req[http::field::host]));
    if (req.count(http::field::host) != 1 ||
        (host != "127.0.0.1:" + own && host != "localhost:" + own && host != "[::1]:" + own)) {
      return Refusal{403, "this server answers to 127.0.0.1:" + own + " only"};
    }
    if (IsApiPath(path)) {
      // A page of another site, or of another port of this machine, which
      // the browser counts as the same site.
      const auto origins = req.equal_range(http::field::origin);
      for (auto field = origins.first; field != origins.second; ++field) {
        const std::string origin = Lower(View(field->value()));
        if (origin != "http://127.0.0.1:" + own && origin != "http://localhost:" + own &&
            origin != "http://[::1]:" + own) {
          return Refusal{403, "requests from other pages are refused"};
        }
      }
      const auto sites = req.equal_range("Sec-Fetch-Site");
      for (auto field = sites.first; field != sites.second; ++field) {
        const std::string site = Lower(Trimmed(View(field->value())));
        if (site != "same-origin" && site != "none") {
          return Refusal{403, "requests from other pages are refused"};
        }
      }
      if (!Authorized(req)) {
        return Refusal{401, "open the address that tambro-studio printed when it started"};
      }
    }
    if (CarriesBody(View(req.method_string()))) {
      const std::string_view type = View(req[http::field::content_type]);
      if (Lower(Trimmed(type.substr(0, type.find(';')))) != "application/json") {
        return Refusal{415, "the body must be application/json"};
      }
    }
    // A body in chunks has no length to check before it is read.
    if (req.count(http::field::transfer_encoding) > 0) {
      return Refusal{411, "the body must come with a Content-Length"};
    }
    if (req.count(http::field::content_length) > 1) {
      return Refusal{400, "the request gives more than one Content-Length"};
    }
    if (req.count(http::field::content_length) == 1) {
      const std::string_view length = View(req[http::field::content_length]);
      if (length.size() > 9 || length.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul("0" + std::string(length)) > kMaxBodyBytes) {
        return Refusal{413, "the body is over 1 MiB"};
      }
    }
    return std::nullopt;
  }

  // Whether the request shows the token as "Authorization: Bearer TOKEN",
  // the one way in: a browser sends a cookie to every port of the host, and
  // a query lands in the history.
  bool Authorized(const Request& req) const {
    const auto given = req.equal_range(http::field::authorization);
    for (auto field = given.first; field != given.second; ++field) {
      const std::string_view value = View(field->value());
      if (value.size() > 7 && Lower(value.substr(0, 7)) == "bearer " &&
          SameSecret(Trimmed(value.substr(7)), options.token)) {
        return true;
      }
    }
    return false;
  }

  // Takes the next connection, and again after it.
  void Accept();
  // Serves a connection just accepted, on `context`.
  void Begin(net::io_context& context, Socket socket);

  // Runs the work of `context`'s connections on this thread until none is
  // left.
  static void RunIo(net::io_context& context) {
    for (;;) {
      try {
        context.run();
        return;
      } catch (const std::exception&) {
        // A connection's work failed (no memory, say): that connection is
        // lost, the others go on.
      }
    }
  }

  void Track(const std::shared_ptr<Session>& s);
  void Forget(const Session* s) {
    const std::lock_guard lock(sessions_mutex);
    sessions.erase(s);
  }
  // Tells each connection that the server stops.
  void StopSessions();

  // The connections being served; each one's own entry is removed as it
  // ends, which may be while the contexts are destroyed, so they come first.
  std::mutex sessions_mutex;
  std::unordered_map<const Session*, std::weak_ptr<Session>> sessions;

  const ApiHandler handler;
  const ServerOptions options;
  int port = 0;
  std::atomic<bool> stopping{false};
  RequestLog log;

  // One for each I/O thread, each connection's work on one of them: a
  // connection's handlers run one at a time, on one thread, and a client
  // alone is served without a hand-over between I/O threads.
  std::vector<std::unique_ptr<net::io_context>> contexts = [] {
    std::vector<std::unique_ptr<net::io_context>> made;
    for (unsigned i = 0; i < IoThreads(); ++i) made.push_back(std::make_unique<net::io_context>(1));
    return made;
  }();
  std::size_t next_context = 0;  // the context of the next connection, on the first's thread
  // The listening socket and its pause, on the first context.
  std::optional<net::ip::tcp::acceptor> acceptor;
  std::optional<net::steady_timer> accept_pause;
  // Keep the I/O threads running until Stop.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keep_running;
  std::unique_ptr<Workers> workers;
  std::vector<std::thread> io_threads;
  std::string thread_warning;
};

// The common headers of every answer.
template <class Message>
void Dress(Message& m, int status, std::string_view type, std::string_view warning) {
  m.version(11);
  m.result(static_cast<unsigned>(status));
  m.set("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
  m.set("X-Content-Type-Options", "nosniff");
  m.set("Referrer-Policy", "no-referrer");
  m.set(http::field::cache_control, "no-store");
  if (!type.empty()) m.set(http::field::content_type, boost::beast::string_view(type));
  if (!warning.empty()) m.set("Tambro-Warning", HeaderSafe(warning));
}

// An answer on its way: the message, and whatever its body's bytes belong to.
struct Outgoing {
  http::response<http::span_body<const char>> message;
  std::shared_ptr<const void> owner;
  int status = 0;
  bool refusal = false;  // the connection ends after it
};

// One connection: its requests, one after another. Its work runs on the
// one thread of its context; only a streamed answer's writer waits, on a
// handler thread.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Core& core, net::io_context& context, Socket socket)
      : core_(core),
        context_(context),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()) {}
  ~Session() { core_.Forget(this); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Socket::executor_type executor() { return socket_.get_executor(); }

  void Start() {
    if (core_.stopping) return Close();
    AwaitRequest();
  }

  // The server stops: a connection that waits, or whose request line and
  // headers have not all come, ends; a request under way is answered.
  void OnStop() {
    if (phase_ == Phase::waiting || phase_ == Phase::head || phase_ == Phase::lingering) Close();
  }

 private:
  enum class Phase { waiting, head, body, answering, lingering, closed };

  // Closes the connection once `wait` has passed, unless set again first.
  void SetDeadline(milliseconds wait) {
    timer_.expires_after(wait);
    timer_.async_wait([self = shared_from_this(), id = ++deadline_id_](error_code ec) {
      // A wait that ended as it was set again or taken back is not this one.
      if (!ec && id == self->deadline_id_) self->Close();
    });
  }

  // Takes the deadline back: a handler thread may use the socket meanwhile.
  void CancelDeadline() {
    ++deadline_id_;
    timer_.cancel();
  }

  void Close() {
    phase_ = Phase::closed;
    error_code ignored;
    CancelDeadline();
    socket_.shutdown(net::socket_base::shutdown_both, ignored);
    socket_.close(ignored);
  }

  // Waits for the next request without a buffer or a thread, for at most
  // the keep-alive.
  void AwaitRequest() {
    if (core_.stopping) return Close();
    if (buffer_.size() > 0) return ReadHead();
    phase_ = Phase::waiting;
    if (buffer_.capacity() > kKeptBuffer) buffer_.shrink_to_fit();
    SetDeadline(core_.options.keep_alive);
    socket_.async_wait(net::socket_base::wait_read, [self = shared_from_this()](error_code ec) {
      if (ec || self->phase_ != Phase::waiting) return self->Close();
      self->ReadHead();
    });
  }

  void ReadHead() {
    phase_ = Phase::head;
    start_ = Clock::now();
    method_.clear();
    path_.clear();
    SetDeadline(core_.options.request_time);
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    // The length of the body is checked with the rest of the rules, after
    // the Host. (An empty limit counts as exceeded by every body.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    http::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t n) { self->OnHead(ec, n); });
  }

  void OnHead(error_code ec, std::size_t head_bytes) {
    if (phase_ != Phase::head) return;
    const Request& req = parser_->get();
    method_ = std::string(View(req.method_string()));
    const std::string_view target = View(req.target());
    path_ = std::string(target.substr(0, target.find('?')));
    if (ec == http::error::header_limit) {
      // The request line alone is over the limit while no method is parsed.
      return method_.empty() ? Refuse({414, "the request line is over 8 KiB"})
                             : Refuse({431, "the request line and headers are over 8 KiB"});
    }
    if (ec) return Unreadable(ec);
    if (head_bytes > kMaxHeaderBytes) {
      return Refuse({431, "the request line and headers are over 8 KiB"});
    }
    if (const std::optional<Refusal> r = core_.Check(req, path_)) return Refuse(*r);
    if (parser_->is_done()) return Route();
    phase_ = Phase::body;
    if (Lower(Trimmed(View(req[http::field::expect]))) == "100-continue") {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = shared_from_this()](error_code e, std::size_t) {
                         if (e || self->phase_ != Phase::body) return self->Close();
                         self->ReadBody();
                       });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       if (self->phase_ != Phase::body) return;
                       if (ec) return self->Unreadable(ec);
                       self->Route();
                     });
  }

  // A request that cannot be read: malformed, it is refused; cut short,
  // late or failed, its connection ends.
  void Unreadable(error_code ec) {
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return Refuse({400, "the request is malformed"});
    }
    Close();
  }

  // The request is in and may go on: the API, the page's files, or nothing.
  void Route() {
    Request& req = parser_->get();
    head_ = req.method() == http::verb::head;
    http10_ = req.version() < 11;
    keep_alive_ = req.keep_alive() && ++requests_ < kRequestsPerConnection;
    if (IsApiPath(path_)) return CallApi(req);
    if (req.method() == http::verb::get || head_) {
      // The page's files hold no secret: the page takes the token from its
      // address and sends it to the API itself.
      for (const PageFile& file : PageFiles()) {
        if (path_ == file.path) return Send(Answer(200, file.type, file.bytes, nullptr));
      }
      // Browsers ask for an icon unless the page names one: none, quietly.
      if (path_ == "/favicon.ico") return Send(Answer(204, "", "", nullptr));
    }
    Refuse({404, "nothing here"});
  }

  Outgoing Answer(int status, std::string_view type, std::string_view body,
                  std::shared_ptr<const void> owner, std::string_view warning = {}) const {
    Outgoing out;
    out.status = status;
    Dress(out.message, status, type, warning);
    if (status != 204) out.message.content_length(body.size());
    // The answer to a HEAD tells the length of a body it does not send.
    if (!head_) out.message.body() = {body.data(), body.size()};
    out.owner = std::move(owner);
    return out;
  }

  // The answer of a refusal or a fault: JSON on the API, a short page elsewhere.
  Outgoing Error(int status, const std::string& message) const {
    auto body = std::make_shared<std::string>();
    std::string_view type;
    if (IsApiPath(path_)) {
      *body = nlohmann::json{{"error", message}}.dump() + "\n";
      type = "application/json; charset=utf-8";
    } else {
      *body = ErrorPage(status, message);
      type = "text/html; charset=utf-8";
    }
    const std::string_view bytes = *body;
    return Answer(status, type, bytes, std::move(body));
  }

  // Answers with `r`; its body, if any, is not read, and the connection
  // ends after the answer.
  void Refuse(const Refusal& r) {
    const Request& req = parser_->get();
    head_ = req.method() == http::verb::head;
    http10_ = req.version() < 11;
    keep_alive_ = false;
    Outgoing out = Error(r.status, r.message);
    out.refusal = true;
    Send(std::move(out));
  }

  void CallApi(Request& req) {
    ApiRequest request;
    request.method = head_ ? "GET" : std::string(View(req.method_string()));
    request.path = path_;
    const std::string_view target = View(req.target());
    if (const std::size_t q = target.find('?'); q != std::string_view::npos) {
      request.format = QueryValue(target.substr(q + 1), "format");
    }
    request.body = std::move(req.body());
    phase_ = Phase::answering;
    CancelDeadline();
    // The handler may take long: it runs on a handler thread, and the
    // answer comes back to this connection's I/O thread.
    auto task = [self = shared_from_this(), request = std::move(request),
                 guard = net::make_work_guard(context_)]() mutable {
      try {
        self->Handle(request);
      } catch (...) {
        self->Post([self] { self->Send(self->Error(500, "the server failed to answer")); });
      }
    };
    core_.workers->Enqueue(std::move(task));
  }

  // On a handler thread.
  void Handle(const ApiRequest& request) {
    ApiAnswer answer;
    try {
      answer = core_.handler(request);
    } catch (const std::exception&) {
      Post([self = shared_from_this()] {
        self->Send(self->Error(500, "the server failed to answer"));
      });
      return;
    }
    if (answer.stream && !head_) return Stream(answer);
    // A study's answer is sent from where it lies, and holds its share of
    // the memory account until it has been.
    auto kept = std::make_shared<const ApiAnswer>(std::move(answer));
    Outgoing out = Answer(kept->status, kept->content_type, kept->body, kept, kept->warning);
    if (kept->body.size() > kSentAtOnce) {
      return Post([self = shared_from_this(), out = std::move(out)]() mutable {
        self->Send(std::move(out));
      });
    }
    // A short answer goes from this thread, as far as the socket takes it at
    // once: the client need not wait for an I/O thread to wake. No I/O
    // thread uses the socket meanwhile; the rest, if any, is sent by one.
    SetConnection(out.message);
    auto bytes = std::make_shared<std::string>(Serialized(out.message));
    const ssize_t n =
        ::send(socket_.native_handle(), bytes->data(), bytes->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    Post([self = shared_from_this(), bytes, sent, status = out.status] {
      if (sent == bytes->size()) return self->Sent({}, status, false);
      self->SetDeadline(kWriteTime);
      net::async_write(
          self->socket_, net::buffer(bytes->data() + sent, bytes->size() - sent),
          [self, bytes, status](error_code ec, std::size_t) { self->Sent(ec, status, false); });
    });
  }

  // The bytes of `m`, its head and body.
  static std::string Serialized(http::response<http::span_body<const char>>& m) {
    std::string bytes;
    http::response_serializer<http::span_body<const char>> serializer(m);
    error_code ec;
    while (!ec && !serializer.is_done()) {
      serializer.next(ec, [&](error_code&, const auto& buffers) {
        const std::size_t before = bytes.size();
        for (const net::const_buffer b : boost::beast::buffers_range_ref(buffers)) {
          bytes.append(static_cast<const char*>(b.data()), b.size());
        }
        serializer.consume(bytes.size() - before);
      });
    }
    return bytes;
  }

  // Whether the connection goes on after this answer, in its headers.
  template <class Message>
  void SetConnection(Message& m) const {
    if (!keep_alive_ || core_.stopping) {
      m.keep_alive(false);
    } else if (http10_) {
      m.set(http::field::connection, "keep-alive");
    }
  }

  template <class Fn>
  void Post(Fn&& fn) {
    net::post(socket_.get_executor(), std::forward<Fn>(fn));
  }

  void Send(Outgoing answer) {
    phase_ = Phase::answering;
    auto out = std::make_shared<Outgoing>(std::move(answer));
    SetConnection(out->message);
    SetDeadline(kWriteTime);
    http::async_write(socket_, out->message,
                      [self = shared_from_this(), out](error_code ec, std::size_t) {
                        self->Sent(ec, out->status, out->refusal);
                      });
  }

  // An answer has been sent, or failed to be: the log, and what comes next.
  void Sent(error_code ec, int status, bool refusal) {
    CancelDeadline();
    Log(status, refusal);
    if (ec) return Close();
    if (refusal) return Linger();
    if (!keep_alive_ || core_.stopping) return Close();
    AwaitRequest();
  }

  // A streamed answer, in chunks, on this handler thread: the connection's
  // I/O thread writes each and this thread waits until it has been written. A
  // failure of the writer (memory running out, say) ends the connection
  // without the last chunk, so that the client sees the answer cut short.
  void Stream(ApiAnswer& answer) {
    bool cut = !OnIoThread([&](const Done& done) {
      auto head = std::make_shared<http::response<http::empty_body>>();
      Dress(*head, answer.status, answer.content_type, answer.warning);
      head->chunked(true);
      SetConnection(*head);
      auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*head);
      SetDeadline(kWriteTime);
      http::async_write_header(socket_, *serializer,
                               [this, head, serializer, done](error_code ec, std::size_t) {
                                 CancelDeadline();
                                 done(!ec);
                               });
    });
    if (!cut) {
      try {
        // A write fails once the client is gone or the server stops, and
        // the stream then ends.
        answer.stream([&](std::string_view bytes) {
          if (cut || core_.stopping) return false;
          if (bytes.empty()) return true;
          cut = !OnIoThread([&](const Done& done) {
            WriteOnIoThread(http::make_chunk(net::const_buffer(bytes.data(), bytes.size())), done);
          });
          return !cut;
        });
      } catch (...) {
        cut = true;
      }
    }
    if (!cut)
      cut = !OnIoThread([&](const Done& done) { WriteOnIoThread(http::make_chunk_last(), done); });
    Post([self = shared_from_this(), status = answer.status, cut] {
      self->Log(status, false);
      if (cut || !self->keep_alive_ || self->core_.stopping) return self->Close();
      self->AwaitRequest();
    });
  }

  using Done = std::function<void(bool)>;

  // Runs `fn` on the connection's I/O thread and waits until it calls its
  // `done`: whether that went well. On a handler thread only.
  template <class Fn>
  bool OnIoThread(Fn&& fn) {
    std::promise<bool> promise;
    std::future<bool> result = promise.get_future();
    Post([&] { fn(Done([&promise](bool ok) { promise.set_value(ok); })); });
    return result.get();
  }

  template <class Buffers>
  void WriteOnIoThread(const Buffers& buffers, const Done& done) {
    auto kept = std::make_shared<Buffers>(buffers);
    SetDeadline(kWriteTime);
    net::async_write(socket_, *kept, [this, kept, done](error_code ec, std::size_t) {
      CancelDeadline();
      done(!ec);
    });
  }

  // Reads and drops what the client still sends, for a short while, after
  // this side has said it writes no more.
  void Linger() {
    phase_ = Phase::lingering;
    error_code ignored;
    socket_.shutdown(net::socket_base::shutdown_send, ignored);
    if (core_.stopping) return Close();
    lingered_ = 0;
    SetDeadline(kLinger);
    Drain();
  }

  void Drain() {
    buffer_.consume(buffer_.size());
    socket_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              if (self->phase_ != Phase::lingering) return;
                              self->lingered_ += n;
                              if (ec || self->lingered_ >= kLingerBytes) return self->Close();
                              self->Drain();
                            });
  }

  // One line per request: its method, path, status and time; never its
  // query or headers, which may hold the token. The page asks for the
  // file's version every second: those answered go unlogged, or they would
  // bury the rest.
  void Log(int status, bool refusal) const {
    if (status == 200 && method_ == "GET" && path_ == "/api/version") return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    char time_text[32];
    std::snprintf(time_text, sizeof time_text, "%.1f ms", ms);
    const std::string line = (method_.empty() ? std::string("-") : format::ShownText(method_, 10)) +
                             " " +
                             (path_.empty() ? std::string("-") : format::ShownText(path_, 200)) +
                             " " + std::to_string(status) + " " + time_text + "\n";
    if (refusal) {
      core_.log.Refused(status, line);
    } else {
      core_.log.Answered(line);
    }
  }

  Core& core_;
  net::io_context& context_;  // of the socket
  Socket socket_;
  net::steady_timer timer_;
  std::uint64_t deadline_id_ = 0;  // of the deadline set last
  boost::beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Phase phase_ = Phase::waiting;
  std::size_t requests_ = 0;
  std::size_t lingered_ = 0;
  Clock::time_point start_ = Clock::now();
  std::string method_, path_;  // of the request under way, for the log
  bool head_ = false;
  bool http10_ = false;
  bool keep_alive_ = false;
};

void Core::Track(const std::shared_ptr<Session>& s) {
  const std::lock_guard lock(sessions_mutex);
  sessions.emplace(s.get(), s);
}

void Core::StopSessions() {
  // Taken out first: the last share of a session that ends meanwhile goes
  // here, and its end takes the lock.
  std::vector<std::shared_ptr<Session>> live;
  {
    const std::lock_guard lock(sessions_mutex);
    for (const auto& [key, weak] : sessions) {
      if (std::shared_ptr<Session> s = weak.lock()) live.push_back(std::move(s));
    }
  }
  for (const std::shared_ptr<Session>& s : live) {
    net::post(s->executor(), [s] { s->OnStop(); });
  }
}

void Core::Accept() {
  net::io_context& context = *contexts[next_context++ % contexts.size()];
  auto socket = std::make_shared<Socket>(context);
  acceptor->async_accept(*socket, [this, socket, &context](error_code ec) {
    if (stopping) return;
    if (ec) {
      accept_pause->expires_after(kAcceptPause);
      accept_pause->async_wait([this](error_code e) {
        if (!e && !stopping) Accept();
      });
      return;
    }
    Begin(context, std::move(*socket));
    Accept();
  });
}

void Core::Begin(net::io_context& context, Socket socket) {
  const int fd = socket.native_handle();
  if (!PeerIsLoopback(fd)) return;  // closed as it goes
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto session = std::make_shared<Session>(*this, context, std::move(socket));
  Track(session);
  net::post(session->executor(), [session] { session->Start(); });
}

}  // namespace

std::string NewToken() {
  return RandomHex(32);
}

bool SameSecret(std::string_view given, std::string_view secret) {
  // Every byte of the secret is looked at, whatever `given` holds.
  unsigned difference = given.size() == secret.size() ? 0U : 1U;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    const unsigned char g =
        i < given.size() ? static_cast<unsigned char>(given[i]) : static_cast<unsigned char>(0);
    difference |= static_cast<unsigned>(g ^ static_cast<unsigned char>(secret[i]));
  }
  return difference == 0;
}

class Server::Impl final : public Core {
 public:
  using Core::Core;
  ~Impl() {
    Stop();
    JoinIoThreads();
    workers.reset();
    log.Stop();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Binds `port` of 127.0.0.1 (0: any): whether it could.
  bool Bind(int wanted) {
    net::ip::tcp::acceptor a(*contexts.front());
    error_code ec;
    a.open(net::ip::tcp::v4(), ec);
    // SO_REUSEADDR only: with SO_REUSEPORT, a second server would share a
    // port that is taken instead of moving to the next.
    if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) {
      a.bind({net::ip::address_v4::loopback(), static_cast<unsigned short>(wanted)}, ec);
    }
    if (!ec) a.listen(kBacklog, ec);
    if (ec) {
      errno = ec.value();
      return false;
    }
    port = a.local_endpoint().port();
    accept_pause.emplace(a.get_executor());
    acceptor.emplace(std::move(a));
    return true;
  }

  // Starts the I/O threads beside the one of Serve, the log's writer and
  // the handler threads; throws ServerError.
  void StartThreads() {
    const SignalsBlocked blocked;
    for (const auto& context : contexts) keep_running.push_back(net::make_work_guard(*context));
    try {
      for (std::size_t i = 1; i < contexts.size(); ++i) {
        io_threads.emplace_back([context = contexts[i].get()] { RunIo(*context); });
      }
      log.Start();
    } catch (const std::system_error& e) {
      throw ServerError("cannot start the server's threads: " + e.code().message());
    }
    workers =
        std::make_unique<Workers>(std::max(kMinThreads, 4 * std::thread::hardware_concurrency()));
    thread_warning = workers->shortfall();
  }

  void JoinIoThreads() {
    for (std::thread& t : io_threads) {
      if (t.joinable()) t.join();
    }
    io_threads.clear();
  }

  void Stop() {
    if (stopping.exchange(true)) return;
    if (acceptor) {
      net::post(acceptor->get_executor(), [this] {
        error_code ignored;
        acceptor->close(ignored);
        accept_pause->cancel();
      });
    }
    StopSessions();
    keep_running.clear();
  }

  // See Server::AnswerConnection.
  std::string AnswerConnection(std::string_view bytes) {
    if (!workers) workers = std::make_unique<Workers>(2);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    bytes = bytes.substr(0, std::min(bytes.size(), studio::Server::kMaxConnectionBytes));
    // The answers are read as they come, so that the server never waits to
    // write them.
    std::string answer;
    std::thread client([fd = pair[1], bytes, &answer] {
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
    {
      net::io_context& context = *contexts.front();
      auto session = std::make_shared<Session>(
          *this, context, Socket(context, net::generic::stream_protocol(AF_UNIX, 0), pair[0]));
      Track(session);
      net::post(session->executor(), [session] { session->Start(); });
    }
    contexts.front()->restart();
    RunIo(*contexts.front());
    client.join();
    return answer;
  }
};

Server::Server(ApiHandler handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

Server::~Server() = default;

int Server::Listen() {
  const int first = impl_->options.port;
  if (first == 0) {
    if (!impl_->Bind(0)) {
      throw ServerError("cannot listen on 127.0.0.1: " + std::string(std::strerror(errno)));
    }
  } else {
    const int last = std::min(65535, first + std::max(1, impl_->options.port_tries) - 1);
    int port = first;
    while (port <= last && !impl_->Bind(port)) ++port;
    if (port > last) {
      throw ServerError(first == last
                            ? "cannot listen on 127.0.0.1 port " + std::to_string(first)
                            : "cannot listen on 127.0.0.1: ports " + std::to_string(first) +
                                  " to " + std::to_string(last) + " are taken");
    }
  }
  impl_->StartThreads();
  return impl_->port;
}

void Server::Serve() {
  // This thread serves too, with the others' mask: a signal for the process
  // goes to a thread that waits for it.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  Impl& s = *impl_;
  if (s.acceptor) {
    net::post(s.acceptor->get_executor(), [&s] {
      if (!s.stopping) s.Accept();
    });
  }
  Core::RunIo(*s.contexts.front());
  s.JoinIoThreads();
  if (s.workers) s.workers->Stop();
  s.log.Stop();
}

void Server::Stop() {
  impl_->Stop();
}

std::string Server::ThreadWarning() const {
  return impl_->thread_warning;
}

std::string Server::AnswerConnection(std::string_view bytes) {
  impl_->port = impl_->options.port;
  return impl_->AnswerConnection(bytes);
}

}  // namespace studio
