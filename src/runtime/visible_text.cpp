#include "runtime/visible_text.h"

#include <cstddef>

namespace pelnar {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendEscaped(std::string& out, std::string_view prefix, unsigned value) {
    out.append(prefix);
    if (prefix == "\\u") out.append("00");
    out += hexDigits[(value >> 4) & 0xFU];
    out += hexDigits[value & 0xFU];
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t sequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as malformed, so each of its bytes is
    // escaped separately.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string visibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        if (lead < 0x80) {
            // The tab passes through, but ESC (0x1B) becomes \x1b and DEL becomes \x7f.
            if ((lead < 0x20 && lead != '\t') || lead == 0x7F) {
                appendEscaped(out, "\\x", lead);
            } else {
                out += static_cast<char>(lead);
            }
            text.remove_prefix(1);
            continue;
        }
        const std::size_t length = sequenceLength(text);
        if (length == 0) {
            // Only the lead byte is consumed, and the bytes after it are read afresh: C3 28 gives
            // \xc3(.
            appendEscaped(out, "\\x", lead);
            text.remove_prefix(1);
        } else if (lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            appendEscaped(out, "\\u", static_cast<unsigned char>(text[1]));  // U+0080 to U+009F
            text.remove_prefix(2);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string visibleLines(std::string_view text) {
    std::string out;
    for (;;) {
        const auto end = text.find('\n');
        // With npos, substr takes the rest of the text. The LF itself would be escaped by
        // visibleText as a control, so it is appended here untouched.
        out += visibleText(text.substr(0, end));
        if (end == std::string_view::npos) return out;
        out += '\n';
        text.remove_prefix(end + 1);
    }
}

}  // namespace pelnar
