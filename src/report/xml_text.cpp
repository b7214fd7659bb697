/*
 * Cleans user text for XML and HTML. cleanText reads one well-formed UTF-8 sequence at a time from
 * the front of the text and keeps it unless its code point is dropped; on a malformed byte it
 * writes the replacement sequence instead. appendEscaped escapes the markup characters of the
 * cleaned text, and cleanName trims blanks and tabs from it and falls back when nothing is left.
 */
#include "report/xml_text.h"

#include <cstddef>
#include <cstdint>

namespace pelnar::report {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t sequenceLength(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t minimum = 0;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, so they are refused along
    // with 0xF5 to 0xFF. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 with length 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1FU;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0FU;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07U;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is refused before any continuation byte is read,
    // so byte(k) stays inside the view.
    if (text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0U) != 0x80U) return 0;
        codePoint = (codePoint << 6U) | (byte(k) & 0x3FU);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // The minimum check refuses overlong forms, such as E0 80 80 for zero.
    if (codePoint < minimum || surrogate || codePoint > 0x10FFFF) return 0;
    return length;
}

bool isDropped(char32_t codePoint) {
    if (codePoint == '\t') return false;
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0xFFFE ||
           codePoint == 0xFFFF;
}

void appendEscapedCharacter(std::string& out, char c) {
    switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
    }
}

}  // namespace

std::string cleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = sequenceLength(text, codePoint);
        if (length == 0) {
            out += replacementCharacter;
            // Only the bad lead byte is consumed, and each following byte is tried as a fresh
            // start. So E2 82 followed by 'A' yields two replacements and then 'A'.
            text.remove_prefix(1);
            continue;
        }
        if (!isDropped(codePoint)) out += text.substr(0, length);
        text.remove_prefix(length);
    }
    return out;
}

void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : cleanText(text)) appendEscapedCharacter(out, c);
}

std::string cleanName(std::string_view name, std::string_view fallback) {
    const std::string cleaned = cleanText(name);
    // Only blanks and tabs are trimmed. The fallback is returned as given and is not cleaned.
    const auto first = cleaned.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string(fallback);
    const auto last = cleaned.find_last_not_of(" \t");
    return cleaned.substr(first, last - first + 1);
}

}  // namespace pelnar::report
