#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace ocat::test {

// Lowers the soft descriptor limit so that at most `spare` more descriptors
// can be opened; the old limit comes back on destruction.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        // New descriptors take the lowest free number; the limit caps that number.
        int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit low = m_old;
        low.rlim_cur = static_cast<rlim_t>(lowestFree + spare);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit m_old{};
};

} // namespace ocat::test
