// The failure family of all core code: a message text and a type name.
// what() never returns an empty text: an empty message yields the type name.
#pragma once

#include <exception>
#include <string>

namespace Kelvane::Mobile {

class Exception : public std::exception {
  public:
    Exception();
    explicit Exception(std::string const& message);
    ~Exception() override;

    const char* what() const noexcept override;
    virtual const char* type() const noexcept;

  private:
    std::string message_;
};

class IOException : public Exception {
  public:
    explicit IOException(std::string const& message);
    const char* type() const noexcept override;
};

class InvalidArgumentException : public Exception {
  public:
    explicit InvalidArgumentException(std::string const& message);
    const char* type() const noexcept override;
};

class CompressionException : public Exception {
  public:
    explicit CompressionException(std::string const& message);
    const char* type() const noexcept override;
};

}  // namespace Kelvane::Mobile
