#pragma once

#include <streambuf>
#include <vector>

namespace ocat::cli {

// A stream buffer over a file descriptor that remembers why a write failed,
// so a full disk or a closed standard output is reported instead of ending
// with status 0. After the first failure the rest of the output is dropped.
class FdStreamBuf : public std::streambuf {
public:
    explicit FdStreamBuf(int fd);
    ~FdStreamBuf() override = default;
    FdStreamBuf(const FdStreamBuf&) = delete;
    FdStreamBuf& operator=(const FdStreamBuf&) = delete;

    // Writes what is buffered and closes the descriptor; false when any
    // write or the close failed (errorNumber() says why).
    bool finish();
    int errorNumber() const { return m_errno; }

    // Where the next byte goes when the descriptor is a regular file written
    // at its end (not appending, nothing after the position), after writing
    // what is buffered; -1 otherwise. Output from there on can be dropped
    // again with truncateTo().
    long long regularFileEnd();
    // Drops what was written from `offset` on, buffered or in the file, and
    // writes on from there. A failure is kept like a failed write.
    void truncateTo(long long offset);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool flushBuffer();
    bool writeAll(const char* data, std::size_t size);

    int m_fd;
    int m_errno = 0;
    std::vector<char> m_buffer;
};

// Descriptors 0, 1 and 2 that are closed when the program starts are taken
// by /dev/null opened read-only: a file the program opens later can then
// never become its standard output by accident, and writing to a closed
// standard output still fails (EBADF) instead of going nowhere.
void occupyClosedStandardDescriptors();

} // namespace ocat::cli
