// Records of the calls event commands make, kept for tests to read what a
// command asked for. A game that runs for hours makes millions of such
// calls, so a record keeps only the latest ones.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

inline constexpr size_t KeptCallRecords = 4096;

// Appends `line`; a full record first drops its older half.
inline void AppendCallRecord(std::vector<std::string>& record, std::string line) {
    if (record.size() >= KeptCallRecords)
        record.erase(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(KeptCallRecords / 2));
    record.push_back(std::move(line));
}
