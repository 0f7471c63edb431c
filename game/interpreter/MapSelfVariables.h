// The self variables of one map's events, stored compactly: a save may hold
// thousands of maps of ten thousand events each, most of them with no value
// at all, and a list object per event cost many times the bytes the file
// gave it. Here an event costs one byte for its length and its values four
// bytes each, as in the file, plus an offset per block of events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

class MapSelfVariables {
public:
    // An event holds at most this many slots (its length is one byte).
    static constexpr size_t kMostSlots = 255;

    MapSelfVariables() = default;
    // The events' values in order.
    MapSelfVariables(std::initializer_list<std::initializer_list<int32_t>> events);

    // Number of events (each with zero or more slots).
    size_t size() const { return counts_.size(); }
    bool empty() const { return counts_.empty(); }
    // The slots of an event below size().
    std::span<const int32_t> operator[](size_t event) const;
    // The value of a slot; 0 for an event or slot not there.
    int32_t Get(size_t event, size_t slot) const;
    // Sets a slot (below kMostSlots), growing the events to event + 1 and
    // the event's slots to slot + 1 where they are shorter, new ones 0.
    void Set(size_t event, size_t slot, int32_t value);

    // For a reader: one more event of `count` slots (at most kMostSlots),
    // all 0; its values to fill in.
    int32_t* AppendEvent(size_t count);
    void Reserve(size_t events, size_t values);
    // Gives back what appending reserved beyond the values held.
    void ShrinkToFit();

    bool operator==(const MapSelfVariables& other) const = default;

    // Walks the events in order, each as its slots.
    class Iterator {
    public:
        std::span<const int32_t> operator*() const { return {map_->values_.data() + offset_, map_->counts_[event_]}; }
        Iterator& operator++() {
            offset_ += map_->counts_[event_++];
            return *this;
        }
        bool operator==(const Iterator& other) const { return event_ == other.event_; }

    private:
        friend class MapSelfVariables;
        Iterator(const MapSelfVariables* map, size_t event, size_t offset) : map_(map), event_(event), offset_(offset) {}
        const MapSelfVariables* map_;
        size_t event_;
        size_t offset_;
    };
    Iterator begin() const { return Iterator(this, 0, 0); }
    Iterator end() const { return Iterator(this, counts_.size(), values_.size()); }

private:
    // Events per block: a lookup adds up at most this many lengths.
    static constexpr size_t kBlock = 32;
    size_t Offset(size_t event) const;

    std::vector<uint8_t> counts_;    // slots per event
    std::vector<int32_t> values_;    // every event's slots, in event order
    std::vector<uint32_t> starts_;   // offset in values_ of each block's first event
};
