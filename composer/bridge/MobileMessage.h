// The one-way channel to the host: every event invokes the host's method by name with one
// text argument (or none). Payload records serialise in their declared member order.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace holostage {

class MobileMessage {
public:
    // (method name, argument or nullopt for a call without argument).
    using HostCallback = std::function<void(const std::string& method, const std::optional<std::string>& value)>;

    static void SetHost(HostCallback host) { s_host = std::move(host); }
    // Absent value or empty method name: nothing. Empty value: the method without argument.
    static void CallMobileEvent(const std::string& eventName, const std::optional<std::string>& value);

    static constexpr const char* kMethod = "ReceiveUnityMessage";

    // --- Payloads ---
    static std::string MessageOnly(const std::string& message);
    static std::string SelectMaterial(const std::string& type, const std::string& mode);
    static std::string SelectFile(const std::string& type);
    static std::string Save(const std::string& url);
    static std::string Pay(const std::string& coverId, const std::string& resultId,
                           const std::string& title, const std::string& materials);

    // Shorthands that send the payload to kMethod.
    static void SendMessageOnly(const std::string& message) { CallMobileEvent(kMethod, MessageOnly(message)); }

private:
    static inline HostCallback s_host;
};

}  // namespace holostage
