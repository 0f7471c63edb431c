// The open-file limit lowered to what the process holds now plus a margin,
// for tests of code that must not hold a descriptor per item; the old limit
// comes back when the limit goes out of scope or `Restore` is called.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>

namespace TestSupport {

class DescriptorLimit {
public:
    explicit DescriptorLimit(std::size_t spare) {
        if (getrlimit(RLIMIT_NOFILE, &kept_) != 0) return;
        std::size_t open = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
        rlimit low = kept_;
        low.rlim_cur = open + spare;
        lowered_ = setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~DescriptorLimit() { Restore(); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    bool Lowered() const { return lowered_; }
    void Restore() {
        if (lowered_) setrlimit(RLIMIT_NOFILE, &kept_);
        lowered_ = false;
    }

private:
    rlimit kept_{};
    bool lowered_ = false;
};

}  // namespace TestSupport
