/*
 * Implements the error classes: each derived one hands its message to Exception, which stores it,
 * and returns its own name from type().
 */
#include "common/Exception.h"

namespace Kelvane::Mobile {

Exception::Exception() = default;
Exception::Exception(std::string const& message) : message_(message) {}
Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    // With an empty message the type name stands in. Otherwise the pointer leads into message_, so
    // it must not outlive the exception.
    return message_.empty() ? type() : message_.c_str();
}

const char* Exception::type() const noexcept { return "Exception"; }

IOException::IOException(std::string const& message) : Exception(message) {}
const char* IOException::type() const noexcept { return "IOException"; }

InvalidArgumentException::InvalidArgumentException(std::string const& message)
    : Exception(message) {}
const char* InvalidArgumentException::type() const noexcept { return "InvalidArgumentException"; }

CompressionException::CompressionException(std::string const& message) : Exception(message) {}
const char* CompressionException::type() const noexcept { return "CompressionException"; }

}  // namespace Kelvane::Mobile
