/*
 * Packs the slots of a map's events end to end in one array and finds an event by its block's
 * start plus the lengths before it in that block. Appending only adds at the end, while Set may
 * insert in the middle, so lengths, values and block starts must change together.
 */
#include "game/interpreter/MapSelfVariables.h"

#include <algorithm>

MapSelfVariables::MapSelfVariables(std::initializer_list<std::initializer_list<int32_t>> events) {
    size_t values = 0;
    for (const auto& slots : events) values += std::min(slots.size(), kMostSlots);
    Reserve(events.size(), values);
    for (const auto& slots : events) {
        int32_t* values = AppendEvent(std::min(slots.size(), kMostSlots));
        std::copy_n(slots.begin(), std::min(slots.size(), kMostSlots), values);
    }
}

size_t MapSelfVariables::Offset(size_t event) const {
    size_t offset = starts_[event / kBlock];
    // Event 70 starts from starts_[2] and adds the lengths of events 64 to 69.
    for (size_t e = event - event % kBlock; e < event; ++e) offset += counts_[e];
    return offset;
}

std::span<const int32_t> MapSelfVariables::operator[](size_t event) const {
    return {values_.data() + Offset(event), counts_[event]};
}

int32_t MapSelfVariables::Get(size_t event, size_t slot) const {
    if (event >= counts_.size() || slot >= counts_[event]) return 0;
    return values_[Offset(event) + slot];
}

void MapSelfVariables::Set(size_t event, size_t slot, int32_t value) {
    if (slot >= kMostSlots) return;
    while (counts_.size() <= event) AppendEvent(0);
    const size_t offset = Offset(event);
    const size_t count = counts_[event];
    if (slot >= count) {
        const size_t added = slot + 1 - count;
        values_.insert(values_.begin() + static_cast<ptrdiff_t>(offset + count), added, 0);
        counts_[event] = static_cast<uint8_t>(slot + 1);
        // Blocks after this one begin later by the slots inserted; without this shift their events
        // would read their neighbours' values. The event's own block start stays, since the
        // insertion lies behind it.
        for (size_t b = event / kBlock + 1; b < starts_.size(); ++b) starts_[b] += static_cast<uint32_t>(added);
    }
    values_[offset + slot] = value;
}

int32_t* MapSelfVariables::AppendEvent(size_t count) {
    count = std::min(count, kMostSlots);
    // Events 0, 32, 64 and so on open a block, so its start is taken before their slots are added.
    if (counts_.size() % kBlock == 0) starts_.push_back(static_cast<uint32_t>(values_.size()));
    counts_.push_back(static_cast<uint8_t>(count));
    values_.resize(values_.size() + count, 0);
    return values_.data() + values_.size() - count;
}

void MapSelfVariables::Reserve(size_t events, size_t values) {
    counts_.reserve(events);
    values_.reserve(values);
    starts_.reserve((events + kBlock - 1) / kBlock);
}

void MapSelfVariables::ShrinkToFit() {
    counts_.shrink_to_fit();
    values_.shrink_to_fit();
    starts_.shrink_to_fit();
}
