#pragma once

#include <memory>

#include "fs_scope.hpp"
#include "shell/core/dispatcher.hpp"

namespace lumivox::shell {

// Whole-file commands of the page, each checked against `scope` first:
//   plugin:fs|read_file, read_text_file  {path, maxBytes?, options?} -> the file's bytes, from a
//     regular file of at most maxBytes (256 MiB when not given)
//   plugin:fs|write_file, write_text_file  raw body, {path, options?} in the args header -> null
//   plugin:fs|start_write  {path, options?} -> the write's id; the file is made beside the target
//   plugin:fs|write_part  raw body, {id} in the args header -> null; the bytes go at the end
//   plugin:fs|finish_write  {id} -> null, once the file is on disk and has replaced the target
//   plugin:fs|cancel_write  {id} -> null; the target stays as it was
// The page decodes text itself (UTF-8). Refusals answer "forbidden path: " and the path as sent.
// File work runs on a worker of its own, in arrival order.
void register_fs_service(dispatcher& bridge, std::shared_ptr<const fs_scope> scope);

}  // namespace lumivox::shell
