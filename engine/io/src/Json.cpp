/*
 * Wraps JSON parsing, writing and lookup so that malformed text gives an empty optional and an
 * unusable member gives the caller's fallback. ReadJsonFile hands the file's text to ParseJson,
 * and both set error only on failure and only when it is not null.
 */
#include "holo/io/Json.h"

#include "holo/io/Files.h"

namespace holo {

std::optional<Json> ParseJson(std::string_view text, std::string* error) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        if (error) {
            *error = e.what();
        }
        return std::nullopt;
    }
}

std::optional<Json> ReadJsonFile(const std::filesystem::path& file, std::string* error) {
    auto text = ReadFileText(file);
    if (!text) {
        if (error) {
            *error = "cannot read " + file.string();
        }
        return std::nullopt;
    }
    return ParseJson(*text, error);
}

std::string ToJsonText(const Json& value) {
    // Invalid UTF-8 in strings is written as U+FFFD; the default strict handler would throw
    // instead. An indent of -1 keeps the text on one line.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ToJsonTextPretty(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string JsonString(const Json& object, std::string_view key, std::string_view fallback) {
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return std::string(fallback);
}

double JsonNumber(const Json& object, std::string_view key, double fallback) {
    if (object.is_object()) {
        auto it = object.find(key);
        // Integers and floats both count, but the string "5" does not and yields the fallback.
        if (it != object.end() && it->is_number()) {
            return it->get<double>();
        }
    }
    return fallback;
}

bool JsonBool(const Json& object, std::string_view key, bool fallback) {
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end() && it->is_boolean()) {
            return it->get<bool>();
        }
    }
    return fallback;
}

}  // namespace holo
