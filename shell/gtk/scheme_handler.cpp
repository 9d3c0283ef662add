#include "scheme_handler.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "main_thread.hpp"
#include "shell/core/bridge_protocol.hpp"
#include "shell/core/gobject_ptr.hpp"

namespace lumivox::shell::gtk {

namespace {

constexpr gsize body_chunk_size = 256 * 1024;
constexpr goffset small_body_size = 64 * 1024;

// The answer's bytes handed to the stream as they are, not copied: answers can be megabytes.
gbytes_ptr bytes_taking(std::string body) {
  auto owned = std::make_unique<std::string>(std::move(body));
  const auto* data = owned->data();
  const auto size = owned->size();
  return gbytes_ptr(g_bytes_new_with_free_func(
      data, size,
      [](gpointer text) { std::unique_ptr<std::string> dropped(static_cast<std::string*>(text)); },
      owned.release()));
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            std::string body, std::string tail = {}) {
  const auto size = static_cast<gint64>(body.size() + tail.size());
  gbytes_ptr bytes = bytes_taking(std::move(body));
  gobject_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  if (!tail.empty()) {
    gbytes_ptr rest = bytes_taking(std::move(tail));
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream.get()), rest.get());
  }
  gobject_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Without the header in this list, the page's response.headers has no content type. The
  // response takes the list over.
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_failure(WebKitURISchemeRequest* request, int status, const std::string& message) {
  finish(request, status, "application/json", nlohmann::json(message).dump());
}

std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Keeps the WebKit request alive until its answer is sent on the main thread. The body is read
// straight into `body`, sized from Content-Length when the request has one; `read` bytes of it
// are filled.
struct scheme_handler::pending_request {
  gobject_ptr<WebKitURISchemeRequest> request;
  gobject_ptr<GInputStream> body_stream;
  std::string body;
  std::size_t read = 0;
};

scheme_handler::scheme_handler(std::shared_ptr<dispatcher> bridge, const page_file_table& page)
    : bridge_(std::move(bridge)), page_(page) {}

void scheme_handler::register_on(WebKitWebContext* context, const std::string& scheme) {
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<scheme_handler*>(self)->handle(request);
      },
      this, nullptr);
}

void scheme_handler::handle(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (method && std::strcmp(method, "POST") == 0 && path == bridge_protocol::path)
    return read_bridge_call(request);
  try {
    auto file = serve_page_path(page_, path);
    finish(request, 200, file.content_type, std::move(file.content));
  } catch (const std::exception& error) {
    finish(request, 500, "text/plain; charset=utf-8", error.what());
  }
}

void scheme_handler::read_bridge_call(WebKitURISchemeRequest* request) {
  auto pending = std::make_unique<pending_request>();
  pending->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  pending->body_stream.reset(webkit_uri_scheme_request_get_http_body(request));
  if (!pending->body_stream) return dispatch_call(std::move(pending));
  auto* headers = webkit_uri_scheme_request_get_http_headers(request);
  const goffset announced = headers ? soup_message_headers_get_content_length(headers) : 0;
  // One more byte than announced, so that the end is seen without growing the buffer.
  pending->body.resize(announced > 0 ? static_cast<std::size_t>(announced) + 1 : body_chunk_size);
  // WebKit announces no length for the page's requests: a body of unknown size is tried in place
  // too, and what does not fit in the first chunk goes on on the worker.
  if (announced <= small_body_size && read_in_place(*pending))
    return dispatch_call(std::move(pending));
  read_body(std::move(pending));
}

// A small body is read at once, as far as it reads without blocking: a worker's round trip costs
// more than the call. True when the whole body is in; otherwise the worker reads on from there.
bool scheme_handler::read_in_place(pending_request& pending) {
  auto* stream = pending.body_stream.get();
  if (!G_IS_POLLABLE_INPUT_STREAM(stream) ||
      !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)))
    return false;
  while (pending.read < pending.body.size()) {
    const gssize size = g_pollable_input_stream_read_nonblocking(
        G_POLLABLE_INPUT_STREAM(stream), pending.body.data() + pending.read,
        pending.body.size() - pending.read, nullptr, nullptr);
    if (size <= 0) {
      if (size < 0) return false;  // would block, or failed: the worker reads or reports it
      pending.body.resize(pending.read);
      return true;
    }
    pending.read += static_cast<std::size_t>(size);
  }
  return false;
}

// WebKit hands a body over a few KiB per read: blocking reads on a worker thread take it in at
// memory speed, where one main-loop turn per read would not. The call is dispatched back on the
// main thread, where the request's headers are read. Only bodies held in memory (the page's
// bridge sends strings and bytes) may be read this way: a Blob's stream is not safe off the main
// thread.
void scheme_handler::read_body(std::unique_ptr<pending_request> pending) {
  struct read_job {
    scheme_handler* self;
    std::unique_ptr<pending_request> pending;
    bool complete = false;
  };
  gobject_ptr<GTask> task(g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<read_job*>(g_task_get_task_data(G_TASK(result)));
        if (!job->complete)
          return finish_failure(job->pending->request.get(), 400,
                                "could not read the request body");
        job->self->dispatch_call(std::move(job->pending));
      },
      nullptr));
  // The task owns the job from here on and deletes it with itself.
  g_task_set_task_data(
      task.get(), std::make_unique<read_job>(read_job{this, std::move(pending)}).release(),
      [](gpointer data) { std::unique_ptr<read_job> dropped(static_cast<read_job*>(data)); });
  g_task_run_in_thread(task.get(), [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto& pending = *static_cast<read_job*>(data)->pending;
    for (;;) {
      if (pending.read == pending.body.size()) pending.body.resize(pending.body.size() * 2);
      const gssize size =
          g_input_stream_read(pending.body_stream.get(), pending.body.data() + pending.read,
                              pending.body.size() - pending.read, nullptr, nullptr);
      if (size < 0) break;
      if (size == 0) {
        pending.body.resize(pending.read);
        static_cast<read_job*>(data)->complete = true;
        break;
      }
      pending.read += static_cast<std::size_t>(size);
    }
    g_task_return_boolean(task, TRUE);
  });
}

void scheme_handler::dispatch_call(std::unique_ptr<pending_request> pending) {
  auto* headers = webkit_uri_scheme_request_get_http_headers(pending->request.get());
  bridge_protocol::incoming call;
  call.command = header(headers, bridge_protocol::command_header.data());
  call.args = header(headers, bridge_protocol::args_header.data());
  call.content_type = header(headers, "Content-Type").value_or("");
  call.body = std::move(pending->body);
  const auto accept = header(headers, "Accept").value_or("");
  const bool parts = bridge_protocol::accepts_parts(accept);
  const bool gzip = bridge_protocol::accepts_gzip_parts(accept);
  auto parsed = bridge_protocol::parse(std::move(call));
  std::shared_ptr<pending_request> shared(std::move(pending));
  if (auto* failure = std::get_if<std::string>(&parsed))
    return finish_failure(shared->request.get(), 400, *failure);
  bridge_->dispatch(std::get<std::shared_ptr<request>>(parsed),
                    [shared, parts, gzip](answer result) {
                      // Rendered where the handler answered: compressing a large answer stays off
                      // the main thread.
                      auto out = std::make_shared<bridge_protocol::outgoing>(
                          bridge_protocol::render(std::move(result), parts, gzip));
                      // A handler answering on the main thread finishes the request at once,
                      // without a queued turn.
                      run_on_main([shared, out] {
                        finish(shared->request.get(), out->status, out->content_type,
                               std::move(out->body), std::move(out->tail));
                      });
                    });
}

}  // namespace lumivox::shell::gtk
