// Error texts of the algebra library.
//
// A failing check throws std::runtime_error("Name, line N: text"). A function
// that guards a block catches any std::exception raised inside it and throws a
// new std::runtime_error holding the caught text, a newline and its own
// "Name, line N: context", so a message lists the failure first and then every
// enclosing operation, innermost first. The line numbers are fixed parts of
// the texts.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace Zeth {

inline std::string ErrorText(const char* name, int line, const char* text) {
    std::string out(name);
    out += ", line ";
    out += std::to_string(line);
    out += ": ";
    out += text;
    return out;
}

[[noreturn]] inline void ThrowError(const char* name, int line, const char* text) {
    throw std::runtime_error(ErrorText(name, line, text));
}

// Runs body(); any std::exception leaving it is rethrown as a runtime_error
// with "\nName, line N: context" appended to its text.
template <class Body>
decltype(auto) Guarded(const char* name, int line, const char* context, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& caught) {
        std::string text(caught.what());
        text += '\n';
        text += ErrorText(name, line, context);
        throw std::runtime_error(text);
    }
}

}  // namespace Zeth
