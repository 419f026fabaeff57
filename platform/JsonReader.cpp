// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/JsonReader.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace platform::json {

namespace bj = boost::json;

namespace {

// Boost.JSON's own value-building handler, except that a double is converted from its
// text. A number split across input buffers arrives in parts; the text is kept whole.
struct ExactHandler {
    // The parser reads these four limits from its handler; taking them from the Boost.JSON
    // containers makes it report an oversized object, array, key or string before the stack has to
    // build one.
    static constexpr std::size_t max_object_size = bj::object::max_size();
    static constexpr std::size_t max_array_size = bj::array::max_size();
    static constexpr std::size_t max_key_size = bj::string::max_size();
    static constexpr std::size_t max_string_size = bj::string::max_size();

    // Children are pushed before their container: at the closing bracket, `push_object(n)` or
    // `push_array(n)` folds the last n members or elements into one value.
    bj::value_stack st;
    // Text of the current number seen so far. It has to be empty when the next number starts, so
    // each handler that finishes a number clears it.
    std::string number;

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }
    bool on_object_begin(bj::error_code&) { return true; }
    bool on_object_end(std::size_t n, bj::error_code&) {
        st.push_object(n);
        return true;
    }
    bool on_array_begin(bj::error_code&) { return true; }
    bool on_array_end(std::size_t n, bj::error_code&) {
        st.push_array(n);
        return true;
    }
    // Pieces gather on the stack until `on_key` pushes the last one, which joins them into a
    // single key; strings work the same way.
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        st.push_key(s);
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        st.push_string(s);
        return true;
    }
    bool on_number_part(bj::string_view s, bj::error_code&) {
        number.append(s.data(), s.size());
        return true;
    }
    // The parser's integer is already exact, so only the collected text is dropped.
    bool on_int64(std::int64_t i, bj::string_view, bj::error_code&) {
        number.clear();
        st.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
        number.clear();
        st.push_uint64(u);
        return true;
    }
    // Ignores the parser's own double. `s` is only the last part of the text: after a part "12.",
    // a final "5" makes "12.5", which is then converted.
    bool on_double(double, bj::string_view s, bj::error_code& ec) {
        number.append(s.data(), s.size());
        double exact = 0;
        const char* end = number.data() + number.size();
        const auto [ptr, error] = std::from_chars(number.data(), end, exact);
        // Cleared ahead of the check so that the failing path leaves nothing behind either; `ptr`
        // and `end` are only compared after this, never read through.
        number.clear();
        // Out of range either way: beyond the largest double, or so small that only
        // zero is left of it. Both would be written back as another number.
        if (error != std::errc() || ptr != end || !std::isfinite(exact)) {
            ec = bj::error::exponent_overflow;
            return false;
        }
        st.push_double(exact);
        return true;
    }
    bool on_bool(bool b, bj::error_code&) {
        st.push_bool(b);
        return true;
    }
    bool on_null(bj::error_code&) {
        st.push_null();
        return true;
    }
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

} // namespace

bj::value parseExact(std::string_view text, bj::error_code& ec) {
    bj::basic_parser<ExactHandler> parser{bj::parse_options{}};
    // The stack must be reset before the first value is pushed.
    parser.handler().st.reset();
    // `false` says that no more input follows, so a text that breaks off, such as "[1,", is an
    // error instead of a pause.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // The parser stops after one complete document; for "{} {}" `used` stays below the size.
    if (!ec && used < text.size())
        ec = bj::error::extra_data;
    // `release()` requires exactly one finished value on the stack, which a failed parse does not
    // guarantee.
    if (ec)
        return nullptr;
    return parser.handler().st.release();
}

} // namespace platform::json
