// Caller reporting: the qualified function name from a compiler's function signature.
#pragma once

#include <string>
#include <string_view>

namespace logger {

// FunctionName cuts a function signature as std::source_location gives it
// ("static int ns::A<T>::f(T) const [with T = int]") down to the qualified name
// ("ns::A<T>::f"). Lambdas keep their enclosing function ("ns::A::g::<lambda>"), operators keep
// their symbol ("ns::A::operator()", "ns::A::operator bool"). Thread-safe (pure).
std::string FunctionName(std::string_view signature);
// AppendFunctionName appends the FunctionName of the signature to out. Thread-safe (pure).
void AppendFunctionName(std::string& out, std::string_view signature);

}  // namespace logger
