/*
 * Tests the HTML calculation sheet: each test renders the made-up fixture sheet, or a changed copy
 * of it, with renderCalculationSheet, parses the result through parsedSheet and checks it with
 * XPath queries through select and textsOf. parsedSheet makes every test also check that the page
 * parses as HTML and as strict XML. The tests cover section order, a self-contained page, result
 * ids and their class, warning and advisory lists, the gap row in the node table, escaping of
 * hostile text and the dropping of control characters.
 */
#include "report/html_sheet.h"

#include <gtest/gtest.h>
#include <libxml/xmlerror.h>

#include <set>
#include <string>
#include <vector>

#include "report/markup.h"
#include "report/sheet_fixture.h"

namespace pelnar::report {
namespace {

using testing::attributeOf;
using testing::madeUpSheet;
using testing::ParsedMarkup;
using testing::parseHtml;
using testing::parseXml;
using testing::select;
using testing::textOf;

// The sheet must parse as HTML and, its markup being XML-compatible, as
// strict XML. libxml2's HTML parser knows HTML 4 only, so it calls the inline
// SVG's elements unknown: that alone is let pass. The HTML tree is returned.
ParsedMarkup parsedSheet(const std::string& html) {
    // Only unknown-tag errors naming one of these elements are let pass, so an SVG element not
    // listed here would fail every test that parses a sheet.
    static const std::set<std::string> svgElements = {"svg", "title", "g", "path", "polyline", "rect", "circle", "text"};
    ParsedMarkup asHtml = parseHtml(html);
    EXPECT_NE(asHtml.document, nullptr);
    for (std::size_t k = 0; k < asHtml.errors.size(); ++k) {
        const std::string& error = asHtml.errors[k];
        const auto tag = error.find("Tag ");
        const auto end = error.find(" invalid");
        // The tag name is cut from between "Tag " and " invalid": for "Tag polyline invalid", tag
        // + 4 starts at "p" and end - tag - 4 is 8, giving "polyline". codes is indexed in step
        // with errors, so both the error code and the name must match.
        const bool unknownSvgTag = asHtml.codes[k] == XML_HTML_UNKNOWN_TAG && tag != std::string::npos &&
                                   end != std::string::npos && svgElements.count(error.substr(tag + 4, end - tag - 4)) > 0;
        EXPECT_TRUE(unknownSvgTag) << error;
    }
    // Any XML error fails the test, even where the HTML parser accepted the markup.
    const ParsedMarkup asXml = parseXml(html);
    EXPECT_TRUE(asXml.errors.empty()) << ::testing::PrintToString(asXml.errors);
    return asHtml;
}

// Gathers the text of each matched node, so comparing the result with an expected vector checks
// both the count and each text.
std::vector<std::string> textsOf(const ParsedMarkup& markup, const std::string& xpath) {
    std::vector<std::string> texts;
    for (const xmlNode* node : select(markup, xpath)) texts.push_back(textOf(node));
    return texts;
}

TEST(HtmlSheet, SectionsComeInReadingOrder) {
    const auto sheet = parsedSheet(renderCalculationSheet(madeUpSheet()));
    EXPECT_EQ(textsOf(sheet, "//h1"), std::vector<std::string>{"Water in Seawater"});
    EXPECT_EQ(textsOf(sheet, "//h2"), (std::vector<std::string>{"Results", "Warnings", "Profile plot", "Input as read",
                                                                "Derived figures", "Advisories", "Nodes"}));
    EXPECT_EQ(textsOf(sheet, "//table[@class='meta']//td"),
              (std::vector<std::string>{"pelnar 1.0.0", "examples/seawater-line/pelnarin.txt"}));
    EXPECT_EQ(textsOf(sheet, "//*[@id='warnings']/p"), std::vector<std::string>{"No warnings."});
    EXPECT_EQ(textsOf(sheet, "//*[@id='advisories']/p"), std::vector<std::string>{"No advisories."});
    EXPECT_EQ(textsOf(sheet, "//table[@class='figures']/thead//th"),
              (std::vector<std::string>{"Figure", "Value", "Unit"}));
    // The plot inline, as one SVG element in the plot section.
    EXPECT_EQ(select(sheet, "//*[@id='profile-plot']//svg").size(), 1U);
    EXPECT_EQ(select(sheet, "//polyline").size(), 3U);
    EXPECT_EQ(textsOf(sheet, "//table[@class='input']/tbody/tr[3]/td"),
              (std::vector<std::string>{"8", madeUpSheet().input[2].text, "a note"}));
}

TEST(HtmlSheet, IsSelfContainedAndPrintsOnA4) {
    const std::string html = renderCalculationSheet(madeUpSheet());
    // rfind with position 0 can only match at the start, so this checks that the page begins with
    // the doctype line.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0U);
    EXPECT_NE(html.find("@page { size: A4;"), std::string::npos);
    EXPECT_NE(html.find("table-layout: fixed"), std::string::npos);
    // Each of these would pull in or run something outside the page. "<?xml" is included so that
    // no XML declaration appears inside the page.
    for (const char* external : {"<script", "<link", " src=", "url(", "@import", "<?xml"}) {
        EXPECT_EQ(html.find(external), std::string::npos) << external;
    }
}

TEST(HtmlSheet, ResultsCarryStableIdsAndTheFigureClass) {
    CalculationSheet sheet = madeUpSheet();
    // The ids are built from the names. "Heat flow (W), total" becomes "result-heat-flow-w-total".
    // " — " has no letters or digits, so it becomes "result-figure". The repeated "Mean
    // coefficient" gets the suffix "-2".
    sheet.results = {{"Mean coefficient", "5.082422 W/(m·K)", ""},
                     {"Heat flow (W), total", "1.2E+05 W", ""},
                     {" — ", "54.25", ""},
                     {"Mean coefficient", "again", ""}};
    const auto parsed = parsedSheet(renderCalculationSheet(sheet));
    const std::vector<std::pair<std::string, std::string>> expected = {{"result-mean-coefficient", "5.082422 W/(m·K)"},
                                                                       {"result-heat-flow-w-total", "1.2E+05 W"},
                                                                       {"result-figure", "54.25"},
                                                                       {"result-mean-coefficient-2", "again"}};
    for (const auto& [id, value] : expected) {
        const auto found = select(parsed, "//*[@id='" + id + "']");
        ASSERT_EQ(found.size(), 1U) << id;
        EXPECT_EQ(textOf(found[0]), value);
        EXPECT_EQ(attributeOf(found[0], "class"), "figure");
    }
    // Comparing with the expected count shows that no element other than these four result values
    // carries the figure class.
    EXPECT_EQ(select(parsed, "//*[@class='figure']").size(), expected.size());
}

TEST(HtmlSheet, WarningsAndAdvisoriesAreListed) {
    CalculationSheet sheet = madeUpSheet();
    sheet.mistakes = {"line 5: the pipe length 150 is not a whole number of elements of 40"};
    sheet.advisories = {"Velocity is small at 1000 m", "Element length does not divide the pipe"};
    const auto parsed = parsedSheet(renderCalculationSheet(sheet));
    // The items come back in the given order, and the "No warnings." or "No advisories." paragraph
    // is left out once there are any items.
    EXPECT_EQ(textsOf(parsed, "//*[@id='warnings']//li"), sheet.mistakes);
    EXPECT_EQ(textsOf(parsed, "//*[@id='advisories']//li"), sheet.advisories);
    EXPECT_TRUE(select(parsed, "//*[@id='warnings']/p").empty());
    EXPECT_TRUE(select(parsed, "//*[@id='advisories']/p").empty());
}

// A gap row between the first and the last nodes, only when both are given.
TEST(HtmlSheet, NodeTableHasAGapOnlyBetweenFirstAndLastNodes) {
    CalculationSheet sheet = madeUpSheet();
    auto parsed = parsedSheet(renderCalculationSheet(sheet));
    EXPECT_EQ(textsOf(parsed, "//table[@class='nodes']/thead//th"), sheet.firstNodes.header);
    auto rows = textsOf(parsed, "//table[@class='nodes']/tbody/tr/td[1]");
    // The fixture's first nodes 0 to 4 are followed by a "…" gap row and then last node 100. The
    // gap cell spans the header's three columns.
    EXPECT_EQ(rows, (std::vector<std::string>{"0", "1", "2", "3", "4", "…", "100"}));
    EXPECT_EQ(attributeOf(select(parsed, "//tr[@class='gap']/td").at(0), "colspan"), "3");

    // With no last nodes, both the gap row and node 100 disappear.
    sheet.lastNodes.rows.clear();
    parsed = parsedSheet(renderCalculationSheet(sheet));
    EXPECT_EQ(textsOf(parsed, "//table[@class='nodes']/tbody/tr/td[1]"),
              (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// Hostile text in every field comes out as the same text, never as markup.
TEST(HtmlSheet, EveryTextIsEscaped) {
    // The literal "&amp;" catches double escaping: after parsing, the text must still be those
    // five characters, not a bare ampersand.
    const std::string hostile = "<script>alert(1)</script>&amp;\"'";
    CalculationSheet sheet;
    sheet.title = hostile;
    sheet.generator = hostile;
    sheet.inputPath = hostile;
    sheet.input = {{1, hostile, hostile}};
    sheet.derived = {{hostile, hostile, hostile}};
    sheet.mistakes = {hostile};
    sheet.advisories = {hostile};
    sheet.results = {{hostile, hostile, hostile}};
    sheet.firstNodes = {{hostile}, {{hostile}}};
    sheet.lastNodes = {{}, {{hostile}}};
    const std::string html = renderCalculationSheet(sheet);
    // The raw output is searched before parsing, so a script tag is caught even if the parser
    // would have repaired or dropped it.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    const auto parsed = parsedSheet(html);
    EXPECT_TRUE(select(parsed, "//script").empty());
    EXPECT_EQ(textsOf(parsed, "//h1"), std::vector<std::string>{hostile});
    EXPECT_EQ(textsOf(parsed, "//title"), std::vector<std::string>{hostile + " — calculation sheet"});
    EXPECT_EQ(attributeOf(select(parsed, "//meta[@name='generator']").at(0), "content"), hostile);
    // Leaves holding it whole: title, path, input ×2, derived ×3, warning,
    // advisory, results ×3, header, two node cells, and the generator's
    // table cell.
    int holding = 0;
    for (const xmlNode* leaf : select(parsed, "//body//*[not(*)]")) holding += textOf(leaf) == hostile ? 1 : 0;
    EXPECT_EQ(holding, 16);
}

TEST(HtmlSheet, ControlCharactersAreDropped) {
    CalculationSheet sheet = madeUpSheet();
    // The tab is kept, while \x01, ESC, \r and DEL are dropped. "[31m" survives as plain text
    // because only the ESC byte before it is a control character.
    sheet.input = {{1, "1\t0.1\x01\x1B[31m\r", "bore\x7F"}};
    const auto parsed = parsedSheet(renderCalculationSheet(sheet));
    EXPECT_EQ(textsOf(parsed, "//table[@class='input']/tbody/tr/td"),
              (std::vector<std::string>{"1", "1\t0.1[31m", "bore"}));
}

}  // namespace
}  // namespace pelnar::report
