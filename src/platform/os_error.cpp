/*
 * Turns errno numbers and std::error_code values into one wording and one kind of failure, the
 * error_code overloads handing over to the errno ones where the number is an errno.
 */
#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace installer::platform {

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* message = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

bool is_system_error(const std::error_code& error) {
    // Both categories hold errno values on Linux; in other categories the same number means
    // something else.
    return error.category() == std::system_category() || error.category() == std::generic_category();
}

}  // namespace

std::string os_error_text(const std::error_code& error) {
    return is_system_error(error) ? os_error_text(error.value()) : error.message();
}

Failure os_failure(int error_number) {
    return Failure{.text = os_error_text(error_number),
                   .kind = error_number == ENOSPC ? Failure::Kind::DiskFull : Failure::Kind::Plain,
                   .os_error = error_number};
}

Failure os_failure(const std::error_code& error) {
    if (is_system_error(error)) return os_failure(error.value());
    // The number is no errno here, so os_error stays 0 and the kind stays Plain.
    return Failure{.text = error.message()};
}

}  // namespace installer::platform
