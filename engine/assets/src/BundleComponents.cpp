/*
 * Maps component type names to factories and uses that table to add components to a node from JSON
 * settings. Both lookups call RegisterBuiltInBundleComponents first, so callers need no setup
 * step. An unknown type or a factory that throws a standard exception is logged and reported as
 * false.
 */
#include "holo/assets/BundleComponents.h"

#include <spdlog/spdlog.h>

#include <map>
#include <set>

namespace holo {
namespace {

std::map<std::string, BundleComponentFactory>& Factories() {
    // Built on first use, so a registration made during static initialisation already finds the
    // table.
    static std::map<std::string, BundleComponentFactory> factories;
    return factories;
}

}  // namespace

void RegisterBuiltInBundleComponents();

void RegisterBundleComponent(const std::string& type, BundleComponentFactory factory) {
    // Registering a name again replaces its earlier factory.
    Factories()[type] = std::move(factory);
}

bool HasBundleComponent(const std::string& type) {
    RegisterBuiltInBundleComponents();
    return Factories().contains(type);
}

bool AddBundleComponent(Node& node, const Json& settings, const BundleComponentContext& context) {
    RegisterBuiltInBundleComponents();
    const std::string type =
        settings.is_object() && settings.contains("type") && settings["type"].is_string()
            ? settings["type"].get<std::string>()
            : std::string();
    auto it = Factories().find(type);
    if (it == Factories().end()) {
        static std::set<std::string> warned;
        // insert() reports true only for a new name, so each unknown type is warned about once,
        // whichever bundle uses it.
        if (warned.insert(type).second) {
            spdlog::warn("Bundle {}: component type '{}' is not known here; skipped",
                         context.bundleName, type);
        }
        return false;
    }
    try {
        return it->second(node, settings, context);
    } catch (const std::exception& e) {
        // A mistyped setting in content must not take the load down.
        spdlog::error("Bundle {}: component '{}' on node '{}' has bad settings: {}",
                      context.bundleName, type, node.Name(), e.what());
        return false;
    }
}

}  // namespace holo
