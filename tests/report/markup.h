#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace pelnar::testing {

// A parsed document with every error and warning the parser reported.
struct ParsedMarkup {
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> document{nullptr, xmlFreeDoc};
    std::vector<std::string> errors;  // "line N: message (code C)"
    std::vector<int> codes;
};

// Strict XML (no network), for the SVG and the sheet's XML-compatible markup.
ParsedMarkup parseXml(const std::string& text);
// libxml2's HTML parser (no network).
ParsedMarkup parseHtml(const std::string& text);

// The nodes an XPath expression selects; "svg:" names the SVG namespace.
std::vector<xmlNode*> select(const ParsedMarkup& markup, const std::string& xpath);
std::string textOf(const xmlNode* node);
std::string attributeOf(const xmlNode* node, const char* name);

}  // namespace pelnar::testing
