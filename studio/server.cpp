#include "studio/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "format/shown_text.h"
#include "studio/idle_connections.h"
#include "studio/page.h"
#include "studio/random_hex.h"

namespace studio {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a connection may wait idle for its next request, and how many
// requests it may carry.
constexpr int kKeepAliveSeconds = 5;
constexpr std::size_t kRequestsPerConnection = 100;
// How often a waiting connection looks whether the server is stopping.
constexpr milliseconds kStopLook{50};
// After a refusal, what the client still sends is read and dropped for this
// long, so that it reads the answer instead of a reset connection.
constexpr milliseconds kLinger{1000};
constexpr std::size_t kLingerBytes = std::size_t{8} << 20;
// Threads that serve requests, at least; a connection that waits idle for
// its next request holds none (IdleConnections watches it).
constexpr unsigned kMinThreads = 64;
// How long a thread that answered a request waits for the next on the same
// connection before it hands the connection to the idle watch: a client
// that sends its requests one after another is served without a hand-over.
constexpr milliseconds kBeforeIdle{2};
// Connections that wait to be accepted: the library's own queue of 5
// overflows when many clients connect at once, and a refused connection
// shows as a reset to the client.
constexpr int kBacklog = 1024;

// What the server notes of the request it is reading on this thread.
struct RequestNote {
  Clock::time_point start;
  bool close_after = false;        // a refusal: the rest of the connection is not read
  bool over_header_limit = false;  // its request line and headers passed kMaxHeaderBytes
};
thread_local RequestNote* t_note = nullptr;

// poll() of one descriptor for at most `wait`; 1 ready, 0 not yet, -1 failed.
int PollOne(int fd, short events, milliseconds wait) {
  pollfd p{fd, events, 0};
  const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, wait.count())));
  if (r < 0) return errno == EINTR ? 0 : -1;
  return r > 0 ? 1 : 0;
}

std::string AddressText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  } else if (a.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  }
  return text;
}

int AddressPort(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
  return -1;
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

// One connection's bytes. Its read buffer lasts as long as the connection,
// so that bytes of the next request read with this one are kept. Each
// request's line and headers may take kMaxHeaderBytes, and the whole
// request must arrive within kReadSeconds of its first byte; while the
// server stops, a request whose headers have not all come is dropped.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // Whether bytes of the next request were read with the last one.
  bool HasBuffered() const { return used_ < size_; }

  void BeginRequest() {
    in_head_ = true;
    head_left_ = kMaxHeaderBytes;
    deadline_ = Clock::now() + std::chrono::seconds(kReadSeconds);
  }
  void EndHead() { in_head_ = false; }

  // Reads and drops what the client still sends, for a short while, after
  // this side has said it writes no more.
  void Linger() {
    ::shutdown(fd_, SHUT_WR);
    const Clock::time_point end = Clock::now() + kLinger;
    std::size_t dropped = 0;
    char buffer[4096];
    while (dropped < kLingerBytes) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
      if (left.count() <= 0 || PollOne(fd_, POLLIN, left) <= 0) return;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
      if (n > 0) dropped += static_cast<std::size_t>(n);
    }
  }

  bool is_readable() const override { return used_ < size_ || PollOne(fd_, POLLIN, Left()) > 0; }
  bool is_writable() const override { return PollOne(fd_, POLLOUT, WriteWait()) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (in_head_) {
      if (head_left_ == 0) {
        if (t_note != nullptr) t_note->over_header_limit = true;
        return 0;  // the reader sees the headers end unfinished: a refusal
      }
      size = std::min(size, head_left_);
    }
    if (used_ == size_) {
      const ssize_t filled = Fill();
      if (filled <= 0) return filled;
    }
    const std::size_t n = std::min(size, size_ - used_);
    std::memcpy(ptr, buffer_ + used_, n);
    used_ += n;
    if (in_head_) head_left_ -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (PollOne(fd_, POLLOUT, WriteWait()) <= 0) return -1;
      const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return;
    ip = AddressText(a);
    port = AddressPort(a);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return;
    ip = AddressText(a);
    port = AddressPort(a);
  }
  socket_t socket() const override { return fd_; }

 private:
  milliseconds Left() const {
    return std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
  }
  static milliseconds WriteWait() { return std::chrono::seconds(kReadSeconds); }

  // Fills the empty buffer: its byte count, 0 at the end of the
  // connection, -1 when the request is late, the connection failed, or the
  // server stops before the headers are in.
  ssize_t Fill() {
    for (;;) {
      if (in_head_ && stopping_) return -1;
      const milliseconds left = Left();
      if (left.count() <= 0) return -1;
      const int r = PollOne(fd_, POLLIN, std::min(left, kStopLook));
      if (r < 0) return -1;
      if (r == 0) continue;
      const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (n >= 0) {
        used_ = 0;
        size_ = static_cast<std::size_t>(n);
        return n;
      }
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
  }

  int fd_;
  const std::atomic<bool>& stopping_;
  char buffer_[4096] = {};
  std::size_t used_ = 0, size_ = 0;
  bool in_head_ = false;
  std::size_t head_left_ = 0;
  Clock::time_point deadline_ = Clock::now();
};

// A connection of a client: its bytes and the requests it carried. Closed
// when destroyed.
class Connection final : public IdleConnection {
 public:
  Connection(int fd, const std::atomic<bool>& stopping) : stream(fd, stopping), fd_(fd) {}
  ~Connection() override {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int fd() const override { return fd_; }

  ConnectionStream stream;
  std::size_t requests = 0;

 private:
  int fd_;
};

// The server's threads: as many of `wanted` as the system lets start, at
// least one, each taking the next task; at the end each task left is still
// carried out. When the system lets fewer start, kSpare of them end again,
// so that the program's own threads and a study's may start too.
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

// The server's threads, and the watch of the connections that wait between
// requests; it ends the watch before the threads, which finish the
// requests under way.
class ConnectionQueue final : public httplib::TaskQueue {
 public:
  // The watch starts first: the threads of the pool may take all that the
  // system lets start.
  ConnectionQueue(unsigned threads, IdleConnections::Ready ready)
      : idle_(Watch(std::move(ready))), pool_(threads) {}
  ~ConnectionQueue() override { shutdown(); }
  ConnectionQueue(const ConnectionQueue&) = delete;
  ConnectionQueue& operator=(const ConnectionQueue&) = delete;
  void enqueue(std::function<void()> fn) override { pool_.Enqueue(std::move(fn)); }
  void shutdown() override {
    idle_->Stop();
    pool_.Stop();
  }
  void Idle(std::unique_ptr<Connection> c) { idle_->Wait(std::move(c)); }
  const std::string& shortfall() const { return pool_.shortfall(); }

 private:
  static std::unique_ptr<IdleConnections> Watch(IdleConnections::Ready ready) {
    try {
      return std::make_unique<IdleConnections>(std::move(ready),
                                               std::chrono::seconds(kKeepAliveSeconds));
    } catch (const std::system_error& e) {
      throw ServerError("cannot start the server's threads: " + e.code().message());
    } catch (const std::runtime_error& e) {
      throw ServerError(e.what());
    }
  }

  std::unique_ptr<IdleConnections> idle_;
  Workers pool_;
};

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

bool IsApiPath(const std::string& path) {
  return path == "/api" || path.rfind("/api/", 0) == 0;
}

// A method whose request carries a body.
bool CarriesBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// A refusal: its status and what it says.
struct Refusal {
  int status;
  std::string message;
};

// The answer of a refusal or a fault: JSON on the API, a short page elsewhere.
void SetError(const httplib::Request& req, httplib::Response& res, int status,
              const std::string& message) {
  res.status = status;
  if (IsApiPath(req.path)) {
    res.set_content(nlohmann::json{{"error", message}}.dump() + "\n",
                    "application/json; charset=utf-8");
  } else {
    res.set_content(ErrorPage(status, message), "text/html; charset=utf-8");
  }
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

class Server::Impl final : public httplib::Server {
 public:
  // Listening again on the bound socket only changes its queue's length.
  void RaiseBacklog() { ::listen(svr_sock_, kBacklog); }

  Impl(ApiHandler handler, ServerOptions options)
      : handler_(std::move(handler)), options_(std::move(options)) {
    // The queue is made by MakeQueue, once the port is bound, and handed to
    // the library when it begins to serve.
    new_task_queue = [this] {
      if (!made_) MakeQueue();
      queue_ = made_.get();
      return made_.release();
    };
    // SO_REUSEADDR only: with the library's SO_REUSEPORT, a second server
    // would share a port that is taken instead of moving to the next.
    set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_tcp_nodelay(true);
    set_payload_max_length(kMaxBodyBytes);
    set_keep_alive_max_count(kRequestsPerConnection);
    set_keep_alive_timeout(kKeepAliveSeconds);
    set_read_timeout(kReadSeconds);
    set_write_timeout(kReadSeconds);
    set_default_headers({
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
    set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (const std::optional<Refusal> r = Check(req)) {
        Refuse(req, res, *r);
        return r->status;
      }
      return 100;
    });
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (const std::optional<Refusal> r = Check(req)) {
        Refuse(req, res, *r);
        return HandlerResponse::Handled;
      }
      return HandlerResponse::Unhandled;
    });
    const auto api = [this](const httplib::Request& req, httplib::Response& res) {
      Dispatch(req, res);
    };
    Get("/api(/.*)?", api);
    Post("/api(/.*)?", api);
    Put("/api(/.*)?", api);
    Patch("/api(/.*)?", api);
    Delete("/api(/.*)?", api);
    // The page's files hold no secret: the page takes the token from its
    // address and sends it to the API itself.
    for (const PageFile& file : PageFiles()) {
      // A path of the page matched as it is, not as a pattern.
      std::string pattern;
      for (const char c : file.path) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
        pattern += c;
      }
      Get(pattern, [&file](const httplib::Request&, httplib::Response& res) {
        res.set_content(file.bytes.data(), file.bytes.size(), std::string(file.type));
      });
    }
    // Browsers ask for an icon unless the page names one: none, quietly.
    Get("/favicon\\.ico",
        [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // The library's own refusals (a malformed request, a body too large)
    // come with no body; they end their connection too.
    set_error_handler(HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) return HandlerResponse::Unhandled;
      if (t_note != nullptr) t_note->close_after = true;
      if (t_note != nullptr && t_note->over_header_limit) {
        SetError(req, res, 431, "the request line and headers are over 8 KiB");
      } else if (res.status == 413) {
        SetError(req, res, 413, "the body is over 1 MiB");
      } else if (res.status == 404) {
        SetError(req, res, 404, "nothing here");
      } else if (res.status == 414) {
        SetError(req, res, 414, "the request line is over 8 KiB");
      } else {
        SetError(req, res, res.status, "the request is malformed");
      }
      return HandlerResponse::Handled;
    }));
    set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, const std::exception_ptr&) {
          SetError(req, res, 500, "the server failed to answer");
        });
    set_logger(
        [this](const httplib::Request& req, const httplib::Response& res) { Log(req, res); });
  }

  // Starts the threads that will serve; throws ServerError when none can
  // start.
  void MakeQueue() {
    made_ = std::make_unique<ConnectionQueue>(
        std::max(kMinThreads, 4 * std::thread::hardware_concurrency()),
        [this](std::unique_ptr<IdleConnection> c) {
          // A function of the pool is copied: the connection goes as a
          // pointer, owned again by the thread that serves it.
          auto* connection = static_cast<Connection*>(c.release());
          queue_->enqueue([this, connection] { Serve(std::unique_ptr<Connection>(connection)); });
        });
    thread_warning_ = made_->shortfall();
  }

  // Stops taking connections: the accepting thread wakes and ends, even
  // when it has not begun yet.
  void Shutdown() {
    stopping = true;
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }

  std::atomic<bool> stopping{false};
  ApiHandler handler_;
  ServerOptions options_;
  int port_ = 0;
  std::unique_ptr<ConnectionQueue> made_;  // until the library takes it to serve
  ConnectionQueue* queue_ = nullptr;       // the library's, once it serves
  std::string thread_warning_;

 private:
 public:
  // See Server::AnswerConnection.
  std::string AnswerConnection(std::string_view bytes) {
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
    Serve(std::make_unique<Connection>(pair[0], stopping));
    client.join();
    return answer;
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (!PeerIsLoopback(sock)) {
      ::close(sock);
      return false;
    }
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    Serve(std::make_unique<Connection>(sock, stopping));
    return true;
  }

  // Answers the requests of a connection while they come; once it waits,
  // hands it to the idle watch, which brings it back here when its client
  // sends again. Ends it after kRequestsPerConnection requests, a refusal,
  // a failure, or when the server stops.
  void Serve(std::unique_ptr<Connection> c) {
    ConnectionStream& stream = c->stream;
    while (c->requests < kRequestsPerConnection && !stopping) {
      if (!stream.HasBuffered()) {
        const int r = PollOne(c->fd(), POLLIN, kBeforeIdle);
        if (r < 0) return;
        if (r == 0) {
          // Served on its own (AnswerConnection), a connection has no idle watch.
          if (queue_ != nullptr) queue_->Idle(std::move(c));
          return;
        }
      }
      RequestNote note;
      note.start = Clock::now();
      t_note = &note;
      stream.BeginRequest();
      bool closed = false;
      const bool last = ++c->requests == kRequestsPerConnection;
      const bool ok = process_request(stream, last, closed, [&stream](httplib::Request& req) {
        stream.EndHead();
        // Compressing an answer costs far more time than sending it over
        // the loopback.
        req.headers.erase("Accept-Encoding");
      });
      t_note = nullptr;
      if (!ok || closed || note.close_after || stopping) {
        // While the server stops, no connection is kept waiting.
        if (note.close_after && !stopping) stream.Linger();
        return;
      }
    }
  }

  // Why a request may not go on, if it may not: checked before its body is
  // read.
  std::optional<Refusal> Check(const httplib::Request& req) const {
    if (stopping) return Refusal{503, "tambro-studio is stopping"};
    // Another name that resolves here (DNS rebinding) is not this server.
    const std::string port = std::to_string(port_);
    const std::string host = Lower(req.get_header_value("Host"));
    if (req.get_header_value_count("Host") != 1 ||
        (host != "127.0.0.1:" + port && host != "localhost:" + port && host != "[::1]:" + port)) {
      return Refusal{403, "this server answers to 127.0.0.1:" + port + " only"};
    }
    if (IsApiPath(req.path)) {
      // A page of another site, or of another port of this machine, which
      // the browser counts as the same site.
      for (std::size_t i = 0; i < req.get_header_value_count("Origin"); ++i) {
        const std::string origin = Lower(req.get_header_value("Origin", i));
        if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port &&
            origin != "http://[::1]:" + port) {
          return Refusal{403, "requests from other pages are refused"};
        }
      }
      for (std::size_t i = 0; i < req.get_header_value_count("Sec-Fetch-Site"); ++i) {
        const std::string site = Lower(Trimmed(req.get_header_value("Sec-Fetch-Site", i)));
        if (site != "same-origin" && site != "none") {
          return Refusal{403, "requests from other pages are refused"};
        }
      }
    }
    if (IsApiPath(req.path) && !Authorized(req)) {
      return Refusal{401, "open the address that tambro-studio printed when it started"};
    }
    if (CarriesBody(req.method)) {
      const std::string type = req.get_header_value("Content-Type");
      if (Lower(Trimmed(std::string_view(type).substr(0, type.find(';')))) != "application/json") {
        return Refusal{415, "the body must be application/json"};
      }
    }
    // A body in chunks has no length to check before it is read.
    if (req.has_header("Transfer-Encoding")) {
      return Refusal{411, "the body must come with a Content-Length"};
    }
    if (req.get_header_value_count("Content-Length") > 1) {
      return Refusal{400, "the request gives more than one Content-Length"};
    }
    if (req.has_header("Content-Length")) {
      const std::string length = req.get_header_value("Content-Length");
      if (length.size() > 9 || length.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul("0" + length) > kMaxBodyBytes) {
        return Refusal{413, "the body is over 1 MiB"};
      }
    }
    return std::nullopt;
  }

  static void Refuse(const httplib::Request& req, httplib::Response& res, const Refusal& r) {
    SetError(req, res, r.status, r.message);
    // Its body, if any, is not read: the connection ends after the answer.
    res.set_header("Connection", "close");
    if (t_note != nullptr) t_note->close_after = true;
  }

  // Whether the request shows the token as "Authorization: Bearer TOKEN",
  // the one way in: a browser sends a cookie to every port of the host, and
  // a query lands in the history.
  bool Authorized(const httplib::Request& req) const {
    for (std::size_t i = 0; i < req.get_header_value_count("Authorization"); ++i) {
      const std::string value = req.get_header_value("Authorization", i);
      if (value.size() > 7 && Lower(value.substr(0, 7)) == "bearer " &&
          SameSecret(Trimmed(std::string_view(value).substr(7)), options_.token)) {
        return true;
      }
    }
    return false;
  }

  void Dispatch(const httplib::Request& req, httplib::Response& res) {
    ApiRequest request;
    request.method = req.method == "HEAD" ? "GET" : req.method;
    request.path = req.path;
    request.format = req.get_param_value("format");
    request.body = req.body;
    ApiAnswer answer;
    try {
      answer = handler_(request);
    } catch (const std::exception&) {
      SetError(req, res, 500, "the server failed to answer");
      return;
    }
    res.status = answer.status;
    if (!answer.warning.empty()) res.set_header("Tambro-Warning", answer.warning);
    if (!answer.stream && !answer.held) {
      res.body = std::move(answer.body);
      res.set_header("Content-Type", answer.content_type);
      return;
    }
    if (!answer.stream) {
      // A study's answer is sent from where it lies, and holds its share of
      // the memory account until it has been.
      const auto kept = std::make_shared<const ApiAnswer>(std::move(answer));
      res.set_content_provider(
          kept->body.size(), kept->content_type,
          [kept](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(kept->body.data() + offset, length);
          });
      return;
    }
    // Written in chunks once the headers are out; a write fails once the
    // client is gone or the server stops, and the stream then ends. A
    // failure of the writer (memory running out, say) ends the connection
    // without the last chunk, so that the client sees the answer cut short;
    // it must not leave the thread, which would end the program.
    res.set_chunked_content_provider(
        answer.content_type,
        [this, stream = std::move(answer.stream)](std::size_t, httplib::DataSink& sink) {
          try {
            stream([this, &sink](std::string_view bytes) {
              return !stopping && sink.write(bytes.data(), bytes.size());
            });
          } catch (...) {
            return false;
          }
          sink.done();
          return true;
        });
  }

  // One line per request: its method, path, status and time; never its
  // query or headers, which may hold the token.
  void Log(const httplib::Request& req, const httplib::Response& res) const {
    if (options_.log_fd < 0) return;
    const double ms =
        t_note == nullptr
            ? 0.0
            : std::chrono::duration<double, std::milli>(Clock::now() - t_note->start).count();
    char time_text[32];
    std::snprintf(time_text, sizeof time_text, "%.1f ms", ms);
    std::string line = (req.method.empty() ? std::string("-") : format::ShownText(req.method, 10)) +
                       " " +
                       (req.path.empty() ? std::string("-") : format::ShownText(req.path, 200)) +
                       " " + std::to_string(res.status) + " " + time_text + "\n";
    std::string_view rest(line);
    while (!rest.empty()) {
      const ssize_t n = ::write(options_.log_fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
};

Server::Server(ApiHandler handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

Server::~Server() {
  Stop();
}

int Server::Listen() {
  const int first = impl_->options_.port;
  if (first == 0) {
    const int port = impl_->bind_to_any_port("127.0.0.1");
    if (port <= 0)
      throw ServerError("cannot listen on 127.0.0.1: " + std::string(std::strerror(errno)));
    impl_->port_ = port;
    impl_->RaiseBacklog();
    impl_->MakeQueue();
    return port;
  }
  const int last = std::min(65535, first + std::max(1, impl_->options_.port_tries) - 1);
  for (int port = first; port <= last; ++port) {
    if (impl_->bind_to_port("127.0.0.1", port)) {
      impl_->port_ = port;
      impl_->RaiseBacklog();
      impl_->MakeQueue();
      return port;
    }
  }
  throw ServerError(first == last ? "cannot listen on 127.0.0.1 port " + std::to_string(first)
                                  : "cannot listen on 127.0.0.1: ports " + std::to_string(first) +
                                        " to " + std::to_string(last) + " are taken");
}

void Server::Serve() {
  // The threads of the connections are started from this one and keep its
  // mask: a signal for the process goes to a thread that waits for it.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  impl_->listen_after_bind();
}

void Server::Stop() {
  impl_->Shutdown();
}

std::string Server::ThreadWarning() const {
  return impl_->thread_warning_;
}

std::string Server::AnswerConnection(std::string_view bytes) {
  impl_->port_ = impl_->options_.port;
  return impl_->AnswerConnection(bytes);
}

}  // namespace studio
