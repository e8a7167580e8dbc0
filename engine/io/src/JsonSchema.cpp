/*
 * Compiles a JSON Schema, limited to a fixed set of keywords, and checks values against it.
 * Compile copies the schema, Compiler walks the copy to refuse what is not supported and to build
 * the regular expressions, and then it resolves the references. Validator walks schema and value
 * together and collects problem texts with their paths; an empty list means the value fits. Both
 * lookup tables are keyed by the address of a node inside the copied schema, so that copy must
 * stay unchanged and in place once it is compiled.
 */
#include "holo/io/JsonSchema.h"

#include <cmath>
#include <map>
#include <regex>
#include <set>

namespace holo {

struct JsonSchema::Compiled {
    Json root;
    // The key is the schema object that holds "pattern", not the pattern's own node.
    std::map<const Json*, std::regex> patterns;
    std::map<const Json*, const Json*> refs;  // a schema with "$ref" -> the schema it names
};

namespace {

// Walk refuses a key that is in neither this set nor kAnnotations, so a constraint the validator
// does not know is reported at compile time instead of being silently ignored.
const std::set<std::string, std::less<>> kKeywords = {
    "type",      "properties", "required", "additionalProperties",
    "enum",      "const",      "items",    "minItems",
    "maxItems",  "minimum",    "maximum",  "minLength",
    "maxLength", "pattern",    "allOf",    "anyOf",
    "oneOf",     "$ref",       "$defs",    "definitions"};
const std::set<std::string, std::less<>> kAnnotations = {
    "title", "description", "default", "examples", "$comment", "$schema", "$id"};
const std::set<std::string, std::less<>> kTypes = {"null",   "boolean", "object", "array",
                                                   "number", "integer", "string"};

// Keeps messages short: a text over 60 bytes is cut to 57 plus three dots, which makes 60 again.
std::string Quoted(const Json& v) {
    std::string text = DumpJson(v);
    return text.size() > 60 ? text.substr(0, 57) + "..." : text;
}

// Names the stored form for messages, so 2.0 is called "number" here although IsType also accepts
// it as an integer.
std::string TypeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean";
        case Json::value_t::object:
            return "object";
        case Json::value_t::array:
            return "array";
        case Json::value_t::string:
            return "string";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer";
        case Json::value_t::number_float:
            return "number";
        default:
            return "value";
    }
}

bool IsType(const Json& v, std::string_view type) {
    if (type == "null")
        return v.is_null();
    if (type == "boolean")
        return v.is_boolean();
    if (type == "object")
        return v.is_object();
    if (type == "array")
        return v.is_array();
    if (type == "string")
        return v.is_string();
    if (type == "number")
        return v.is_number();
    if (type == "integer") {
        if (v.is_number_integer())
            return true;
        if (!v.is_number_float())
            return false;
        // A float without a fraction counts as an integer: 2.0 passes and 2.5 does not. The finite
        // test is needed because infinity equals its own floor.
        const double d = v.get<double>();
        return std::isfinite(d) && std::floor(d) == d;
    }
    return false;
}

// Length of a UTF-8 text in code points, as minLength and maxLength count.
std::size_t CodePoints(const std::string& s) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted. For the bytes C3 A9 the first
    // masks to C0 and counts, the second masks to 80 and does not, which gives one character.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Builds paths such as "items/0/name"; the root is the empty path and gets no leading slash.
std::string Join(const std::string& path, const std::string& step) {
    return path.empty() ? step : path + "/" + step;
}

class Compiler {
public:
    Compiler(JsonSchema::Compiled& c) : m_c(c) {}

    // Checks one schema and the schemas nested in it, and throws at the first fault, which Compile
    // turns into its error text. `s` must be a node inside m_c.root, because its address is stored
    // for the validator.
    void Walk(const Json& s, bool isRoot) {
        if (s.is_boolean())
            return;
        if (!s.is_object())
            throw std::runtime_error("a schema must be an object or a boolean");
        for (const auto& [key, value] : s.items()) {
            if (kAnnotations.contains(key)) {
                // A nested "$id" would change what the references below it are relative to, and
                // ResolveRefs resolves them all against the root.
                if (key == "$id" && !isRoot)
                    throw std::runtime_error("\"$id\" below the root is not supported");
                continue;
            }
            if (!kKeywords.contains(key))
                throw std::runtime_error("unsupported keyword \"" + key + "\"");
        }
        if (auto it = s.find("type"); it != s.end()) {
            // A single type name is wrapped in an array, so one loop handles both forms. Check
            // does the same.
            const Json list = it->is_array() ? *it : Json::array({*it});
            for (const Json& t : list)
                if (!t.is_string() || !kTypes.contains(t.get<std::string>()))
                    throw std::runtime_error("unknown type " + Quoted(t));
        }
        if (auto it = s.find("pattern"); it != s.end()) {
            if (!it->is_string())
                throw std::runtime_error("\"pattern\" must be a string");
            try {
                // Compiled once here, so an invalid expression fails at compile time and
                // validation only has to search.
                m_c.patterns.emplace(&s,
                                     std::regex(it->get<std::string>(), std::regex::ECMAScript));
            } catch (const std::regex_error&) {
                throw std::runtime_error("pattern " + Quoted(*it) + " does not compile");
            }
        }
        if (auto it = s.find("required"); it != s.end() && !it->is_array())
            throw std::runtime_error("\"required\" must be an array");
        if (auto it = s.find("enum"); it != s.end() && !it->is_array())
            throw std::runtime_error("\"enum\" must be an array");
        for (const char* key : {"properties", "$defs", "definitions"})
            if (auto it = s.find(key); it != s.end()) {
                if (!it->is_object())
                    throw std::runtime_error(std::string("\"") + key + "\" must be an object");
                // The keys here are member or definition names chosen by the schema's author, so
                // only their values are walked as schemas.
                for (const auto& [name, sub] : it->items()) Walk(sub, false);
            }
        for (const char* key : {"additionalProperties", "items"})
            if (auto it = s.find(key); it != s.end()) {
                if (it->is_array())
                    throw std::runtime_error(std::string("\"") + key +
                                             "\" as an array is not supported");
                Walk(*it, false);
            }
        for (const char* key : {"allOf", "anyOf", "oneOf"})
            if (auto it = s.find(key); it != s.end()) {
                if (!it->is_array() || it->empty())
                    throw std::runtime_error(std::string("\"") + key +
                                             "\" must be a non-empty array");
                for (const Json& sub : *it) Walk(sub, false);
            }
        if (auto it = s.find("$ref"); it != s.end())
            m_pendingRefs.push_back(&s);
    }

    // Stores the address of each reference's target instead of expanding it, so a schema may refer
    // to itself or to a part further down. "#" alone gives an empty pointer, which is the root.
    void ResolveRefs() {
        for (const Json* s : m_pendingRefs) {
            const Json& ref = (*s)["$ref"];
            // A reference that is not a string becomes empty text and gets the same refusal as one
            // that is not local.
            const std::string text = ref.is_string() ? ref.get<std::string>() : "";
            if (text.empty() || text[0] != '#')
                throw std::runtime_error("only local references (\"#...\") are supported: " +
                                         Quoted(ref));
            const Json* target = nullptr;
            try {
                // The pointer's steps are percent-encoded in the reference.
                std::string pointer;
                // Starts behind the '#'. "#/$defs/a%20b" becomes the pointer "/$defs/a b": "20"
                // read as hex is 32, a space, and the index moves past both digits.
                for (std::size_t i = 1; i < text.size(); ++i) {
                    if (text[i] == '%' && i + 2 < text.size()) {
                        pointer.push_back(
                            static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
                        i += 2;
                    } else {
                        pointer.push_back(text[i]);
                    }
                }
                // at() throws when a step does not exist, where operator[] could add the missing
                // member to the schema. A malformed pointer throws as well and ends in the same
                // message.
                target = &m_c.root.at(Json::json_pointer(pointer));
            } catch (const std::exception&) {
                throw std::runtime_error("the reference " + Quoted(ref) + " names nothing");
            }
            m_c.refs[s] = target;
        }
    }

private:
    JsonSchema::Compiled& m_c;
    // The schemas with a "$ref" that Walk came across; their addresses become the keys of
    // m_c.refs.
    std::vector<const Json*> m_pendingRefs;
};

class Validator {
public:
    explicit Validator(const JsonSchema::Compiled& c) : m_c(c) {}

    // Appends a text to `out` for each problem found and adds nothing when `v` fits. `path` says
    // where `v` sits in the whole value, and `s` must be a node of the compiled schema for the
    // table lookups to find it.
    void Check(const Json& s, const Json& v, const std::string& path, std::vector<std::string>& out,
               int depth = 0) const {
        auto problem = [&](const std::string& what) {
            out.push_back((path.empty() ? "(root)" : path) + ": " + what);
        };
        // Each nested Check adds one to the depth. A schema such as {"$ref": "#"} leads back to
        // itself without going deeper into the value, so only this limit ends it, at depth 65.
        if (depth > 64) {
            problem("the schema refers to itself without end");
            return;
        }
        if (s.is_boolean()) {
            if (!s.get<bool>())
                problem("no value is allowed here");
            return;
        }
        // As in draft 7: a reference stands for the whole schema, its siblings are ignored.
        if (auto it = m_c.refs.find(&s); it != m_c.refs.end()) {
            Check(*it->second, v, path, out, depth + 1);
            return;
        }
        if (auto it = s.find("type"); it != s.end()) {
            const Json list = it->is_array() ? *it : Json::array({*it});
            bool any = false;
            std::string names;
            for (const Json& t : list) {
                // No early exit, because the message needs the names of all the allowed types.
                any |= IsType(v, t.get<std::string>());
                names += (names.empty() ? "" : " or ") + t.get<std::string>();
            }
            if (!any) {
                problem("expected " + names + ", got " + TypeName(v));
                return;  // the other keywords would only repeat it
            }
        }
        if (auto it = s.find("const"); it != s.end() && !JsonValuesEqual(*it, v))
            problem("expected " + Quoted(*it) + ", got " + Quoted(v));
        if (auto it = s.find("enum"); it != s.end()) {
            bool found = false;
            std::string allowed;
            // Goes through the whole list even after a match, collecting the allowed values for
            // the message.
            for (const Json& e : *it) {
                found |= JsonValuesEqual(e, v);
                allowed += (allowed.empty() ? "" : ", ") + Quoted(e);
            }
            if (!found)
                problem(Quoted(v) + " is not one of " + allowed);
        }
        if (v.is_number()) {
            const double d = v.get<double>();
            if (auto it = s.find("minimum");
                it != s.end() && it->is_number() && d < it->get<double>())
                problem(Quoted(v) + " is below the minimum " + Quoted(*it));
            if (auto it = s.find("maximum");
                it != s.end() && it->is_number() && d > it->get<double>())
                problem(Quoted(v) + " is above the maximum " + Quoted(*it));
        }
        if (v.is_string()) {
            const std::string& text = v.get_ref<const std::string&>();
            if (auto it = s.find("minLength");
                it != s.end() && it->is_number() &&
                static_cast<double>(CodePoints(text)) < it->get<double>())
                problem("shorter than " + Quoted(*it) + " characters");
            if (auto it = s.find("maxLength");
                it != s.end() && it->is_number() &&
                static_cast<double>(CodePoints(text)) > it->get<double>())
                problem("longer than " + Quoted(*it) + " characters");
            // regex_search accepts a match anywhere in the text, so a pattern that must cover all
            // of it needs its own ^ and $.
            if (auto it = m_c.patterns.find(&s);
                it != m_c.patterns.end() && !std::regex_search(text, it->second))
                problem(Quoted(v) + " does not match " + s["pattern"].get<std::string>());
        }
        if (v.is_array()) {
            if (auto it = s.find("minItems"); it != s.end() && it->is_number() &&
                                              static_cast<double>(v.size()) < it->get<double>())
                problem("needs at least " + Quoted(*it) + " items");
            if (auto it = s.find("maxItems"); it != s.end() && it->is_number() &&
                                              static_cast<double>(v.size()) > it->get<double>())
                problem("takes at most " + Quoted(*it) + " items");
            if (auto it = s.find("items"); it != s.end())
                for (std::size_t i = 0; i < v.size(); ++i)
                    Check(*it, v[i], Join(path, std::to_string(i)), out, depth + 1);
        }
        if (v.is_object()) {
            if (auto it = s.find("required"); it != s.end())
                for (const Json& name : *it)
                    if (name.is_string() && !v.contains(name.get<std::string>()))
                        out.push_back(Join(path, name.get<std::string>()) + ": missing (required)");
            const auto props = s.find("properties");
            const auto extra = s.find("additionalProperties");
            // "additionalProperties" applies only to members that "properties" does not name.
            // Without it, unnamed members are accepted unchecked.
            for (const auto& [key, member] : v.items()) {
                if (props != s.end() && props->contains(key)) {
                    Check((*props)[key], member, Join(path, key), out, depth + 1);
                } else if (extra != s.end()) {
                    if (extra->is_boolean() && !extra->get<bool>())
                        out.push_back(Join(path, key) + ": not allowed here");
                    else
                        Check(*extra, member, Join(path, key), out, depth + 1);
                }
            }
        }
        // The problems go straight into `out`, since each form has to fit.
        if (auto it = s.find("allOf"); it != s.end())
            for (const Json& sub : *it) Check(sub, v, path, out, depth + 1);
        for (const char* key : {"anyOf", "oneOf"}) {
            auto it = s.find(key);
            if (it == s.end())
                continue;
            int matches = 0;
            std::vector<std::string> closest;
            bool first = true;
            for (const Json& sub : *it) {
                // Each form reports into a list of its own, so the problems of forms that were
                // tried and failed do not count when another one fits.
                std::vector<std::string> mine;
                Check(sub, v, path, mine, depth + 1);
                if (mine.empty())
                    ++matches;
                else if (first || mine.size() < closest.size())
                    closest = std::move(mine);
                // `closest` starts empty, and no list is shorter than that, so the first failing
                // form at the front must be taken without comparing. With 3, 1 and 2 problems the
                // second form is kept; on a tie the earlier one stays.
                first = false;
            }
            if (matches == 0) {
                // The problems of the nearest form follow the general message, to show what kept
                // it from fitting.
                problem("matches none of the allowed forms");
                out.insert(out.end(), closest.begin(), closest.end());
            } else if (matches > 1 && std::string_view(key) == "oneOf") {
                problem("matches " + std::to_string(matches) +
                        " of the forms where one is allowed");
            }
        }
    }

private:
    const JsonSchema::Compiled& m_c;
};

// Looks in "$defs" first, then in "definitions". The name is a plain key and not a pointer, and
// the result points into `root`, so it lasts only as long as `root` does.
const Json* Definition(const Json& root, std::string_view name) {
    if (!root.is_object())
        return nullptr;
    for (const char* key : {"$defs", "definitions"})
        if (auto it = root.find(key); it != root.end() && it->is_object())
            if (auto d = it->find(std::string(name)); d != it->end())
                return &*d;
    return nullptr;
}

}  // namespace

bool JsonValuesEqual(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        // Two integers are compared exactly, because large ones can become the same double:
        // 9007199254740993 would equal 9007199254740992. When either is a float both are compared
        // as doubles, so 1 equals 1.0.
        if (a.is_number_integer() && b.is_number_integer())
            return a == b;
        return a.get<double>() == b.get<double>();
    }
    // Comes after the number case, where differing stored types may still be equal.
    if (a.type() != b.type())
        return false;
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!JsonValuesEqual(a[i], b[i]))
                return false;
        return true;
    }
    if (a.is_object()) {
        // With equal sizes, finding each key of `a` in `b` is enough to show that `b` has no extra
        // ones.
        if (a.size() != b.size())
            return false;
        for (const auto& [key, value] : a.items()) {
            auto it = b.find(key);
            if (it == b.end() || !JsonValuesEqual(value, *it))
                return false;
        }
        return true;
    }
    return a == b;
}

std::optional<JsonSchema> JsonSchema::Compile(const Json& schema, std::string* error) {
    auto compiled = std::make_shared<Compiled>();
    // Copied before Walk takes any addresses, so they belong to the copy and the caller's schema
    // may go away afterwards.
    compiled->root = schema;
    try {
        Compiler compiler(*compiled);
        compiler.Walk(compiled->root, true);
        compiler.ResolveRefs();
    } catch (const std::exception& e) {
        // `error` may be null when the caller only needs to know whether it compiled.
        if (error)
            *error = e.what();
        return std::nullopt;
    }
    JsonSchema result;
    // Moving the pointer leaves the Compiled object where it is, so the node addresses in its
    // tables remain valid.
    result.m_compiled = std::move(compiled);
    return result;
}

std::vector<std::string> JsonSchema::Validate(const Json& value) const {
    std::vector<std::string> out;
    // With no compiled schema there is nothing to check against, and the list stays empty.
    if (m_compiled)
        Validator(*m_compiled).Check(m_compiled->root, value, "", out);
    return out;
}

std::vector<std::string> JsonSchema::Validate(const Json& value,
                                              std::string_view definition) const {
    // Unlike the other overload, this one reports a problem when there is no compiled schema, just
    // as for an unknown name.
    const Json* def = m_compiled ? Definition(m_compiled->root, definition) : nullptr;
    if (!def)
        return {"(schema): no definition \"" + std::string(definition) + "\""};
    std::vector<std::string> out;
    // The definition is a node of the compiled root, so its patterns and references are found in
    // the same tables.
    Validator(*m_compiled).Check(*def, value, "", out);
    return out;
}

bool JsonSchema::HasDefinition(std::string_view definition) const {
    return m_compiled && Definition(m_compiled->root, definition);
}

}  // namespace holo
