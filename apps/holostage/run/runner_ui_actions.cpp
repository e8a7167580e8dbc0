// Runner actions that operate the UI the way a finger does: every tap, drag and keystroke goes
// through holo::Input and the event system, never straight to a control.
//
//   {"do":"tap","form":F,"path":P}                        down and up at the control's centre
//   {"do":"drag","form":F,"path":P,"dx":X,"dy":Y,"frames":N}
//   {"do":"slider","form":F,"path":P,"value":V}           drags the handle to V
//   {"do":"type","form":F,"path":P,"text":T}              focuses the field, types T
//   {"do":"toggle","form":F,"path":P,"on":B}              taps it when it is not B
//   {"do":"select","form":F,"path":P,"index":I}           opens the drop-down, taps option I
//   {"do":"touch","points":[[x,y],...]}                   the fingers of this frame ([] lifts all)
//   {"do":"pinch","x":X,"y":Y,"from":D0,"to":D1,"frames":N}  two fingers about (X, Y) (or
//                                                         the centre of "form"/"path") moving
//                                                         from D0 to D1 pixels apart, then lifted
//   {"do":"screenshot","file":PNG}                        the phone screen as the user sees it
//   {"do":"crop","picture":FILE}                          CropperImage.Crop on the picture (the
//                                                         component at "form"/"path", else one
//                                                         on a screen of its own)
//   {"do":"showLayout","file":LAYOUT}                     a layout file as a top-level screen
//                                                         (UI checks outside the form manager)
//   {"do":"layoutAudit","name":N}                          fails when a screen's panel cuts a
//                                                         control of another, a text overflows
//                                                         or a target is too small to touch;
//                                                         with "report":true it only prints
//                                                         them, and "summary":true fails if an
//                                                         earlier audit of the run found any;
//                                                         "languages":[L,...] audits the same
//                                                         screens in each language, then
//                                                         switches back
// F is a UIFormId name (an open form), else the name of a top-level canvas node. P is a path
// of object names below it; a segment "#i" is the i-th child. Screen points are pixels with
// (0, 0) at the bottom-left corner.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include <holo/core/Engine.h>
#include <holo/core/Node.h>
#include <holo/render/Image.h>
#include <holo/render/RenderPipeline.h>
#include <holo/render/Texture.h>
#include <holo/framework/UIManager.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/Dropdown.h>
#include <holo/ui/EventSystem.h>
#include <holo/ui/GraphicRaycaster.h>
#include <holo/ui/Input.h>
#include <holo/ui/LayoutAudit.h>
#include <holo/ui/InputField.h>
#include <holo/ui/Layout.h>
#include <holo/ui/RawImage.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/ScrollRect.h>
#include <holo/ui/Slider.h>
#include <holo/ui/Toggle.h>
#include <holo/ui/UiRenderer.h>

#include "bridge/UGuiForm.h"
#include "localization/LocalizationDatabase.h"
#include "relief/CropperImage.h"
#include "run/Runner.h"

namespace holostage::app {
namespace {

using holo::Node;
using holo::Vec2;

// The event system and the UI drawing must exist before a finger can do anything.
void EnsureUi(RunnerContext& ctx) {
    holo::ui::EventSystem::Ensure(ctx.app.GetEngine());
    if (holo::RenderPipeline* pipeline = ctx.app.Pipeline();
        pipeline && !holo::ui::UiRenderer::IsAttached())
        holo::ui::UiRenderer::Attach(*pipeline);
}

Node* FindTopCanvas(Node& parent, const std::string& name, int depth) {
    for (const auto& child : parent.Children()) {
        if (child->Name() == name && child->GetComponent<holo::ui::Canvas>())
            return child.get();
        if (depth < 3)
            if (Node* found = FindTopCanvas(*child, name, depth + 1))
                return found;
    }
    return nullptr;
}

Node* FormRoot(RunnerContext& ctx, const holo::Json& line) {
    auto it = line.find("form");
    if (it == line.end() || !it->is_string()) {
        ctx.error = "needs \"form\"";
        return nullptr;
    }
    const std::string name = it->get<std::string>();
    if (UGuiForm* form = ctx.FindForm(name))
        return form->node();
    // Not an open form: a canvas by that name (screens built outside the form manager).
    const std::string formError = ctx.error;
    if (Node* canvas = FindTopCanvas(ctx.app.GetEngine().Scene(), name, 0)) {
        ctx.error.clear();
        return canvas;
    }
    ctx.error = formError.empty() ? "no form or canvas '" + name + "'" : formError;
    return nullptr;
}

// A path below `root`: object names, or "#i" for the i-th child.
Node* FindByPath(Node* root, const std::string& path, std::string& error) {
    Node* at = root;
    std::size_t start = 0;
    while (at && start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string segment =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!segment.empty()) {
            Node* next = nullptr;
            if (segment[0] == '#') {
                std::size_t used = 0;
                int index = -1;
                try {
                    index = std::stoi(segment.substr(1), &used);
                } catch (const std::exception&) {
                }
                if (index >= 0 && used + 1 == segment.size())
                    next = at->Child(static_cast<std::size_t>(index));
            } else {
                for (const auto& child : at->Children())
                    if (child->Name() == segment) {
                        next = child.get();
                        break;
                    }
            }
            if (!next) {
                error = "no '" + segment + "' under '" + at->Name() + "' (path '" + path + "')";
                return nullptr;
            }
            at = next;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return at;
}

}  // namespace

namespace {
Node* ShownControl(RunnerContext& ctx, const holo::Json& line) {
    EnsureUi(ctx);
    Node* root = FormRoot(ctx, line);
    if (!root)
        return nullptr;
    auto it = line.find("path");
    if (it == line.end() || !it->is_string()) {
        ctx.error = "needs \"path\"";
        return nullptr;
    }
    Node* node = FindByPath(root, it->get<std::string>(), ctx.error);
    if (!node)
        return nullptr;
    if (!node->ActiveInHierarchy()) {
        ctx.error = "'" + it->get<std::string>() + "' is not shown";
        return nullptr;
    }
    return node;
}
}  // namespace

Node* Control(RunnerContext& ctx, const holo::Json& line) {
    Node* node = ShownControl(ctx, line);
    // Out of real time a journey does not wait for a screen to fill by a count of frames: a
    // control that is not shown yet (a form opening, a list whose content is arriving) is
    // waited for, within ten seconds of frames.
    for (int frame = 0; !node && !ctx.realtime && frame < 600; ++frame) {
        ctx.WaitTick();
        node = ShownControl(ctx, line);
    }
    return node;
}

Vec2 ScreenCentre(Node& node) {
    holo::ui::Canvas::LayoutAll();
    auto* rt = node.GetComponent<holo::ui::RectTransform>();
    if (!rt)
        return Vec2(node.Position());
    const auto c = rt->GetWorldCorners();
    return Vec2((c[0] + c[2]) * 0.5f);
}

namespace {

// Taps at a point; warns when something else lies on top (the tap still lands there). Out of
// real time, a control covered by something else (a loading screen while content arrives) is
// first waited for, within ten seconds of frames.
void TapAt(RunnerContext& ctx, Vec2 p, Node* expected) {
    if (expected && holo::ui::EventSystem::current()) {
        holo::Ref<Node> target(expected);
        auto coveredBy = [&](Node*& top) {
            holo::ui::Canvas::LayoutAll();
            const auto hits = holo::ui::EventSystem::current()->RaycastAll(p);
            top = hits.empty() ? nullptr : hits.front().node.Get();
            return !top || (top != expected && !top->IsChildOf(expected));
        };
        Node* top = nullptr;
        for (int frame = 0; !ctx.realtime && frame < 600 && coveredBy(top); ++frame) {
            ctx.WaitTick();
            if (!target.Get() || !holo::ui::EventSystem::current()) {
                spdlog::warn("runner: a control went away while it was waited for; not tapped");
                return;
            }
            p = ScreenCentre(*expected);
        }
        if (coveredBy(top))
            spdlog::warn("runner: '{}' is covered at ({}, {}) by '{}'", expected->Name(), p.x, p.y,
                         top ? top->Name() : std::string("nothing"));
    }
    holo::Input::TouchDown(0, p);
    ctx.Tick();
    holo::Input::TouchUp(0, p);
    ctx.Tick();
}

void DragFrom(RunnerContext& ctx, Vec2 from, Vec2 delta, int frames) {
    frames = std::max(frames, 1);
    holo::Input::TouchDown(0, from);
    ctx.Tick();
    for (int i = 1; i <= frames; ++i) {
        holo::Input::TouchMove(0,
                               from + delta * (static_cast<float>(i) / static_cast<float>(frames)));
        ctx.Tick();
    }
    holo::Input::TouchUp(0, from + delta);
    ctx.Tick();
}

template <class T>
T* Find(Node& node) {
    if (T* t = node.GetComponent<T>())
        return t;
    return node.GetComponentInChildren<T>();
}

double NumberOf(const holo::Json& line, const char* key, double fallback) {
    auto it = line.find(key);
    return it != line.end() && it->is_number() ? it->get<double>() : fallback;
}

// --- Actions ---

bool Tap(RunnerContext& ctx, const holo::Json& line) {
    Node* node = Control(ctx, line);
    if (!node)
        return false;
    TapAt(ctx, ScreenCentre(*node), node);
    return true;
}

bool Drag(RunnerContext& ctx, const holo::Json& line) {
    Node* node = Control(ctx, line);
    if (!node)
        return false;
    const Vec2 delta(static_cast<float>(NumberOf(line, "dx", 0)),
                     static_cast<float>(NumberOf(line, "dy", 0)));
    DragFrom(ctx, ScreenCentre(*node), delta, static_cast<int>(NumberOf(line, "frames", 10)));
    return true;
}

bool SliderAction(RunnerContext& ctx, const holo::Json& line) {
    Node* node = Control(ctx, line);
    if (!node)
        return false;
    auto* slider = Find<holo::ui::Slider>(*node);
    if (!slider) {
        ctx.error = "'" + node->Name() + "' has no slider";
        return false;
    }
    auto it = line.find("value");
    if (it == line.end() || !it->is_number()) {
        ctx.error = "slider needs a numeric \"value\"";
        return false;
    }
    const float target = it->get<float>();
    // Grab the handle where it is and drag it to the target, as a finger would.
    Vec2 from = slider->ScreenPointForValue(slider->value());
    if (auto* handle = slider->handleRect.Get())
        from = ScreenCentre(*handle->node());
    DragFrom(ctx, from, slider->ScreenPointForValue(target) - from, 6);
    // A drag lands on a pixel position; a value between two of them is then set exactly
    // (listeners are told of that last small change too).
    const float lo = std::min(slider->minValue(), slider->maxValue());
    const float hi = std::max(slider->minValue(), slider->maxValue());
    const float wanted = slider->wholeNumbers() ? std::round(std::clamp(target, lo, hi))
                                                : std::clamp(target, lo, hi);
    if (slider->value() != wanted) {
        if (std::abs(slider->value() - wanted) > 1e-3f * std::max(hi - lo, 1e-6f)) {
            ctx.error = "the slider stopped at " + std::to_string(slider->value()) + ", not " +
                        std::to_string(wanted) + " (disabled or covered?)";
            return false;
        }
        slider->SetValue(wanted);
    }
    return true;
}

bool Type(RunnerContext& ctx, const holo::Json& line) {
    Node* node = Control(ctx, line);
    if (!node)
        return false;
    auto* field = Find<holo::ui::InputField>(*node);
    if (!field) {
        ctx.error = "'" + node->Name() + "' has no input field";
        return false;
    }
    auto it = line.find("text");
    if (it == line.end() || !it->is_string()) {
        ctx.error = "type needs \"text\"";
        return false;
    }
    if (!field->isFocused())
        TapAt(ctx, ScreenCentre(*field->node()), field->node());
    if (!field->isFocused()) {
        ctx.error = "'" + node->Name() + "' did not take the focus";
        return false;
    }
    // The field takes the characters one by one: one change event each.
    holo::Input::TypeText(it->get<std::string>());
    ctx.Tick();
    return true;
}

bool ToggleAction(RunnerContext& ctx, const holo::Json& line) {
    Node* node = Control(ctx, line);
    if (!node)
        return false;
    auto* toggle = Find<holo::ui::Toggle>(*node);
    if (!toggle) {
        ctx.error = "'" + node->Name() + "' has no toggle";
        return false;
    }
    auto it = line.find("on");
    if (it == line.end() || !it->is_boolean()) {
        ctx.error = "toggle needs \"on\": true or false";
        return false;
    }
    const bool on = it->get<bool>();
    if (toggle->isOn() != on)
        TapAt(ctx, ScreenCentre(*toggle->node()), toggle->node());
    if (toggle->isOn() != on) {
        ctx.error = std::string("'") + node->Name() + "' stayed " + (toggle->isOn() ? "on" : "off");
        return false;
    }
    return true;
}

bool Select(RunnerContext& ctx, const holo::Json& line) {
    Node* node = Control(ctx, line);
    if (!node)
        return false;
    auto* dropdown = Find<holo::ui::Dropdown>(*node);
    if (!dropdown) {
        ctx.error = "'" + node->Name() + "' has no drop-down";
        return false;
    }
    auto it = line.find("index");
    if (it == line.end() || !it->is_number_integer()) {
        ctx.error = "select needs an integer \"index\"";
        return false;
    }
    const int index = it->get<int>();
    if (index < 0 || index >= static_cast<int>(dropdown->options.size())) {
        ctx.error = "index " + std::to_string(index) + " is not one of the " +
                    std::to_string(dropdown->options.size()) + " options";
        return false;
    }
    if (!dropdown->IsExpanded())
        TapAt(ctx, ScreenCentre(*dropdown->node()), dropdown->node());
    const auto items = dropdown->ItemToggles();
    if (!dropdown->IsExpanded() || index >= static_cast<int>(items.size())) {
        ctx.error = "the drop-down's list did not open";
        return false;
    }
    Node* item = items[static_cast<std::size_t>(index)]->node();
    // An option below the fold is scrolled into view first, as a user would.
    if (auto* scroll = dropdown->ListNode()->GetComponentInChildren<holo::ui::ScrollRect>();
        scroll && items.size() > 1)
        scroll->SetVerticalNormalizedPosition(1.0f - static_cast<float>(index) /
                                                         static_cast<float>(items.size() - 1));
    TapAt(ctx, ScreenCentre(*item), item);
    if (dropdown->value() != index) {
        ctx.error = "the drop-down shows option " + std::to_string(dropdown->value());
        return false;
    }
    return true;
}

bool Touch(RunnerContext& ctx, const holo::Json& line) {
    EnsureUi(ctx);
    auto it = line.find("points");
    if (it == line.end() || !it->is_array()) {
        ctx.error = "touch needs \"points\": [[x, y], ...]";
        return false;
    }
    std::vector<Vec2> points;
    for (const holo::Json& p : *it) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
            ctx.error = "a touch point is [x, y], got " + p.dump();
            return false;
        }
        points.emplace_back(p[0].get<float>(), p[1].get<float>());
    }
    holo::Input::SetTouchPoints(points);
    ctx.Tick();
    return true;
}

bool Pinch(RunnerContext& ctx, const holo::Json& line) {
    EnsureUi(ctx);
    Vec2 centre(static_cast<float>(NumberOf(line, "x", 0)),
                static_cast<float>(NumberOf(line, "y", 0)));
    if (line.contains("path")) {
        Node* node = Control(ctx, line);
        if (!node)
            return false;
        centre = ScreenCentre(*node);
    } else if (!line.contains("x") || !line.contains("y")) {
        ctx.error = "pinch needs \"x\" and \"y\", or \"form\" and \"path\"";
        return false;
    }
    const float from = static_cast<float>(NumberOf(line, "from", 200));
    const float to = static_cast<float>(NumberOf(line, "to", 400));
    const int frames = std::max(1, static_cast<int>(NumberOf(line, "frames", 10)));
    if (from < 0 || to < 0) {
        ctx.error = "pinch distances are not negative";
        return false;
    }
    // The fingers land, move apart or together a little each frame, and lift together.
    for (int i = 0; i <= frames; ++i) {
        const float half =
            (from + (to - from) * static_cast<float>(i) / static_cast<float>(frames)) * 0.5f;
        const Vec2 points[] = {centre - Vec2(half, 0), centre + Vec2(half, 0)};
        holo::Input::SetTouchPoints(points);
        ctx.Tick();
    }
    holo::Input::SetTouchPoints({});
    ctx.Tick();
    return true;
}

bool CropAction(RunnerContext& ctx, const holo::Json& line) {
    EnsureUi(ctx);
    auto it = line.find("picture");
    if (it == line.end() || !it->is_string()) {
        ctx.error = "crop needs \"picture\"";
        return false;
    }
    auto image = holo::LoadImageFile(it->get<std::string>());
    if (!image) {
        ctx.error = "'" + it->get<std::string>() + "' is not a readable picture";
        return false;
    }
    CropperImage* cropper = nullptr;
    if (line.contains("path")) {
        Node* node = Control(ctx, line);
        if (!node)
            return false;
        cropper = node->GetComponent<CropperImage>();
        if (!cropper) {
            ctx.error = "'" + node->Name() + "' has no CropperImage";
            return false;
        }
    } else {
        // A screen of its own: the cropper's viewport docks into its lower part.
        Node* holder = FindTopCanvas(ctx.app.GetEngine().Scene(), "CropperScreen", 0);
        if (!holder) {
            holder = ctx.app.GetEngine().CreateNode("CropperScreen");
            holder->AddComponent<holo::ui::RectTransform>();
            holder->AddComponent<holo::ui::Canvas>()->SetSortingOrder(90000);
            holder->AddComponent<holo::ui::CanvasScaler>();
            holder->AddComponent<holo::ui::GraphicRaycaster>();
            Node* area = holder->CreateChild("Area");
            auto* rt = area->AddComponent<holo::ui::RectTransform>();
            rt->SetAnchors({0, 0}, {1, 1});
            rt->SetOffsetMin({0, 0});
            rt->SetOffsetMax({0, 0});
            auto* crop = area->AddComponent<CropperImage>();
            Node* region = area->CreateChild("ImageRegion");
            auto* regionRect = region->AddComponent<holo::ui::RectTransform>();
            regionRect->SetAnchors({0, 0}, {1, 1});
            regionRect->SetOffsetMin({0, 0});
            regionRect->SetOffsetMax({0, 0});
            crop->ImageRegion = region->AddComponent<holo::ui::RawImage>();
            crop->ImageRegion->SetColor({0, 0, 0, 0});
        }
        cropper = holder->GetComponentInChildren<CropperImage>();
    }
    cropper->Crop(holo::Texture2D::FromImage(std::move(*image), true));
    ctx.Tick();
    ctx.Tick();
    return true;
}

bool Screenshot(RunnerContext& ctx, const holo::Json& line) {
    EnsureUi(ctx);
    auto it = line.find("file");
    if (it == line.end() || !it->is_string() || it->get<std::string>().empty()) {
        ctx.error = "screenshot needs \"file\"";
        return false;
    }
    holo::RenderPipeline* pipeline = ctx.app.Pipeline();
    if (!pipeline) {
        ctx.error = "nothing is drawn in this run (no graphics device)";
        return false;
    }
    const std::filesystem::path file = it->get<std::string>();
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    const holo::Image shot = pipeline->CaptureScreen();
    if (shot.Empty() || !holo::SavePng(shot, file)) {
        ctx.error = "could not write '" + file.string() + "'";
        return false;
    }
    holo::Json out;
    out["screenshot"] = file.string();
    out["width"] = shot.width;
    out["height"] = shot.height;
    ctx.Print(out);
    return true;
}

bool ShowLayout(RunnerContext& ctx, const holo::Json& line) {
    EnsureUi(ctx);
    auto it = line.find("file");
    if (it == line.end() || !it->is_string()) {
        ctx.error = "showLayout needs \"file\"";
        return false;
    }
    std::unique_ptr<Node> tree = holo::ui::LoadLayout(it->get<std::string>());
    if (!tree) {
        ctx.error = "'" + it->get<std::string>() + "' is not a readable layout";
        return false;
    }
    // Shown on its own canvas, above the forms.
    if (!tree->GetComponent<holo::ui::Canvas>())
        tree->AddComponent<holo::ui::Canvas>();
    auto* canvas = tree->GetComponent<holo::ui::Canvas>();
    canvas->SetSortingOrder(std::max(canvas->sortingOrder(), 90000));
    if (!tree->GetComponent<holo::ui::CanvasScaler>())
        tree->AddComponent<holo::ui::CanvasScaler>();
    if (!tree->GetComponent<holo::ui::GraphicRaycaster>())
        tree->AddComponent<holo::ui::GraphicRaycaster>();
    ctx.app.GetEngine().Scene().AddChild(std::move(tree));
    ctx.Tick();
    return true;
}

// {"do":"waitControl","form":F,"path":P,"maxFrames":M}: ticks until the control is shown (a
// timeline track for content that has arrived, say), in real time or not; fails after M frames
// (default 600).
bool WaitControl(RunnerContext& ctx, const holo::Json& line) {
    const int maxFrames = static_cast<int>(NumberOf(line, "maxFrames", 600));
    for (int frame = 0;; ++frame) {
        if (ShownControl(ctx, line)) {
            ctx.error.clear();
            return true;
        }
        if (frame >= maxFrames)
            return false;
        ctx.WaitTick();
    }
}

// The screens as they stand, audited: prints the step's line (with its language when one is
// named) and returns what was found.
std::vector<holo::ui::LayoutProblem> AuditScreens(RunnerContext& ctx, const holo::Json& line,
                                                  const std::string& language) {
    holo::ui::Canvas::LayoutAll();
    holo::ui::LayoutAuditOptions options;
    // One screen is one form; what is not in a form is its own canvas.
    options.screenOf = [](const holo::Node& node) -> const holo::Node* {
        const holo::Node* canvas = nullptr;
        for (const holo::Node* n = &node; n; n = n->Parent()) {
            if (n->GetComponent<holo::fw::UIFormLogic>())
                return n;
            if (!canvas && n->GetComponent<holo::ui::Canvas>())
                canvas = n;
        }
        return canvas;
    };
    auto problems = holo::ui::AuditLayout(options);
    holo::Json list = holo::Json::array();
    for (const auto& p : problems) list.push_back(holo::ui::Describe(p));
    holo::Json out;
    out["layoutAudit"] = line.value("name", std::string());
    if (!language.empty())
        out["language"] = language;
    out["problems"] = list;
    ctx.Print(out);
    return problems;
}

// The host's language switch, as the host sends it; false when the screens did not follow.
bool SwitchLanguage(RunnerContext& ctx, const std::string& code) {
    const auto type = LocalizationDatabase::FromCode(code);
    if (!type) {
        ctx.error = "'" + code + "' is not a language the screens know";
        return false;
    }
    ctx.app.AcceptCommand(HostCommand("language", {{"language", code}}).dump());
    const LocalizationDatabase* database = LocalizationDatabase::Instance();
    if (!database || database->languageType != *type) {
        ctx.error = "the screens did not switch to '" + code + "'";
        return false;
    }
    return true;
}

bool LayoutAuditAction(RunnerContext& ctx, const holo::Json& line) {
    static int found = 0;
    if (line.value("summary", false)) {
        if (found == 0)
            return true;
        ctx.error = std::to_string(found) + " layout problem(s) in this run";
        return false;
    }
    // With "languages", the same screens are audited in each, switched to in place (no frame
    // passes, so the journey goes on as it would have), then switched back.
    std::vector<std::string> languages{""};
    if (auto it = line.find("languages"); it != line.end()) {
        if (!it->is_array() || it->empty() ||
            !std::all_of(it->begin(), it->end(),
                         [](const holo::Json& l) { return l.is_string(); })) {
            ctx.error = "\"languages\" must be a list of language codes";
            return false;
        }
        languages = it->get<std::vector<std::string>>();
    }
    const LocalizationDatabase* database = LocalizationDatabase::Instance();
    const std::string current =
        !database ? std::string()
        : database->hostCode.empty()
            ? std::string(LocalizationDatabase::Name(database->languageType))
            : database->hostCode;
    std::vector<holo::ui::LayoutProblem> first;
    std::string firstLanguage;
    int problems = 0;
    bool switched = false;
    for (const std::string& language : languages) {
        if (!language.empty() && database &&
            LocalizationDatabase::FromCode(language) != database->languageType) {
            if (!SwitchLanguage(ctx, language))
                return false;
            switched = true;
        }
        auto step = AuditScreens(ctx, line, language);
        problems += static_cast<int>(step.size());
        if (first.empty() && !step.empty()) {
            first = std::move(step);
            firstLanguage = language;
        }
    }
    if (switched && !SwitchLanguage(ctx, current))
        return false;
    found += problems;
    if (problems == 0)
        return true;
    ctx.error = std::to_string(problems) + " layout problem(s), first" +
                (firstLanguage.empty() ? "" : " (" + firstLanguage + ")") + ": " +
                holo::ui::Describe(first.front());
    return line.value("report", false);
}

}  // namespace

HOLO_RUNNER_ACTION("layoutAudit", LayoutAuditAction);
HOLO_RUNNER_ACTION("showLayout", ShowLayout);
HOLO_RUNNER_ACTION("waitControl", WaitControl);
HOLO_RUNNER_ACTION("tap", Tap);
HOLO_RUNNER_ACTION("drag", Drag);
HOLO_RUNNER_ACTION("slider", SliderAction);
HOLO_RUNNER_ACTION("type", Type);
HOLO_RUNNER_ACTION("toggle", ToggleAction);
HOLO_RUNNER_ACTION("select", Select);
HOLO_RUNNER_ACTION("touch", Touch);
HOLO_RUNNER_ACTION("pinch", Pinch);
HOLO_RUNNER_ACTION("crop", CropAction);
HOLO_RUNNER_ACTION("screenshot", Screenshot);

}  // namespace holostage::app
