// The database operation command (code 250): cell writes and reads, count
// and name queries, and entry initialisation on the three databases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The general form's arithmetic: 32 bits, truncating, wrapping. Operators
// 8-15 give no result; a divisor of 0 counts as 1 and a remainder by 0 is 0.
std::optional<int32_t> ApplyDatabaseOperator(int32_t op, int32_t current, int32_t operand);

// An item name with every "\d[n]" replaced by n + item; a marker without
// its "]" ends the rewriting and stays as it is.
std::string RewriteItemNameNumbers(std::string name, int32_t item);
