// A JSON Schema (draft 7) validator for the subset the repository's schemas use: type, properties,
// required, additionalProperties, enum, const, items, minItems/maxItems, minimum/maximum,
// minLength/maxLength, pattern (ECMAScript, searched, not anchored), allOf/anyOf/oneOf, and $ref to
// a pointer into the same document ("#",
// "#/definitions/NAME"; a reference stands for its whole schema, siblings ignored).
// Annotations (title, description, default, examples, $comment, $schema, $id) are ignored;
// any other keyword makes Compile fail, so a schema never silently checks less than it says.
//
// A value that fits no alternative of anyOf/oneOf gets "matches none of the allowed forms"
// followed by the problems of the alternative that came closest (fewest problems, the first on
// a tie), so a schema lists its most telling alternative first.
// A problem reads "PATH: WHAT", PATH being the member names and item numbers from the value's
// root joined by "/" ("materials/0/type: expected string"), or "(root)" for the value itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "holo/core/Json.h"

namespace holo {

class JsonSchema {
public:
    // nullopt with `error` set when the schema uses a keyword outside the subset, a pattern
    // that does not compile, or a $ref that names nothing.
    static std::optional<JsonSchema> Compile(const Json& schema, std::string* error = nullptr);

    // Every problem of `value` against the whole schema; empty when it is valid.
    std::vector<std::string> Validate(const Json& value) const;
    // Against one entry of "definitions" (or "$defs"); a single problem when there is no
    // such definition.
    std::vector<std::string> Validate(const Json& value, std::string_view definition) const;
    bool HasDefinition(std::string_view definition) const;

    struct Compiled;

private:
    std::shared_ptr<const Compiled> m_compiled;
};

// JSON equality as the schema keywords mean it: numbers by value (1 equals 1.0), object
// members whatever their order.
bool JsonValuesEqual(const Json& a, const Json& b);

}  // namespace holo
