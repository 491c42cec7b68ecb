// An input stream over a file that keeps one window of it in memory. The
// engine reads a PDF in many small pieces at scattered offsets and positions
// the stream before each; a file stream drops its buffer at every seek, so
// each piece cost a seek and a read of the system (some two thousand a page
// of a small scan). Here a seek inside the window only moves within it.
//
// Threading: none of its own; one reader at a time, as for any stream.
#pragma once

#include <sys/types.h>

#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace Kelvane::Mobile::detail {

class WindowedFileBuffer : public std::streambuf {
  public:
    // Bytes read from the file at once.
    static constexpr size_t kWindowBytes = 64 * 1024;

    // Takes the open descriptor (or -1) and closes it.
    explicit WindowedFileBuffer(int fd);
    ~WindowedFileBuffer() override;
    WindowedFileBuffer(WindowedFileBuffer const&) = delete;
    WindowedFileBuffer& operator=(WindowedFileBuffer const&) = delete;

    bool isOpen() const { return fd_ >= 0; }

  protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* target, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

  private:
    off_t position() const { return windowStart_ + (gptr() - eback()); }
    // An empty window at `at`: the next read starts there.
    void restartAt(off_t at);
    // Reads the window starting at `at`; false at the end of the file or on
    // a read error (the window is then empty).
    bool fill(off_t at);

    int fd_;
    off_t windowStart_ = 0;  // file offset of eback()
    std::vector<char> window_;
};

// The file opened read-only; isOpen() is false when it cannot be opened, and
// openError() then holds the reason (an errno value).
class WindowedFileInput : public std::istream {
  public:
    explicit WindowedFileInput(std::string const& path);
    bool isOpen() const { return buffer_.isOpen(); }
    int openError() const { return openError_; }

  private:
    int openError_ = 0;  // before buffer_, whose construction sets it
    WindowedFileBuffer buffer_;
};

}  // namespace Kelvane::Mobile::detail
