#pragma once
// Errors that stop a command carry the program's own message text; the front
// ends (window, command line) show what().
#include <stdexcept>
#include <string>

namespace tarnwell {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tarnwell
