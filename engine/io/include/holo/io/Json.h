// JSON reading and writing without exceptions (nlohmann, insertion-ordered objects).
#pragma once

#include "holo/core/Json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace holo {

// nullopt (and `error` filled) when `text` is not one complete JSON value.
std::optional<Json> ParseJson(std::string_view text, std::string* error = nullptr);
std::optional<Json> ReadJsonFile(const std::filesystem::path& file, std::string* error = nullptr);

// Compact text, members in insertion order; invalid UTF-8 in strings is replaced, never thrown.
std::string ToJsonText(const Json& value);
// Indented text for files people read.
std::string ToJsonTextPretty(const Json& value, int indent = 2);

// Typed member lookups that fall back instead of throwing on a missing or mistyped member.
std::string JsonString(const Json& object, std::string_view key, std::string_view fallback = {});
double JsonNumber(const Json& object, std::string_view key, double fallback = 0.0);
bool JsonBool(const Json& object, std::string_view key, bool fallback = false);

}  // namespace holo
