/*
 * Assembles the build-time data on a short-lived worker thread and returns it to the caller. The
 * job on the caller's stack is shared by both threads: the worker fills its context or its failure
 * text, and the caller reads it only after the join, so no lock is needed.
 */
#include "startup_context.hpp"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "app_config.hpp"
#include "window_icon.hpp"

namespace lumivox::host {

namespace {

constexpr std::size_t config_stack_size = 8 * 1024 * 1024;

struct build_job {
  startup_context context;
  std::string failure;
};

void* build(void* data) {
  auto& job = *static_cast<build_job*>(data);
  try {
    job.context.permissions = std::make_shared<const shell::permission_table>(
        shell::permission_table::parse(config::permissions_json));
    job.context.page = &shell::embedded_page_files();
    if (!shell::find_page_file(*job.context.page, "/index.html"))
      throw std::runtime_error("the embedded page has no index.html");
    job.context.window_icon_png.assign(window_icon_png());
  } catch (const std::exception& error) {
    // An exception must not leave a pthread start routine, so its text travels back in the job.
    job.failure = error.what();
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(101);
}

}  // namespace

startup_context build_startup_context() {
  build_job job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, config_stack_size);
  pthread_t thread;
  // Passing a pointer to a local works because the join below waits until the worker is done.
  const int status = pthread_create(&thread, &attributes, build, &job);
  pthread_attr_destroy(&attributes);
  if (status != 0)
    fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(status));
  pthread_join(thread, nullptr);
  if (!job.failure.empty()) fail("building the generated configuration failed: " + job.failure);
  return std::move(job.context);
}

}  // namespace lumivox::host
