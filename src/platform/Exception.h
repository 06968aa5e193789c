#pragma once
#include <stdexcept>
#include <string>

// The one general exception type of the program: it carries only its message, which is shown to the
// user as it stands.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};
