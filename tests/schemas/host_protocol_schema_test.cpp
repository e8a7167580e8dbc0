// The host protocol's schema against the reader's page and the system's own payloads: every
// example docs/host-protocol.md shows fits it, every event the system builds fits it, and the
// mistakes a host developer makes are named by field.
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "bridge/HostProtocol.h"
#include "bridge/MobileMessage.h"
#include "holo/io/Json.h"
#include "holo/io/JsonSchema.h"

namespace holostage {
namespace {

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// empty text to tell a missing page from a real one.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of every ```json block of a Markdown page, with their line numbers.
std::vector<std::pair<int, std::string>> JsonExampleLines(const std::string& page) {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream in(page);
    std::string line;
    bool inside = false;
    // The count goes up in the loop header, so fence lines skipped by the continue are counted too
    // and the number matches the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // Only a line that is exactly ```json opens a block. A fence met inside one closes it,
        // since !inside is then false. For a block in another language both its fences leave
        // inside false: the opening one has the wrong text, and so has the bare closing one.
        if (line.rfind("```", 0) == 0) {
            inside = !inside && line == "```json";
            continue;
        }
        // Each line that is not blank is an example by itself, so the page has to keep a message
        // on one line; one spread over several lines would fail to parse at its first.
        if (inside && line.find_first_not_of(" \t") != std::string::npos)
            out.emplace_back(number, line);
    }
    return out;
}

TEST(HostProtocolSchema, EveryExampleOfTheProtocolPageFitsIt) {
    const std::string page = ReadText(std::string(HOLO_SOURCE_DIR) + "/docs/host-protocol.md");
    ASSERT_FALSE(page.empty());
    std::string error;
    auto schema = holo::JsonSchema::Compile(
        *holo::ReadJsonFile(std::string(HOLO_SOURCE_DIR) + "/schemas/host-protocol.schema.json"),
        &error);
    ASSERT_TRUE(schema) << error;
    const auto examples = JsonExampleLines(page);
    // Collects the message names seen, whichever direction they travel, for the completeness check
    // at the end.
    std::set<std::string> messages;
    for (const auto& [number, text] : examples) {
        const std::string where = "docs/host-protocol.md:" + std::to_string(number);
        auto value = holo::ParseJson(text, &error);
        // Stops the test here because the value is dereferenced right below; schema problems, in
        // contrast, are added one by one so that a single run lists them all.
        ASSERT_TRUE(value) << where << ": " << error;
        for (const std::string& p : schema->Validate(*value)) ADD_FAILURE() << where << ": " << p;
        // Whichever way it travels, the check the hosts run agrees.
        const auto asCommand = CheckHostCommand(text), asEvent = CheckHostEvent(text);
        // A message usually belongs to one direction and fails the check of the other, so an
        // example is wrong only when both lists hold problems. The conditionals keep front() from
        // being called on the list that is empty.
        EXPECT_TRUE(asCommand.empty() || asEvent.empty())
            << where << ": " << (asCommand.empty() ? "" : asCommand.front()) << " / "
            << (asEvent.empty() ? "" : asEvent.front());
        messages.insert((*value)["message"].get<std::string>());
    }
    // The page shows every message at least once.
    for (const char* m :
         {"resourcePath", "server", "token", "language", "layout", "unityStartMode",
          "selectMaterial", "select", "UnityReady", "selectFile", "pay", "save", "back"})
        EXPECT_TRUE(messages.count(m)) << "docs/host-protocol.md shows no example of " << m;
}

TEST(HostProtocolSchema, EveryEventTheSystemBuildsFitsIt) {
    // The title with quotes checks that the text is escaped when put into the message. The last
    // Pay carries its materials as JSON inside a string, which the check parses a second time.
    const std::string events[] = {
        MobileMessage::MessageOnly("UnityReady"),
        MobileMessage::MessageOnly("back"),
        MobileMessage::SelectMaterial("2", "free"),
        MobileMessage::SelectMaterial("3", "free"),
        MobileMessage::SelectMaterial("2", "template"),
        MobileMessage::SelectFile("image"),
        MobileMessage::Save("/tmp/clip.mp4"),
        MobileMessage::Pay("12", "11", "a \"quoted\" title", "[]"),
        MobileMessage::Pay("12", "11", "t", R"([{"type":"4","id":"111"},{"type":"2","id":"64"}])"),
    };
    for (const std::string& e : events) {
        const auto problems = CheckHostEvent(e);
        // The streamed part is evaluated only when the expectation fails, so front() is not
        // reached with an empty list.
        EXPECT_TRUE(problems.empty()) << e << ": " << problems.front();
    }
    EXPECT_TRUE(CheckHostEvent(std::nullopt).empty()) << "the call without argument is allowed";
}

TEST(HostProtocolSchema, NamesTheFieldAHostGotWrong) {
    // Each problem reads as direction, message, then the path of the field. For the pay whose
    // materials hold [{"type":"2"}] as text, the string itself fits, its content is parsed, and
    // item 0 lacks an id: "materials (parsed): 0/id: missing (required)". A misspelt key such as
    // uri shows up as the missing url.
    struct Case {
        bool event;
        const char* text;
        const char* problem;
    } cases[] = {
        {true, R"({"message":"pay","coverId":"1","resultId":"2","title":"t","materials":[]})",
         "event pay: materials: expected string, got array"},
        {true,
         R"({"message":"pay","coverId":"1","resultId":"2","title":"t","materials":"[{\"type\":\"2\"}]"})",
         "event pay: materials (parsed): 0/id: missing (required)"},
        {true, R"({"message":"selectMaterial","type":"4","mode":"free"})",
         R"(event selectMaterial: type: "4" is not one of "2", "3")"},
        {true, R"({"message":"saved","url":"x"})", "event saved: not part of the host protocol"},
        {false, R"({"message":"unityStartMode","mode":"3DTool"})",
         R"(command unityStartMode: mode: "3DTool" is not one of "free", "template", "3dTool")"},
        {false, R"({"message":"unityStartMode"})",
         "command unityStartMode: mode: missing (required)"},
        {false, R"({"message":"layout","layout":{"inset":{"top":"x","bottom":"0"}}})",
         "command layout: layout/inset/top: matches none of the allowed forms"},
        {false, R"({"message":"server","server":"http://example.com"})",
         "command server: server: \"http://example.com\" does not match"},
        {false, R"({"message":"select","uri":"/p.png"})",
         "command select: url: missing (required)"},
        {false, R"({"message":"selectMaterial","materials":[]})",
         "command selectMaterial: materials: needs at least 1 items"},
        {false, R"({"message":"selectMaterial","materials":[{"type":"2","id":"1"}]})",
         "command selectMaterial: materials/0: matches none of the allowed forms"},
        {false, "not json", "command: not a JSON object"},
    };
    for (const Case& c : cases) {
        const auto problems =
            c.event ? CheckHostEvent(std::string(c.text)) : CheckHostCommand(c.text);
        // Has to be an assertion, as the next line takes the first problem of the list.
        ASSERT_FALSE(problems.empty()) << c.text;
        // rfind from position 0 can match only at the start, so this is a prefix test: the table
        // may leave out the tail of a message, such as what follows "does not match". Only the
        // first problem is compared, so the order of the problems matters when a case has several.
        EXPECT_EQ(problems.front().rfind(c.problem, 0), 0u)
            << c.text << " gave " << problems.front();
    }
    // What the protocol accepts beyond the plain form.
    for (const char* text :
         {R"({"message":"server","server":"http://127.0.0.1:8765"})",
          R"({"message":"language","language":"zh-Hans"})",
          R"({"message":"layout","layout":{"inset":{"top":48,"bottom":" 0"}}})",
          R"({"message":"selectMaterial","materials":[{"type":"1"}]})",
          R"({"message":"selectMaterial","materials":[{"type":2,"id":64,"url":"u.zip"}]})"})
        EXPECT_TRUE(CheckHostCommand(text).empty())
            << text << ": " << CheckHostCommand(text).front();
}

}  // namespace
}  // namespace holostage
