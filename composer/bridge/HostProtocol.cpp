/*
 * Checks one message text against the built-in schema and returns readable problems, an empty list
 * when it has none to report. Commands and events share one path: the text must parse to an
 * object, its "message" must be a string, that name must have a definition, and only then is the
 * whole value validated. A failure at one stage ends the check, so later stages can rely on the
 * earlier ones.
 */
#include "bridge/HostProtocol.h"

#include <cstdio>

#include <holo/core/Json.h>
#include <holo/io/JsonSchema.h>

#include "HostProtocolSchema.h"  // made by the build

namespace holostage {

namespace {

const holo::JsonSchema* Schema() {
    // Compiled on the first call and kept, failure included, so the error is printed once and
    // later calls get nullptr.
    static const std::optional<holo::JsonSchema> schema = [] {
        std::string error;
        auto compiled = holo::JsonSchema::Compile(
            holo::Json::parse(kHostProtocolSchema, nullptr, false), &error);
        if (!compiled)
            std::fprintf(stderr, "holostage: the host protocol schema is unusable: %s\n",
                         error.c_str());
        return compiled;
    }();
    return schema ? &*schema : nullptr;
}

std::vector<std::string> Check(const char* kind, const std::string& text) {
    const holo::JsonSchema* schema = Schema();
    if (!schema)
        return {};
    const holo::Json value = holo::Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return {std::string(kind) + ": not a JSON object"};
    auto message = value.find("message");
    if (message == value.end() || !message->is_string())
        return {std::string(kind) + ": \"message\" missing or not a string"};
    const std::string name = message->get<std::string>();
    // The kind is part of the key: a command named "layout" is looked up as "command.layout",
    // apart from an event of the same name.
    const std::string definition = std::string(kind) + "." + name;
    if (!schema->HasDefinition(definition))
        return {std::string(kind) + " " + name + ": not part of the host protocol"};
    std::vector<std::string> problems;
    for (const std::string& p : schema->Validate(value, definition))
        problems.push_back(std::string(kind) + " " + name + ": " + p);
    // The materials are a JSON text inside a string, so they need a second parse. This waits until
    // the event itself has passed, because the next lines take "materials" as a string without
    // testing it.
    if (problems.empty() && std::string(kind) == "event" && name == "pay") {
        const holo::Json bill =
            holo::Json::parse(value["materials"].get<std::string>(), nullptr, false);
        if (bill.is_discarded())
            problems.push_back("event pay: materials: not a JSON text");
        else
            for (const std::string& p : schema->Validate(bill, "bill"))
                problems.push_back("event pay: materials (parsed): " + p);
    }
    return problems;
}

}  // namespace

std::vector<std::string> CheckHostCommand(const std::string& text) {
    return Check("command", text);
}

std::vector<std::string> CheckHostEvent(const std::optional<std::string>& argument) {
    if (!argument)
        return {};
    return Check("event", *argument);
}

}  // namespace holostage
