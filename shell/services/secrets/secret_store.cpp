/*
 * Stores, reads and deletes named secrets through libsecret's asynchronous calls, made to look
 * synchronous on one worker thread. A command handler checks its arguments and posts a task; the
 * task starts a libsecret call, and await runs a private main context until the callback or a
 * timer fires. The matching finish function then yields an outcome, which answer_with turns into
 * the reply. The schema, the context and the options are shared by the tasks, so they have to
 * exist for as long as the worker does.
 */
#include "secret_store.hpp"

#include <libsecret/secret.h>

#include <stdexcept>

#include "shell/core/gobject_ptr.hpp"
#include "shell/core/serial_worker.hpp"

namespace lumivox::shell {

namespace {

// Failures that mean nobody on the bus could be asked: no session bus, no owner of the service's
// name, no reply. Anything else came from a Secret Service that answered.
bool unreachable(const GError& error) {
  // GIO uses this code for a D-Bus error name it cannot map, so a peer did reply.
  if (error.domain == G_IO_ERROR) return error.code != G_IO_ERROR_DBUS_ERROR;
  if (error.domain != G_DBUS_ERROR) return false;
  switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

std::string failure_text(const GError& error) {
  // Only an unreachable service gives a text starting with no_secret_service, which lets a caller
  // tell it from a store that answered with an error.
  if (unreachable(error)) return std::string(no_secret_service) + ": " + error.message;
  return std::string("the credential store failed: ") + error.message;
}

// One libsecret call in flight. The callback keeps the state alive, so a call abandoned after the
// timeout can still finish later without touching freed memory.
struct call_state {
  gobject_ptr<GAsyncResult> result;
};

// Takes over the heap-allocated shared_ptr that await released, so it is freed here whether or not
// await is still waiting. The result is only lent for the callback, hence the extra reference.
void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<call_state>> state(
      static_cast<std::shared_ptr<call_state>*>(data));
  (*state)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

// libsecret's copy of a password, wiped as it is freed.
struct password_free {
  void operator()(gchar* password) const { secret_password_free(password); }
};
using password_ptr = std::unique_ptr<gchar, password_free>;

}  // namespace

struct secret_store::impl {
  settings options;
  SecretSchema schema{};
  // Declared before the worker, so it outlives the thread that iterates it.
  std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> owned_context{
      g_main_context_new(), g_main_context_unref};
  GMainContext* context = owned_context.get();
  serial_worker worker{"secrets"};

  explicit impl(settings s) : options(std::move(s)) {
    // The schema points into options, so schema_name must not change afterwards. The attribute
    // slots left zeroed by the initializer end the list after "name".
    schema.name = options.schema_name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // libsecret delivers its answers to the calling thread's default context.
    worker.post([this] { g_main_context_push_thread_default(context); });
  }

  // The context has to be popped on the thread that pushed it, so this is a task as well. The
  // worker is the last member and thus destroyed first, while the fields its tasks use still
  // exist.
  ~impl() {
    worker.post([this] { g_main_context_pop_thread_default(context); });
  }

  // Starts one call and runs the context until it answers or the time is up.
  template <typename Start>
  gobject_ptr<GAsyncResult> await(Start start) {
    auto state = std::make_shared<call_state>();
    gobject_ptr<GCancellable> cancellable(g_cancellable_new());
    // The callback owns its copy of the state from here on.
    start(cancellable.get(), std::make_unique<std::shared_ptr<call_state>>(state).release());
    bool expired = false;
    gsource_ptr timer(g_timeout_source_new(static_cast<guint>(options.timeout.count())));
    g_source_set_callback(
        timer.get(),
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    // Attached to the same context, the timer also wakes the blocking iteration below; without it
    // a silent service would block the worker for good.
    g_source_attach(timer.get(), context);
    while (!state->result && !expired) g_main_context_iteration(context, TRUE);
    // The timer writes to a local variable, so it must not outlive this call.
    timer.reset();
    if (!state->result) {
      // Cancelling only asks the call to stop. Its callback can still come, in a later iteration
      // of this context, and fills the state it co-owns, which nobody reads any more.
      g_cancellable_cancel(cancellable.get());
      return nullptr;
    }
    return gobject_ptr<GAsyncResult>(G_ASYNC_RESULT(g_object_ref(state->result.get())));
  }

  std::string timeout_text() const {
    // 30000 ms reads as "30 seconds", 1500 ms as "1500 ms".
    const auto ms = options.timeout.count();
    return std::string(credential_store_timed_out) + " within " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms") +
           " (a locked keyring waits for its password)";
  }

  outcome store(const std::string& name, const std::string& value) {
    const auto label = options.label_prefix + name;
    // The lambda may hold references to locals because await calls it before returning.
    auto result = await([&](GCancellable* cancel, gpointer data) {
      secret_password_store(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                            cancel, on_ready, data, "name", name.c_str(), nullptr);
    });
    if (!result) return {std::nullopt, timeout_text()};
    GError* raw = nullptr;
    secret_password_store_finish(result.get(), &raw);
    gerror_ptr error(raw);
    if (error) return {std::nullopt, failure_text(*error)};
    return {};
  }

  outcome lookup(const std::string& name) {
    auto result = await([&](GCancellable* cancel, gpointer data) {
      secret_password_lookup(&schema, cancel, on_ready, data, "name", name.c_str(), nullptr);
    });
    if (!result) return {std::nullopt, timeout_text()};
    GError* raw = nullptr;
    password_ptr found(secret_password_lookup_finish(result.get(), &raw));
    gerror_ptr error(raw);
    if (error) return {std::nullopt, failure_text(*error)};
    // No password and no error means there is no such entry: both fields stay empty, which is not
    // a failure.
    if (!found) return {};
    return {std::string(found.get()), std::nullopt};
  }

  outcome clear(const std::string& name) {
    auto result = await([&](GCancellable* cancel, gpointer data) {
      secret_password_clear(&schema, cancel, on_ready, data, "name", name.c_str(), nullptr);
    });
    if (!result) return {std::nullopt, timeout_text()};
    GError* raw = nullptr;
    // The returned flag says whether anything was removed. It is ignored, so deleting a missing
    // entry succeeds.
    secret_password_clear_finish(result.get(), &raw);
    gerror_ptr error(raw);
    if (error) return {std::nullopt, failure_text(*error)};
    return {};
  }
};

secret_store::secret_store(settings options) : impl_(std::make_unique<impl>(std::move(options))) {}

secret_store::~secret_store() = default;

void secret_store::set(std::string name, std::string value, finished done) {
  impl_->worker.post([this, name = std::move(name), value = std::move(value),
                      done = std::move(done)] { done(impl_->store(name, value)); });
}

void secret_store::get(std::string name, finished done) {
  impl_->worker.post(
      [this, name = std::move(name), done = std::move(done)] { done(impl_->lookup(name)); });
}

void secret_store::remove(std::string name, finished done) {
  impl_->worker.post(
      [this, name = std::move(name), done = std::move(done)] { done(impl_->clear(name)); });
}

namespace {

// libsecret takes C strings: a NUL would cut the text, so `x\0y` would name the entry `x`.
std::string text_without_nul(const request& call, const char* key) {
  auto text = string_argument(call, key);
  if (text.find('\0') != std::string::npos)
    throw std::invalid_argument(argument_error(call.command, key, "contains a NUL character"));
  return text;
}

std::string entry_name(const request& call) {
  auto name = text_without_nul(call, "name");
  if (name.empty())
    throw std::invalid_argument(
        argument_error(call.command, "name", "expected a non-empty string"));
  return name;
}

secret_store::finished answer_with(reply done, bool with_value) {
  return [done = std::move(done), with_value](secret_store::outcome result) {
    if (result.failure) return done(answer::error(*result.failure));
    // A missing entry and a command without a value both answer null.
    done(with_value && result.value ? answer::json(*result.value) : answer::null());
  };
}

}  // namespace

void register_secret_commands(dispatcher& bridge, std::shared_ptr<secret_store> store) {
  bridge.add_own_command("secret_set", [store](const std::shared_ptr<request>& call, reply done) {
    // Read in its own statement, as C++ leaves the order of call arguments open: when both
    // arguments are bad, the error is about the name.
    auto name = entry_name(*call);
    store->set(std::move(name), text_without_nul(*call, "value"),
               answer_with(std::move(done), false));
  });
  bridge.add_own_command("secret_get", [store](const std::shared_ptr<request>& call, reply done) {
    store->get(entry_name(*call), answer_with(std::move(done), true));
  });
  bridge.add_own_command("secret_delete",
                         [store](const std::shared_ptr<request>& call, reply done) {
                           store->remove(entry_name(*call), answer_with(std::move(done), false));
                         });
}

}  // namespace lumivox::shell
