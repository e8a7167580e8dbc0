// The host protocol's schema (schemas/host-protocol.schema.json, built in) applied to what a
// host sends and receives: the runner, the studio and the tests' hosts check every command they
// hand over and every event they get, and name the field that is wrong. The system itself
// never calls it. docs/host-protocol.md is the reader's version of the same.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace holostage {

// "command layout: layout/inset/top: expected integer or string, got array" lines; empty
// when the command text is one the protocol describes. Messages the protocol does not know
// give one line too.
std::vector<std::string> CheckHostCommand(const std::string& text);
// The same for an event's argument (nullopt: the call without argument, always valid). For
// "pay" the materials text is parsed and checked as well.
std::vector<std::string> CheckHostEvent(const std::optional<std::string>& argument);

}  // namespace holostage
