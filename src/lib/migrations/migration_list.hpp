#pragma once

#include <vector>

#include "shell/services/sql/sql_service.hpp"

namespace lumivox::host {

// The four migrations of data.db in version order. Their texts are fixed for good: every
// database records their SHA-384 digests and refuses to open when one byte differs.
std::vector<shell::migration> migration_list();

}  // namespace lumivox::host
