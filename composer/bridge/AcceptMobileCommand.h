// The single entry of host commands: keeps the connection settings the host supplies, switches
// modes, and hands material selections to whichever receiver is registered. It never answers
// the host directly (that is MobileMessage). One instance, published as Instance().
#pragma once

#include <array>
#include <functional>
#include <string>

#include <holo/core/Component.h>
#include <holo/core/Json.h>

namespace holostage {

class AcceptMobileCommand : public holo::Component {
    HOLO_COMPONENT(AcceptMobileCommand)
public:
    static AcceptMobileCommand* Instance() { return s_instance.Get(); }

    void Awake() override;
    void OnDestroy() override;

    // Parses and handles one command text; bad input is logged and changes nothing.
    void AcceptCommand(const std::string& text);

    std::string mHost;
    std::string mToken;
    holo::Json m_JObject;
    std::function<void(const std::string&)> setUpLanguage;
    std::function<void(const std::string& url)> selectImage;
    std::function<void(const std::string& id, const std::string& url)> selectModel;
    std::function<void(const std::string& id, const std::string& url)> selectEffect;
    std::array<std::string, 2> _template{};
    int32_t index = 0;
    int32_t modelIndex = 0;

    // --- Debug entry points (do nothing unless the debug switch is on) ---
    void TestSelectFreeMode();
    void TestSelectTemplateMode();
    void TestSelect3DToolMode();
    void TestReceivePath();
    void TestTemplate();
    void TestModel(bool isReplace);
    void TestEffect();
    void TestImage(bool isReplace);
    void TestNewTemplate();
    void TestAndTemplate();
    void TestIOSTemplate();

    // Deepest nesting a command may have; deeper texts are refused before parsing.
    static constexpr int kMaxDepth = 64;
    // Nesting depth of a JSON text, counted without parsing (strings skipped).
    static int NestingDepth(const std::string& text);

private:
    void SwitchMode(const std::string& mode);
    void SelectMaterial(const holo::Json& material);
    void QueueOrSelect(bool model, const std::string& id, const std::string& url);
    static std::string SelectMaterialCommand(const std::string& type, const std::string& id, const std::string& url);
    static inline holo::Ref<AcceptMobileCommand> s_instance;
};

}  // namespace holostage
