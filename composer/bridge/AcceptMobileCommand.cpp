/*
 * Turns JSON command texts into changes of application state. AcceptCommand checks a text, reads
 * its "message" and runs the one matching branch: settings are stored on the component or in
 * AppConst, a selection goes to a registered callback, and a name the chain does not know is
 * offered to Drafts before it is logged as unknown. SwitchMode clears what the former mode left on
 * screen and opens the form of the new one. Model and effect selections that arrive in free mode
 * before its form is open wait in AppConst::SelectMaterialActions. The debug entry points build
 * command texts and feed them through AcceptCommand, so they take the same path as the host's.
 */
#include "bridge/AcceptMobileCommand.h"

#include <charconv>

#include <holo/core/Log.h>
#include <holo/io/HttpUrl.h>

#include "bridge/AppConst.h"
#include "bridge/Contracts.h"
#include "bridge/Deployment.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/UGuiForm.h"
#include "bridge/UIExtension.h"
#include "document/Drafts.h"
#include "entities/SingleEntityManager.h"

namespace holostage {

namespace {

// The text form of a JSON value: a string without quotes, anything else as written.
std::string TextOf(const holo::Json& v) {
    // Lets the host send a value either way: "type": 2 and "type": "2" both become the text 2, and
    // null becomes empty text.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return holo::DumpJson(v);
}

// A member read as text; false (and logged) when it is missing.
bool ReadText(const holo::Json& object, const char* key, std::string& out, const std::string& message) {
    // The is_object test comes first because callers pass nested values that may be of another
    // kind, such as an entry of "materials". A key that is present with null counts as found and
    // gives empty text.
    if (!object.is_object() || !object.contains(key)) {
        spdlog::warn("command '{}' abandoned: no \"{}\"", message, key);
        return false;
    }
    out = TextOf(object[key]);
    return true;
}

// A decimal 32-bit integer with optional surrounding spaces and sign.
bool ParseInt32(std::string text, int32_t& out) {
    // Text that is empty or only spaces has no first character to find and is refused before
    // substr is reached.
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    text = text.substr(first, last - first + 1);
    const char* begin = text.data();
    // from_chars accepts a minus sign but no plus sign, so the plus is stepped over: " +12 " is
    // trimmed to "+12" and read as 12.
    if (*begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), out);
    // Both conditions matter: "12.5" converts to 12 but stops at the point, short of the end, and
    // a number beyond 32 bits sets ec. Each is refused.
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Without a running framework there is no UI to ask, so the form counts as closed.
bool FreeCreateFormIsOpen() {
    return GameEntry::Framework() && UIExtension::HasUIForm(GameEntry::UI(), UIFormId::FreeCreateForm);
}

void UnloadTemplateModel() {
    if (!GameEntry::Framework()) return;
    // The cast to ITemplateModel picks out the interface that can unload; a null or different
    // entity logic gives a null pointer and nothing happens.
    auto* logic = EntityExtension::GetEntity<Entity>(GameEntry::Entity(), EntityId::TemplateEntity);
    if (auto* model = dynamic_cast<ITemplateModel*>(logic)) model->UnLoadModel();
}

}  // namespace

// Brackets inside strings must not count, so the scan follows quotes and backslashes: {"a":["[["]}
// has depth 2, because the two brackets in the string are skipped. It keeps only a counter and
// does not recurse, so a very deep text costs no stack.
int AcceptMobileCommand::NestingDepth(const std::string& text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is passed over whatever it is, so an escaped quote
            // does not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            deepest = std::max(deepest, ++depth);
        else if (c == '}' || c == ']')
            --depth;
    }
    return deepest;
}

void AcceptMobileCommand::Awake() {
    // The first instance keeps the role. A later one destroys its own node and returns before it
    // touches s_instance or its settings.
    if (s_instance && s_instance.Get() != this) {
        spdlog::warn("a second command receiver was created; it removes itself");
        holo::Node::Destroy(node());
        return;
    }
    s_instance = this;
    // Starting values, in force until a "server" or "token" command replaces them.
    mHost = URL::Value(URL::Index::CHINA);
    mToken = Deployment::Current().defaultToken;
    _template = {"", ""};
}

void AcceptMobileCommand::OnDestroy() {
    // The comparison matters when a duplicate goes away: its destruction must not unpublish the
    // instance that is still in use.
    if (s_instance.Get() == this) s_instance.Reset();
}

void AcceptMobileCommand::AcceptCommand(const std::string& text) {
    // This has to come before the parse, since limiting the depth afterwards would be too late to
    // bound the parser's work.
    if (NestingDepth(text) > kMaxDepth) {
        spdlog::warn("command abandoned: nested deeper than {} levels", kMaxDepth);
        return;
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test refuses along with arrays and plain values.
    holo::Json parsed = holo::Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        spdlog::warn("command abandoned: not a JSON object ({} bytes)", text.size());
        return;
    }
    // The member is replaced only once the text is known to be an object, so a malformed text
    // leaves the last accepted command in place.
    m_JObject = std::move(parsed);
    if (!m_JObject.contains("message")) {
        spdlog::warn("command abandoned: no \"message\"");
        return;
    }
    const std::string message = TextOf(m_JObject["message"]);
    std::string value;
    try {
        if (message == "select") {
            if (!ReadText(m_JObject, "url", value, message)) return;
            // The callback may not be registered; the selection is then dropped without a log
            // entry.
            if (selectImage) selectImage(value);
        } else if (message == "resourcePath") {
            if (!ReadText(m_JObject, "path", value, message)) return;
            AppConst::SetResourcePath(value);
            spdlog::info("resource path set to '{}'", value);
        } else if (message == "unityStartMode") {
            if (!ReadText(m_JObject, "mode", value, message)) return;
            SwitchMode(value);
        } else if (message == "server") {
            if (!ReadText(m_JObject, "server", value, message)) return;
            // The bearer token follows this address, so it must be https or loopback.
            if (!holo::MayCarryCredentials(value)) {
                spdlog::warn("server address refused: it is neither https nor a loopback address");
                return;
            }
            mHost = value;
            spdlog::info("server set to '{}'", value);
        } else if (message == "token") {
            if (!ReadText(m_JObject, "token", value, message)) return;
            mToken = value;
            // Only whether a token is present is logged, never its text.
            spdlog::info(value.empty() ? "bearer token cleared" : "bearer token received");
        } else if (message == "language") {
            if (!ReadText(m_JObject, "language", value, message)) return;
            if (setUpLanguage) setUpLanguage(value);
        } else if (message == "layout") {
            // inset stays null unless both "layout" and its "inset" are objects, so one test below
            // covers every missing or wrongly typed level.
            const holo::Json* inset = nullptr;
            if (auto layout = m_JObject.find("layout"); layout != m_JObject.end() && layout->is_object())
                if (auto in = layout->find("inset"); in != layout->end() && in->is_object()) inset = &*in;
            std::string top, bottom;
            if (!inset || !ReadText(*inset, "top", top, message)) return;
            int32_t topValue = 0, bottomValue = 0;
            if (!ParseInt32(top, topValue)) {
                spdlog::warn("command 'layout' abandoned: top inset '{}' is not an integer", top.substr(0, 32));
                return;
            }
            AppConst::ScreenOffset[0] = topValue;
            if (!ReadText(*inset, "bottom", bottom, message)) return;
            if (!ParseInt32(bottom, bottomValue)) {
                spdlog::warn("command 'layout' abandoned: bottom inset '{}' is not an integer", bottom.substr(0, 32));
                return;
            }
            AppConst::ScreenOffset[1] = bottomValue;
        } else if (message == "selectMaterial") {
            // A missing key, a value of another kind and an empty array are all refused here,
            // which makes reading element 0 below valid. Further entries are not looked at.
            auto materials = m_JObject.find("materials");
            if (materials == m_JObject.end() || !materials->is_array() || materials->empty()) {
                spdlog::warn("command 'selectMaterial' abandoned: no \"materials\" array");
                return;
            }
            SelectMaterial((*materials)[0]);
        } else if (Drafts::HandleCommand(message, m_JObject)) {
        } else {
            // The name comes from the host and can be of any length, so at most 64 characters
            // reach the log.
            spdlog::info("command '{}' is not known; ignored", message.substr(0, 64));
        }
    } catch (const std::exception& e) {
        // An exception from a branch or from a callback it runs ends here, so one failing command
        // does not stop the caller. What the branch had already changed stays changed.
        spdlog::error("command '{}' failed: {}", message.substr(0, 64), e.what());
    }
}

void AcceptMobileCommand::SwitchMode(const std::string& mode) {
    const std::string previous = AppConst::Mode;
    // True only when a different mode was active. On the first start there is nothing to clear,
    // and repeating the current mode leaves the open forms and entities alone.
    const bool change = !previous.empty() && previous != mode;
    auto* framework = GameEntry::Framework();
    if (mode == AppConst::ModeName::Free) {
        if (change && framework) {
            // The clearing comes before OpenUIForm; the other way round, the newly requested form
            // could be caught by the closing call.
            GameEntry::UI().CloseAllLoadedUIForms();
            UnloadTemplateModel();
            SingleEntityManager::HideLastEntity();
        }
        if (framework) UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::FreeCreateForm);
    } else if (mode == AppConst::ModeName::Template) {
        // This mode opens no form of its own here: the template form is opened by SelectMaterial
        // when a type "4" material arrives.
        if (change && framework) {
            GameEntry::UI().CloseAllLoadedUIForms();
            SingleEntityManager::HideLastEntity();
        }
    } else if (mode == AppConst::ModeName::Tool3D) {
        if (change && framework) {
            GameEntry::UI().CloseAllLoadedUIForms();
            UnloadTemplateModel();
        }
        if (framework) UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::MainForm);
    }
    // Runs for every mode text, including one that matches no branch and without a framework.
    // Being set after the branches, AppConst::Mode still holds the former mode while forms are
    // closed and opened.
    AppConst::Mode = mode;
    spdlog::info("mode '{}'", mode.substr(0, 64));
    Drafts::ModeStarted(mode);
}

void AcceptMobileCommand::QueueOrSelect(bool model, const std::string& id, const std::string& url) {
    // Only free mode waits for its form. In another mode, or with the form open, the selection
    // goes straight to the callback.
    if (!FreeCreateFormIsOpen() && AppConst::Mode == AppConst::ModeName::Free) {
        // Runs later against whichever receiver is registered then.
        AppConst::SelectMaterialActions.push_back([model, id, url] {
            AcceptMobileCommand* receiver = Instance();
            if (!receiver) return;
            auto& slot = model ? receiver->selectModel : receiver->selectEffect;
            if (slot) slot(id, url);
        });
        return;
    }
    // A reference avoids copying the std::function; an empty one is skipped, since calling it
    // would throw.
    auto& slot = model ? selectModel : selectEffect;
    if (slot) slot(id, url);
}

void AcceptMobileCommand::SelectMaterial(const holo::Json& material) {
    std::string type, id, url;
    if (!ReadText(material, "type", type, "selectMaterial")) return;
    // Type "2" is a model and "3" an effect; both need an id and a url, and nothing is passed on
    // when either is missing.
    if (type == "2" || type == "3") {
        if (!ReadText(material, "id", id, "selectMaterial") || !ReadText(material, "url", url, "selectMaterial"))
            return;
        QueueOrSelect(type == "2", id, url);
    } else if (type == "4") {
        if (!ReadText(material, "id", id, "selectMaterial") || !ReadText(material, "url", url, "selectMaterial"))
            return;
        // Newness is decided by id alone. After id 111, a second 111 sets TemplateIsNew to false
        // and keeps the url stored first, while 222 replaces both values.
        if (_template[0].empty() || _template[0] != id) {
            AppConst::TemplateIsNew = true;
            _template = {id, url};
        } else {
            AppConst::TemplateIsNew = false;
        }
        // The choice is already stored at this point, so it is remembered even when there is no UI
        // to show it.
        if (!GameEntry::Framework()) return;
        // An open form is told to show the template again; otherwise opening the form is all that
        // is requested here.
        if (UIExtension::HasUIForm(GameEntry::UI(), UIFormId::TemplateCreateForm)) {
            auto* screen = dynamic_cast<ITemplateScreen*>(UIExtension::GetUIForm(GameEntry::UI(), UIFormId::TemplateCreateForm));
            if (screen) screen->ShowTemplate();
        } else {
            UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::TemplateCreateForm);
        }
    }
}

// --- Debug entry points ---

std::string AcceptMobileCommand::SelectMaterialCommand(const std::string& type, const std::string& id,
                                                       const std::string& url) {
    holo::Json material;
    material["type"] = type;
    material["id"] = id;
    material["url"] = url;
    holo::Json command;
    command["message"] = "selectMaterial";
    // The braces and array() wrap the single object in a list, the shape AcceptCommand expects
    // under "materials".
    command["materials"] = holo::Json::array({material});
    return holo::DumpJson(command);
}

namespace {
std::string Command(const char* message, const char* key, const std::string& value) {
    holo::Json j;
    j["message"] = message;
    j[key] = value;
    return holo::DumpJson(j);
}
std::string SampleUrl(const std::string& path) { return Deployment::Current().assetBucketBase + "/" + path; }
}  // namespace

void AcceptMobileCommand::TestSelectFreeMode() {
    if (AppConst::IsDebug) AcceptCommand(Command("unityStartMode", "mode", "free"));
}
void AcceptMobileCommand::TestSelectTemplateMode() {
    if (AppConst::IsDebug) AcceptCommand(Command("unityStartMode", "mode", "template"));
}
void AcceptMobileCommand::TestSelect3DToolMode() {
    if (AppConst::IsDebug) AcceptCommand(Command("unityStartMode", "mode", "3dTool"));
}
void AcceptMobileCommand::TestReceivePath() {
    if (AppConst::IsDebug) AcceptCommand(Command("resourcePath", "path", "TestResource"));
}
void AcceptMobileCommand::TestTemplate() {
    if (!AppConst::IsDebug) return;
    static const char* ids[] = {"111", "222", "333", "444"};
    // The index advances before use, so from 0 the first call sends 222 with template_02, then
    // 333, 444 and 111, and starts over.
    if (++index > 3) index = 0;
    AcceptCommand(SelectMaterialCommand("4", ids[index], SampleUrl("templates/template_0" + std::to_string(index + 1))));
}
void AcceptMobileCommand::TestModel(bool) {
    if (!AppConst::IsDebug) return;
    static const char* packages[] = {"models/robot.zip", "models/lantern.zip", "models/robot.zip"};
    const std::string url = SampleUrl(packages[modelIndex]);
    // Steps after use and wraps at 3: the packages go robot, lantern, robot, and the fourth call
    // starts again with robot.
    modelIndex = (modelIndex + 1) % 3;
    AcceptCommand(SelectMaterialCommand("2", "64", url));
}
void AcceptMobileCommand::TestEffect() {
    if (AppConst::IsDebug) AcceptCommand(SelectMaterialCommand("3", "647", SampleUrl("assets/Android/effects/halo")));
}
void AcceptMobileCommand::TestImage(bool isReplace) {
    if (AppConst::IsDebug) AcceptCommand(Command("select", "url", isReplace ? "biaoqian2" : "test1"));
}
void AcceptMobileCommand::TestNewTemplate() {
    if (AppConst::IsDebug) AcceptCommand(SelectMaterialCommand("4", "666", SampleUrl("templates/template_new")));
}
void AcceptMobileCommand::TestAndTemplate() {
    if (AppConst::IsDebug) AcceptCommand(SelectMaterialCommand("4", "333", SampleUrl("templates/template_03")));
}
void AcceptMobileCommand::TestIOSTemplate() {
    if (AppConst::IsDebug) AcceptCommand(SelectMaterialCommand("4", "333", SampleUrl("templates/template_03")));
}

}  // namespace holostage
