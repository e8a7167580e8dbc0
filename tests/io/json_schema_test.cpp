// The schema validator against the JSON Schema Test Suite (draft 7) for the keywords it
// supports, and the problem lines a host developer reads.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "holo/io/Json.h"
#include "holo/io/JsonSchema.h"

namespace {

namespace fs = std::filesystem;
const fs::path kSuite = "/usr/share/json-schema-test-suite/tests/draft7";

// The parameter is the base name of a suite file, so "type" reads type.json.
class JsonSchemaSuite : public testing::TestWithParam<const char*> {};

// Every group whose schema stays inside the subset must give the suite's answer for every
// case; groups that use other keywords (or remote references) are refused by Compile, which is
// what a schema author must see, and are counted, not run.
TEST_P(JsonSchemaSuite, GivesTheSuitesAnswerForEveryCaseItCanCompile) {
    const fs::path file = kSuite / (std::string(GetParam()) + ".json");
    if (!fs::exists(file))
        GTEST_SKIP() << "the json-schema-test-suite package is not installed";
    std::string error;
    // Each file is an array of groups, and a group pairs one schema with several test values.
    auto groups = holo::ReadJsonFile(file, &error);
    ASSERT_TRUE(groups && groups->is_array()) << error;
    int ran = 0, refused = 0;
    for (const holo::Json& group : *groups) {
        auto schema = holo::JsonSchema::Compile(group["schema"], &error);
        if (!schema) {
            ++refused;
            continue;
        }
        ++ran;
        for (const holo::Json& test : group["tests"]) {
            const auto problems = schema->Validate(test["data"]);
            // A value counts as valid exactly when Validate returns no problem lines, so a wrong
            // acceptance fails here just like a wrong refusal.
            EXPECT_EQ(problems.empty(), test["valid"].get<bool>())
                << GetParam() << ": " << group["description"].get<std::string>() << " / "
                << test["description"].get<std::string>() << " with "
                << holo::DumpJson(test["data"])
                << (problems.empty() ? std::string() : ": " + problems.front());
        }
    }
    // Without this a file whose groups were all refused would pass with nothing checked.
    EXPECT_GT(ran, 0) << GetParam() << ": no group ran (" << refused << " refused)";
    std::printf("%s: %d groups run, %d outside the subset\n", GetParam(), ran, refused);
}

INSTANTIATE_TEST_SUITE_P(Draft7, JsonSchemaSuite,
                         testing::Values("type", "properties", "required", "additionalProperties",
                                         "enum", "const", "items", "minItems", "maxItems",
                                         "minLength", "maxLength", "minimum", "maximum", "pattern",
                                         "allOf", "anyOf", "oneOf", "ref", "boolean_schema"));

// Compiles a schema that the test expects to be accepted. If it is refused, the error is reported
// and a default schema returned, so the caller carries on without touching an empty result.
holo::JsonSchema Compiled(const char* text) {
    std::string error;
    auto schema = holo::JsonSchema::Compile(holo::Json::parse(text), &error);
    EXPECT_TRUE(schema) << error;
    return schema ? *schema : holo::JsonSchema();
}

// Validates against the definition named "pay" and not the root schema, and compares the problem
// lines word for word.
TEST(JsonSchema, NamesTheFieldAndWhatWasExpected) {
    const holo::JsonSchema schema = Compiled(R"({
        "definitions": {"pay": {"type": "object",
            "properties": {"title": {"type": "string"}, "materials": {"type": "string"},
                           "list": {"type": "array", "items": {"type": "object",
                                    "properties": {"id": {"type": "string"}}, "required": ["id"]}}},
            "required": ["title"], "additionalProperties": false}}})");
    // A problem starts with the path to the value, its parts joined by slashes and array positions
    // counted from 0. The second list entry with a wrong id therefore gives list/1/id, and the
    // value itself is called (root).
    struct Case {
        const char* value;
        const char* problem;
    } cases[] = {
        {R"({"title": "t", "materials": []})", "materials: expected string, got array"},
        {R"({"materials": "[]"})", "title: missing (required)"},
        {R"({"title": "t", "extra": 1})", "extra: not allowed here"},
        {R"({"title": "t", "list": [{"id": "1"}, {"id": 2}]})",
         "list/1/id: expected string, got integer"},
        {R"({"title": "t", "list": [{}]})", "list/0/id: missing (required)"},
        {R"([])", "(root): expected object, got array"},
    };
    for (const Case& c : cases) {
        const auto problems = schema.Validate(holo::Json::parse(c.value), "pay");
        // Each value breaks one rule and must give one line. Fatal, because the next line reads
        // the first element.
        ASSERT_EQ(problems.size(), 1u) << c.value;
        EXPECT_EQ(problems[0], c.problem) << c.value;
    }
    EXPECT_TRUE(schema.Validate(holo::Json::parse(R"({"title": "t"})"), "pay").empty());
    // A definition name the schema does not have is reported as a problem; an empty list would
    // look like a valid value.
    EXPECT_EQ(schema.Validate(holo::Json::object(), "nothing").size(), 1u);
}

// Compile must refuse a schema it cannot fully check, as accepting it would let bad values through
// unnoticed.
TEST(JsonSchema, RefusesWhatItWouldNotCheck) {
    // In order: a keyword outside the subset, a pattern that is no valid expression, a reference
    // without a target, a reference to another document, a list of schemas under items, and an
    // unknown type name.
    for (const char* text : {R"({"patternProperties": {"a": {}}})", R"({"pattern": "("})",
                             R"({"$ref": "#/definitions/missing"})", R"({"$ref": "other.json#/a"})",
                             R"({"items": [{}, {}]})", R"({"type": "text"})"}) {
        std::string error;
        EXPECT_FALSE(holo::JsonSchema::Compile(holo::Json::parse(text), &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(JsonSchema, ObjectsAreEqualWhateverTheirMemberOrder) {
    const holo::JsonSchema schema = Compiled(R"({"enum": [{"a": 1, "b": [1.0, "x"]}]})");
    // Member order differs and 1 stands against 1.0, yet both count as equal.
    EXPECT_TRUE(schema.Validate(holo::Json::parse(R"({"b": [1, "x"], "a": 1.0})")).empty());
    // Arrays do keep their order, so swapping the two elements makes the value a different one.
    EXPECT_FALSE(schema.Validate(holo::Json::parse(R"({"b": ["x", 1], "a": 1})")).empty());
}

}  // namespace
