#include "harness_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <future>
#include <iostream>
#include <limits>

#include "connection_threads.hpp"
#include "shell/core/bridge_protocol.hpp"

namespace lumivox::harness {

void event_stream::push(std::string message) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
  }
  ready_.notify_all();
}

std::optional<std::string> event_stream::pop(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, patience, [this] { return closed_ || !queue_.empty(); }))
    return std::string();
  if (queue_.empty()) return std::nullopt;
  auto message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

void event_stream::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

namespace {

constexpr const char* cookie_name = "lumivox-harness";

// Event streams open at once; each holds a connection's thread, so a page cannot pile them up.
constexpr std::size_t most_event_streams = 16;
// An open stream writes a comment this often when no event comes, so a client that went away
// is noticed and its worker freed.
constexpr auto stream_heartbeat = std::chrono::seconds(1);
// A client that sends nothing for this long is dropped, so slow clients cannot hold threads.
constexpr time_t read_timeout_seconds = 1;
// How long a kept-alive connection may wait for its next request. The answers name it, so clients
// close their end first and never send into one being closed.
constexpr time_t idle_timeout_seconds = 10;

std::optional<std::string> header_value(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

// cpp-httplib percent-decodes header values as it reads them, which the program's scheme does
// not; the bridge decodes them once itself, so the library's result goes on with its percent
// signs escaped and is thus decoded exactly once.
std::optional<std::string> bridge_header(const httplib::Request& req, const char* name) {
  auto value = header_value(req, name);
  if (!value) return value;
  std::string escaped;
  for (const char c : *value) escaped += c == '%' ? std::string("%25") : std::string(1, c);
  return escaped;
}

// Answers as the program does: never compressed, whatever the client accepts. The library
// compresses only whole bodies set as content, not a body written by a provider of known length.
void send(httplib::Response& res, std::string body, const std::string& content_type,
          std::string tail = {}) {
  res.set_header("Cache-Control", "no-store");
  if (body.empty() && tail.empty()) return res.set_content(std::move(body), content_type);
  auto shared =
      std::make_shared<const std::pair<std::string, std::string>>(std::move(body), std::move(tail));
  res.set_content_provider(shared->first.size() + shared->second.size(), content_type,
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             const auto& [head, rest] = *shared;
                             if (offset < head.size())
                               return sink.write(head.data() + offset,
                                                 std::min(length, head.size() - offset));
                             return sink.write(rest.data() + (offset - head.size()), length);
                           });
}

// Answers the refusal, then ends the connection, so a body the client sends anyway is never read.
// The library keeps a connection open whatever the answer's headers say, unless writing the
// answer fails: the writer hands over the whole text, then reports a failure.
void refuse_and_close(httplib::Response& res) {
  static const std::string text = "Forbidden";
  res.set_header("Connection", "close");
  res.set_content_provider(text.size(), "text/plain",
                           [](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(text.data() + offset, length);
                             return false;
                           });
}

// The whole body, read into one buffer sized from Content-Length.
std::string read_body(const httplib::Request& req, const httplib::ContentReader& reader) {
  std::string body;
  if (const auto length = req.get_header_value<std::uint64_t>("Content-Length"); length > 0)
    body.reserve(length);
  reader([&body](const char* data, size_t size) {
    body.append(data, size);
    return true;
  });
  return body;
}

}  // namespace

struct harness_server::impl {
  host::page_services services;
  const shell::page_file_table& page;
  std::string token;
  harness_backends backends;
  httplib::Server server;
  std::mutex streams_mutex;
  std::set<std::shared_ptr<event_stream>> streams;
  std::atomic<bool> window_closed = false;
  int port = 0;

  impl(host::page_services s, const shell::page_file_table& p, std::string t, harness_backends b)
      : services(std::move(s)), page(p), token(std::move(t)), backends(std::move(b)) {}

  bool authorised(const httplib::Request& req) const {
    if (header_value(req, "Lumivox-Token") == token) return true;
    const auto cookies = req.get_header_value("Cookie");
    return cookies.find(std::string(cookie_name) + "=" + token) != std::string::npos;
  }

  // Refuses requests whose Host is not this loopback address (DNS rebinding).
  bool own_host(const httplib::Request& req) const {
    const auto host = req.get_header_value("Host");
    return host == "127.0.0.1:" + std::to_string(port) ||
           host == "localhost:" + std::to_string(port);
  }

  void deliver(const std::string& message) {
    std::lock_guard lock(streams_mutex);
    for (const auto& stream : streams) stream->push(message);
  }

  void install_routes() {
    // Refusals come before any body is read: every POST needs the token.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (own_host(req) && (req.method != "POST" || authorised(req)))
        return httplib::Server::HandlerResponse::Unhandled;
      res.status = 403;
      refuse_and_close(res);
      return httplib::Server::HandlerResponse::Handled;
    });

    server.Get("/__harness/enter", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.get_param_value("token") != token) {
        res.status = 403;
        return;
      }
      res.set_header("Set-Cookie", std::string(cookie_name) + "=" + token +
                                       "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect(req.has_param("to") ? req.get_param_value("to") : "/");
    });

    server.Post(std::string(shell::bridge_protocol::path),
                [this](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) { bridge_call(req, res, reader); });

    server.Get("/__events", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorised(req)) {
        res.status = 403;
        return;
      }
      auto stream = std::make_shared<event_stream>();
      {
        std::lock_guard lock(streams_mutex);
        if (streams.size() >= most_event_streams) {
          res.status = 503;
          res.set_header("Connection", "close");
          return;
        }
        streams.insert(stream);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [stream](size_t, httplib::DataSink& sink) {
            // An opening comment tells the page the stream is live.
            static const std::string hello = ": open\n\n";
            if (!sink.write(hello.data(), hello.size())) return false;
            static const std::string heartbeat = ": alive\n\n";
            while (auto message = stream->pop(stream_heartbeat)) {
              const auto frame = message->empty() ? heartbeat : "data: " + *message + "\n\n";
              if (!sink.write(frame.data(), frame.size())) return false;
            }
            sink.done();
            return true;
          },
          [this, stream](bool) {
            std::lock_guard lock(streams_mutex);
            streams.erase(stream);
          });
    });

    // Test controls: native events on demand and the window's fate.
    server.Post("/__harness/emit", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorised(req)) {
        res.status = 403;
        return;
      }
      const auto message = nlohmann::json::parse(req.body, nullptr, false);
      if (message.is_discarded() || !message.contains("event")) {
        res.status = 400;
        return;
      }
      services.events->emit(message["event"].get<std::string>(),
                            message.value("payload", nlohmann::json()));
      send(res, "null", "application/json");
    });
    server.Get("/__harness/state", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorised(req)) {
        res.status = 403;
        return;
      }
      send(res, nlohmann::json{{"windowClosed", window_closed.load()}}.dump(), "application/json");
    });

    // Dialog answers: {"paths": [absolute paths]} for the next dialog, {"paths": []} to cancel it.
    server.Post("/__harness/dialog", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorised(req)) {
        res.status = 403;
        return;
      }
      const auto body = nlohmann::json::parse(req.body, nullptr, false);
      if (body.is_discarded() || !body.contains("paths") || !body["paths"].is_array()) {
        res.status = 400;
        return;
      }
      std::vector<std::filesystem::path> paths;
      for (const auto& path : body["paths"]) {
        if (!path.is_string()) {
          res.status = 400;
          return;
        }
        paths.emplace_back(path.get<std::string>());
      }
      backends.dialogs->queue(std::move(paths));
      send(res, backends.dialogs->state().dump(), "application/json");
    });
    server.Get("/__harness/dialog", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorised(req)) {
        res.status = 403;
        return;
      }
      send(res, backends.dialogs->state().dump(), "application/json");
    });
    server.Get("/__harness/opened-urls",
               [this](const httplib::Request& req, httplib::Response& res) {
                 if (!authorised(req)) {
                   res.status = 403;
                   return;
                 }
                 send(res, backends.urls->opened().dump(), "application/json");
               });

    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      auto file = shell::serve_page_path(page, req.path);
      send(res, std::move(file.content), file.content_type);
    });
  }

  void bridge_call(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) {
    if (!authorised(req)) {
      res.status = 403;
      return;
    }
    shell::bridge_protocol::incoming call;
    call.command = bridge_header(req, shell::bridge_protocol::command_header.data());
    call.args = bridge_header(req, shell::bridge_protocol::args_header.data());
    call.content_type = req.get_header_value("Content-Type");
    call.body = read_body(req, reader);
    auto parsed = shell::bridge_protocol::parse(std::move(call));
    shell::answer result;
    if (auto* failure = std::get_if<std::string>(&parsed)) {
      result = shell::answer::error(*failure);
    } else {
      auto promise = std::make_shared<std::promise<shell::answer>>();
      auto future = promise->get_future();
      services.bridge->dispatch(std::get<std::shared_ptr<shell::request>>(parsed),
                                [promise](shell::answer a) { promise->set_value(std::move(a)); });
      result = future.get();
    }
    const auto accept = req.get_header_value("Accept");
    auto out = shell::bridge_protocol::render(std::move(result),
                                              shell::bridge_protocol::accepts_parts(accept),
                                              shell::bridge_protocol::accepts_gzip_parts(accept));
    res.status = out.status;
    send(res, std::move(out.body), out.content_type, std::move(out.tail));
  }
};

harness_server::harness_server(host::page_services services, const shell::page_file_table& page,
                               std::string token, harness_backends backends)
    : impl_(std::make_unique<impl>(std::move(services), page, std::move(token),
                                   std::move(backends))) {
  impl_->services.bridge->add_service_command("plugin:window|close",
                                              [self = impl_.get()](const auto&, shell::reply done) {
                                                self->window_closed = true;
                                                done(shell::answer::null());
                                              });
  impl_->services.events->set_delivery(
      [self = impl_.get()](const std::string& message) { self->deliver(message); });
  impl_->server.new_task_queue = [self = impl_.get()] {
    return new connection_threads(self->port);
  };
  impl_->server.set_read_timeout(read_timeout_seconds, 0);
  // Small request-answer exchanges: without this, delayed ACKs add ~40 ms to every call.
  impl_->server.set_tcp_nodelay(true);
  // Connections stay open like a browser's to the program: no request limit, and idle ones end
  // after a while, so they cannot pile up threads.
  impl_->server.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
  impl_->server.set_keep_alive_timeout(idle_timeout_seconds);
  impl_->install_routes();
}

harness_server::~harness_server() { stop(); }

void harness_server::run(int port, const std::function<void(int)>& on_listening) {
  impl_->port = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                          : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (impl_->port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
  on_listening(impl_->port);
  impl_->server.listen_after_bind();
}

void harness_server::stop() {
  {
    std::lock_guard lock(impl_->streams_mutex);
    for (const auto& stream : impl_->streams) stream->close();
  }
  impl_->server.stop();
}

}  // namespace lumivox::harness
