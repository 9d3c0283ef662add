#pragma once

#include <filesystem>
#include <string_view>

namespace lumivox::shell {

// The folder for the lock and the socket: "$XDG_RUNTIME_DIR/<identifier>", or, when that variable
// is unset, "<cache>/<identifier>/instance" in the user's cache folder ($XDG_CACHE_HOME or
// ~/.cache). Created private (0700) when missing; throws
// std::runtime_error unless the folder (and $XDG_RUNTIME_DIR) belongs to this user and no one
// else can write to it.
std::filesystem::path instance_runtime_folder(std::string_view identifier);

// Throws unless `folder` is a real folder (no symbolic link) owned by this user with no rights
// for others; `others_may_read` relaxes that to no write rights.
void check_private_folder(const std::filesystem::path& folder, bool others_may_read);

}  // namespace lumivox::shell
