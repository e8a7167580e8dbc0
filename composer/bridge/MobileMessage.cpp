/*
 * Sends named events with optional text to the one host callback, and builds the JSON texts those
 * events carry. The builders only return a string; nothing leaves until it is passed to
 * CallMobileEvent, as SendMessageOnly does.
 */
#include "bridge/MobileMessage.h"

#include <holo/core/Json.h>
#include <holo/core/Log.h>

namespace holostage {

void MobileMessage::CallMobileEvent(const std::string& eventName, const std::optional<std::string>& value) {
    // Tested before the host, so an absent value or empty name is dropped without a warning even
    // when no host is attached.
    if (!value || eventName.empty()) return;
    if (!s_host) {
        spdlog::warn("host event '{}' dropped: no host is attached", eventName);
        return;
    }
    // An empty text becomes nullopt, so the host callback never receives an empty string as its
    // argument.
    if (value->empty())
        s_host(eventName, std::nullopt);
    else
        s_host(eventName, *value);
}

std::string MobileMessage::MessageOnly(const std::string& message) {
    holo::Json j;
    j["message"] = message;
    return holo::DumpJson(j);
}

std::string MobileMessage::SelectMaterial(const std::string& type, const std::string& mode) {
    holo::Json j;
    j["message"] = "selectMaterial";
    j["type"] = type;
    j["mode"] = mode;
    return holo::DumpJson(j);
}

std::string MobileMessage::SelectFile(const std::string& type) {
    holo::Json j;
    j["message"] = "selectFile";
    j["type"] = type;
    return holo::DumpJson(j);
}

std::string MobileMessage::Save(const std::string& url) {
    holo::Json j;
    j["message"] = "save";
    j["url"] = url;
    return holo::DumpJson(j);
}

std::string MobileMessage::Pay(const std::string& coverId, const std::string& resultId,
                               const std::string& title, const std::string& materials) {
    holo::Json j;
    j["message"] = "pay";
    j["coverId"] = coverId;
    j["resultId"] = resultId;
    j["title"] = title;
    // Stored as a JSON string: if the caller passes JSON text, it arrives escaped and needs a
    // second parse.
    j["materials"] = materials;
    return holo::DumpJson(j);
}

}  // namespace holostage
