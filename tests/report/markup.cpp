/*
 * Parses XML or HTML text with libxml2 while gathering every diagnostic the parser reports, then
 * lets tests query the tree with XPath and read node text and attributes as std::string. parseXml
 * and parseHtml both go through parseWith, which points libxml2's process-wide structured error
 * handler at the ParsedMarkup being built for one parse and then clears it, so each message and
 * its code land in that object. The nodes select returns point into the parsed document and live
 * only as long as it does.
 */
#include "report/markup.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <stdexcept>

namespace pelnar::testing {

namespace {

// libxml2 calls this for each diagnostic, with the context parseWith registered. Trailing newlines
// are trimmed so each entry stays on one line, and codes grows in step with errors.
void collectError(void* context, xmlErrorPtr error) {
    auto* markup = static_cast<ParsedMarkup*>(context);
    std::string message = error->message != nullptr ? error->message : "(no message)";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    markup->errors.push_back("line " + std::to_string(error->line) + ": " + message + " (code " +
                             std::to_string(error->code) + ")");
    markup->codes.push_back(error->code);
}

template <class Parse>
ParsedMarkup parseWith(Parse parse) {
    ParsedMarkup markup;
    xmlSetStructuredErrorFunc(&markup, collectError);
    markup.document.reset(parse());
    // The handler is global to libxml2 and holds the address of this local, so it is reset before
    // the result leaves the function.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // A failed parse always leaves at least one entry, so an empty error list means a document was
    // built.
    if (!markup.document) markup.errors.push_back("no document");
    return markup;
}

}  // namespace

ParsedMarkup parseXml(const std::string& text) {
    return parseWith([&] {
        return xmlReadMemory(text.data(), static_cast<int>(text.size()), "memory.xml", "UTF-8", XML_PARSE_NONET);
    });
}

ParsedMarkup parseHtml(const std::string& text) {
    return parseWith([&] {
        return htmlReadMemory(text.data(), static_cast<int>(text.size()), "memory.html", "UTF-8", HTML_PARSE_NONET);
    });
}

std::vector<xmlNode*> select(const ParsedMarkup& markup, const std::string& xpath) {
    std::vector<xmlNode*> nodes;
    if (!markup.document) return nodes;
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContext*)> context(xmlXPathNewContext(markup.document.get()),
                                                                          xmlXPathFreeContext);
    // The prefix lets expressions name elements in the SVG namespace, which XPath cannot match
    // without a prefix.
    xmlXPathRegisterNs(context.get(), BAD_CAST "svg", BAD_CAST "http://www.w3.org/2000/svg");
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObject*)> result(
        xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context.get()), xmlXPathFreeObject);
    // Only a malformed expression throws; one that matches nothing returns an empty vector.
    if (!result) throw std::runtime_error("bad XPath " + xpath);
    if (result->nodesetval != nullptr) {
        for (int k = 0; k < result->nodesetval->nodeNr; ++k) nodes.push_back(result->nodesetval->nodeTab[k]);
    }
    return nodes;
}

std::string textOf(const xmlNode* node) {
    // The content is the concatenated text of the node and its descendants; a null result gives an
    // empty string.
    std::unique_ptr<xmlChar, void (*)(void*)> content(xmlNodeGetContent(node), xmlFree);
    return content ? reinterpret_cast<const char*>(content.get()) : "";
}

std::string attributeOf(const xmlNode* node, const char* name) {
    std::unique_ptr<xmlChar, void (*)(void*)> value(xmlGetProp(node, BAD_CAST name), xmlFree);
    return value ? reinterpret_cast<const char*>(value.get()) : "";
}

}  // namespace pelnar::testing
