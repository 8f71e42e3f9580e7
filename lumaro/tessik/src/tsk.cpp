#include "tsk/errors.hpp"
#include "tsk/log.hpp"

namespace tsk {

// Every error logs from here, so the location of an error line names the
// constructor, the same for every error of one type.
runtime_error::runtime_error(const std::string& message) : std::runtime_error(message) {
    log_error("!RUNTIME ERROR! " + message);
}

runtime_error::runtime_error(const char* message) : std::runtime_error(message) {
    log_error(std::string("!RUNTIME ERROR! ") + message);
}

logic_error::logic_error(const std::string& message) : std::logic_error(message) {
    log_error("!LOGIC ERROR! " + message);
}

logic_error::logic_error(const char* message) : std::logic_error(message) {
    log_error(std::string("!LOGIC ERROR! ") + message);
}

} // namespace tsk
