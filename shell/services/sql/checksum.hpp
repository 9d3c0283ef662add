#pragma once

#include <string>
#include <string_view>

namespace lumivox::shell::sql {

// SHA-384 of the bytes, 48 raw bytes: the digest a database records for each migration.
std::string sha384(std::string_view bytes);

}  // namespace lumivox::shell::sql
